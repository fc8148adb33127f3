#pragma once

#include "core/live_state/live_state_feed.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// Reads one live event: absent when the name is not one of the eleven or the payload is not an
// object. A "sequence" counts only as a whole number (text or a real give none).
std::optional<LiveEvent> tryParseLiveEvent(const QString &eventName, const QJsonValue &payload);

// The text form of data "operation", "" when absent.
QString liveEventOperation(const LiveEvent &event);

// The change an event stands for, before the gate's gap rule; none for an unknown event.
std::optional<LiveStateChange> liveStateChangeOf(const LiveEvent &event);

// "LiveStateAction." followed by the value's name.
QString liveStateActionName(LiveStateAction action);

// Drops repeats by event id and stale sequence numbers, and notices gaps in the sequence.
class LiveEventGate
{
public:
    static constexpr int capacity = 200;

    [[nodiscard]] bool shouldApply(const LiveEvent &event);
    [[nodiscard]] bool missed() const { return _missed; }
    void clearMissed() { _missed = false; }
    [[nodiscard]] qint64 lastSequence() const { return _lastSequence; }
    // Forgets everything: another account's sequence starts afresh.
    void reset();

private:
    QStringList _recent;
    qint64 _lastSequence = 0;
    bool _missed = false;
};

} // namespace zelmor
