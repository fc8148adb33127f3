/*
 * Keeps a bounded list model of reactions in flight for QML to animate. Adding appends a row and,
 * when the list is full, first drops rows from the front; a row also leaves when its key is passed
 * to remove. One running counter supplies both the key and the seed. The path figures are not
 * stored: each read of a path role works them out again from the seed, so they stay the same for
 * the life of the row.
 */
#include "application/presentation/screens/ptt/widgets/floating_reactions_controller.h"

#include <random>

namespace zelmor {

ReactionPath ReactionPath::fromSeed(int seed)
{
    // The product is taken in unsigned 32-bit arithmetic, where a large seed wraps instead of
    // overflowing.
    std::mt19937 generator(std::uint32_t(seed) * 7919u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ReactionPath path;
    // The three draws come from one generator in sequence, so reordering them gives every seed a
    // different path.
    path.startFraction = unit(generator) * 0.64 + 0.18;
    path.drift = (unit(generator) - 0.5) * 0.22;
    path.tilt = (unit(generator) - 0.5) * 0.3;
    return path;
}

FloatingReactionsController::FloatingReactionsController(QObject *parent)
    : QAbstractListModel(parent)
{ }

void FloatingReactionsController::add(const PttReaction &reaction, const QString &from)
{
    const int n = _sequence++;
    // Makes room before the insert, one announced removal at a time. With 18 flights row 0 goes
    // and the new one becomes row 17.
    while (_flights.size() >= maxFlights) {
        beginRemoveRows({}, 0, 0);
        _flights.removeFirst();
        endRemoveRows();
    }
    const int row = int(_flights.size());
    beginInsertRows({}, row, row);
    // The first flight gets the key reaction-0 and the seed 1.
    _flights.append({ QStringLiteral("reaction-%1").arg(n), reaction, from.trimmed(), n + 1 });
    endInsertRows();
    Q_EMIT countChanged();
}

bool FloatingReactionsController::addById(const QString &id, const QString &from)
{
    const auto reaction = pttReactionById(id);
    if (!reaction)
        return false;
    add(*reaction, from);
    return true;
}

void FloatingReactionsController::remove(const QString &key)
{
    // An unknown key changes nothing, as when add already dropped that flight before its removal
    // was asked for.
    for (int row = 0; row < _flights.size(); ++row) {
        if (_flights[row].key == key) {
            beginRemoveRows({}, row, row);
            _flights.removeAt(row);
            endRemoveRows();
            Q_EMIT countChanged();
            return;
        }
    }
}

int FloatingReactionsController::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_flights.size());
}

QVariant FloatingReactionsController::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _flights.size())
        return {};
    const ReactionFlight &flight = _flights[index.row()];
    switch (role) {
    case KeyRole:
        return flight.key;
    case EmojiRole:
        return flight.reaction.emoji;
    case LabelRole:
        return flight.reaction.label;
    case FromRole:
        return flight.from;
    case SeedRole:
        return flight.seed;
    case StartFractionRole:
        return ReactionPath::fromSeed(flight.seed).startFraction;
    case DriftRole:
        return ReactionPath::fromSeed(flight.seed).drift;
    case TiltRole:
        return ReactionPath::fromSeed(flight.seed).tilt;
    case SpokenRole:
        return spokenLabel(flight);
    default:
        return {};
    }
}

QHash<int, QByteArray> FloatingReactionsController::roleNames() const
{
    return { { KeyRole, "key" }, { EmojiRole, "emoji" }, { LabelRole, "label" }, { FromRole, "from" }, { SeedRole, "seed" },
        { StartFractionRole, "startFraction" }, { DriftRole, "drift" }, { TiltRole, "tilt" }, { SpokenRole, "spokenLabel" } };
}

QString FloatingReactionsController::spokenLabel(const ReactionFlight &flight)
{
    if (flight.from.isEmpty())
        return QStringLiteral("Reaction: ") + flight.reaction.label;
    return flight.from + QStringLiteral(" reacted: ") + flight.reaction.label;
}

} // namespace zelmor
