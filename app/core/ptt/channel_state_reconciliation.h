#pragma once

#include <QStringList>
#include <QVariant>

#include <optional>

namespace zelmor {

// What the session must change after the server's channel state answer: producers to start
// consuming and consumers to close. Ids are trimmed, non-empty and distinct.
struct ChannelSubscriptionPlan
{
    QStringList toConsume; // in the server's order
    QStringList toClose; // in the consumers' order

    [[nodiscard]] bool isEmpty() const { return toConsume.isEmpty() && toClose.isEmpty(); }
    bool operator==(const ChannelSubscriptionPlan &) const = default;
};

// `consumed`: producer ids that have a consumer; `listed`: producer ids the server lists.
ChannelSubscriptionPlan planChannelSubscriptions(const QStringList &consumed, const QStringList &listed);

// The floor generation to keep after an event carrying `value`, or none when the event is
// stale (its generation is below `last`). A missing or unreadable generation keeps `last`.
std::optional<qint64> acceptedFloorGeneration(const QVariant &value, qint64 last);

} // namespace zelmor
