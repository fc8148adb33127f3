#pragma once

#include "core/rank/rank_reason.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace zelmor {

// Rank arithmetic: a rank is a whole number from 1 (lowest) to 10 (highest).
class Rank
{
public:
    static constexpr int lowest = 1;
    static constexpr int highest = 10;

    // The value clamped into 1..10; none gives 1.
    static int of(std::optional<qint64> value);
    // Why the floor holder outranks me, each rank clamped first: a higher holder team rank is
    // `team`; other differing team ranks `neither`; equal team ranks and a higher holder rank
    // `person`, else `neither`.
    // The rank's colour, by the clamped rank.
    static QColor colour(qint64 rank);
    // 8, 9 and 10.
    static bool isPrecious(qint64 rank) { return of(rank) > 7; }
    static RankReason why(qint64 myTeamRank, qint64 myRank, qint64 holderTeamRank, qint64 holderRank);
};

// The rank colours for the views.
class RankColours : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QColor colour(int rank) const { return Rank::colour(rank); }
    Q_INVOKABLE bool precious(int rank) const { return Rank::isPrecious(rank); }
};

} // namespace zelmor
