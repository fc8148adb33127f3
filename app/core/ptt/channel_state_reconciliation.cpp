/*
 * Compares what the session holds with what the server reports, without keeping any state.
 * planChannelSubscriptions turns two id lists into the changes to make, and
 * acceptedFloorGeneration decides whether an event is recent enough to count.
 */
#include "core/ptt/channel_state_reconciliation.h"

#include "core/helper/wire_reading.h"

#include <QSet>

#include <cmath>

namespace zelmor {

namespace {

QStringList distinctTrimmed(const QStringList &ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        // Blank ids are dropped and the first of equal ids keeps its place: " a", "a", "", "b"
        // gives a, b.
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out << trimmed;
    }
    return out;
}

std::optional<qint64> generationOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // Fractions are cut toward zero, so 7.9 counts as generation 7.
        return qint64(std::trunc(number));
    }
    default:
        break;
    }
    bool ok = false;
    const qint64 parsed = wire::textOrEmpty(value).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

// Takes the difference in both directions after cleaning both lists: consumed a, b and listed b, c
// gives c to consume and a to close. An empty listed closes everything consumed.
ChannelSubscriptionPlan planChannelSubscriptions(const QStringList &consumed, const QStringList &listed)
{
    const QStringList listedSet = distinctTrimmed(listed);
    const QStringList consumedSet = distinctTrimmed(consumed);
    ChannelSubscriptionPlan plan;
    for (const QString &id : listedSet)
        if (!consumedSet.contains(id))
            plan.toConsume << id;
    for (const QString &id : consumedSet)
        if (!listedSet.contains(id))
            plan.toClose << id;
    return plan;
}

std::optional<qint64> acceptedFloorGeneration(const QVariant &value, qint64 last)
{
    const auto generation = generationOf(value);
    if (!generation)
        return last;
    // Only a lower generation is stale: with last at 5, a 4 is dropped while another 5 passes.
    if (*generation < last)
        return std::nullopt;
    return generation;
}

} // namespace zelmor
