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
    // "Rank " and the clamped rank.
    static QString label(qint64 rank);
    // The contrast ratio of two colours by their relative luminance, 1..21.
    static double contrast(const QColor &a, const QColor &b);
    static double luminance(const QColor &colour);
    // The rank's colour, moved towards black or white just far enough to reach contrast 3 on
    // the background.
    static QColor readableOn(qint64 rank, const QColor &background);
    // The rank's colour, by the clamped rank.
    static QColor colour(qint64 rank);
    // 8, 9 and 10.
    static bool isPrecious(qint64 rank) { return of(rank) > 7; }
    // Why the floor holder outranks me, each rank clamped first: a higher holder team rank is
    // `team`; other differing team ranks `neither`; equal team ranks and a higher holder rank
    // `person`, else `neither`.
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
    Q_INVOKABLE QString label(int rank) const { return Rank::label(rank); }
    Q_INVOKABLE QColor readableOn(int rank, const QColor &background) const { return Rank::readableOn(rank, background); }
};

} // namespace zelmor
