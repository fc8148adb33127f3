#pragma once

// The ranks the client has learned of people (from their cards), for the rings around their
// pictures. Process-wide; views redraw when `revision` moves.
#include <QHash>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace zelmor {

class KnownRanks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Moves whenever a remembered pair changes or the ranks are cleared.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static KnownRanks &instance();
    static KnownRanks *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] std::optional<int> rankOf(qint64 userId) const;
    // The team rank when above 0.
    [[nodiscard]] std::optional<int> teamRankOf(qint64 userId) const;
    // Ignored for an id below 1 or a rank missing or below 1; both are clamped to 1..10, a team
    // rank missing or below 1 is none. Notifies only when the pair changed.
    void remember(qint64 userId, std::optional<qint64> rank, std::optional<qint64> teamRank);
    // Signing out, or another account or server, forgets everybody.
    void clear();

    [[nodiscard]] int revision() const { return _revision; }
    // For the views: 0 for none.
    Q_INVOKABLE int rankFor(qint64 userId) const { return rankOf(userId).value_or(0); }
    Q_INVOKABLE int teamRankFor(qint64 userId) const { return teamRankOf(userId).value_or(0); }

signals:
    void changed();

private:
    KnownRanks() = default;
    struct Standing
    {
        int rank = 1;
        int teamRank = 0;
        bool operator==(const Standing &) const = default;
    };
    QHash<qint64, Standing> _known;
    int _revision = 0;
};

} // namespace zelmor
