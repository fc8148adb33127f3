#pragma once

#include "core/ptt/ptt_reactions.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// One reaction on its way up over the talk screen.
struct ReactionFlight
{
    QString key;
    PttReaction reaction;
    QString from;
    int seed = 0;
};

// Where a flight rises, drawn once from its seed: the track as a fraction of the width
// (0.18..0.82), the sideways sway (-0.11..0.11) and the starting tilt in radians (-0.15..0.15).
struct ReactionPath
{
    double startFraction = 0.5;
    double drift = 0;
    double tilt = 0;
    static ReactionPath fromSeed(int seed);
};

// The reactions rising over the talk screen, oldest first; at most 18 (the oldest goes first).
// Rows keep their identity while others come and go, so a running animation keeps its state.
class FloatingReactionsController : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the talk screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr int maxFlights = 18;
    // Roles: key, emoji, label, from, seed, startFraction, drift, tilt, spokenLabel.
    enum Role { KeyRole = Qt::UserRole + 1, EmojiRole, LabelRole, FromRole, SeedRole, StartFractionRole, DriftRole, TiltRole, SpokenRole };

    explicit FloatingReactionsController(QObject *parent = nullptr);

    void add(const PttReaction &reaction, const QString &from = {});
    // Adds a known reaction by id; false (nothing added) for an unknown one.
    Q_INVOKABLE bool addById(const QString &id, const QString &from = {});
    [[nodiscard]] QList<ReactionFlight> flights() const { return _flights; }
    [[nodiscard]] int count() const { return int(_flights.size()); }
    // A flight's animation ended.
    Q_INVOKABLE void remove(const QString &key);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "<from> reacted: <label>", or "Reaction: <label>" when the sender is unknown.
    static QString spokenLabel(const ReactionFlight &flight);

Q_SIGNALS:
    void countChanged();

private:
    QList<ReactionFlight> _flights;
    int _sequence = 0;
};

} // namespace zelmor
