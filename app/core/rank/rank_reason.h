#pragma once

#include <QString>
#include <QVariant>

namespace zelmor {

// Why the floor holder outranks the user: a higher team, the same team rank and a higher own
// rank, or nothing rank can explain.
enum class RankReason { team, person, neither };

// "team" and "person" (trimmed) name their reasons; anything else, absent included, is neither.
RankReason rankReasonFromWire(const QVariant &value);
QString rankReasonName(RankReason reason);

} // namespace zelmor
