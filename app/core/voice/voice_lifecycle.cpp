/*
 * Tracks the phase of a voice join and puts into one word what a session lacks. Each join gets a
 * number, and enter() compares a step's number with the current one before it lets the step
 * through to _move(), which sets the phase, restarts its timing, extends the timeline and emits a
 * trace event. Stalling is worked out when somebody asks, from monotonic time and the limit of the
 * phase; no timer runs here. SessionWholeness judges separately, from values handed to it, and
 * keeps no link to a VoiceLifecycle.
 */
#include "core/voice/voice_lifecycle.h"

#include "core/services/audio/voice_trace.h"

#include <QVariantList>

namespace zelmor {

QString voicePhaseName(VoicePhase phase)
{
    // There is no default, so a compiler that checks switches over enums can warn when a new phase
    // has no name. These names also go into the trace and the JSON.
    switch (phase) {
    case VoicePhase::idle:
        return QStringLiteral("idle");
    case VoicePhase::admissionPending:
        return QStringLiteral("admissionPending");
    case VoicePhase::deviceLoading:
        return QStringLiteral("deviceLoading");
    case VoicePhase::transportsCreating:
        return QStringLiteral("transportsCreating");
    case VoicePhase::transportsConnecting:
        return QStringLiteral("transportsConnecting");
    case VoicePhase::audioRoutePreparing:
        return QStringLiteral("audioRoutePreparing");
    case VoicePhase::capturePreparing:
        return QStringLiteral("capturePreparing");
    case VoicePhase::producerPreparing:
        return QStringLiteral("producerPreparing");
    case VoicePhase::receivePreparing:
        return QStringLiteral("receivePreparing");
    case VoicePhase::mediaVerifying:
        return QStringLiteral("mediaVerifying");
    case VoicePhase::ready:
        return QStringLiteral("ready");
    case VoicePhase::degradedSend:
        return QStringLiteral("degradedSend");
    case VoicePhase::degradedReceive:
        return QStringLiteral("degradedReceive");
    case VoicePhase::recovering:
        return QStringLiteral("recovering");
    case VoicePhase::leaving:
        return QStringLiteral("leaving");
    case VoicePhase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString voicePhaseText(VoicePhase phase)
{
    return QStringLiteral("VoicePhase.") + voicePhaseName(phase);
}

qint64 voicePhaseLimitMs(VoicePhase phase)
{
    switch (phase) {
    case VoicePhase::admissionPending:
        return 20'000;
    case VoicePhase::deviceLoading:
        return 20'000;
    case VoicePhase::transportsCreating:
        return 25'000;
    case VoicePhase::transportsConnecting:
        return 30'000;
    case VoicePhase::audioRoutePreparing:
        return 15'000;
    case VoicePhase::capturePreparing:
        return 45'000;
    case VoicePhase::producerPreparing:
        return 30'000;
    case VoicePhase::receivePreparing:
        return 25'000;
    case VoicePhase::mediaVerifying:
        return 20'000;
    // Zero means that the phase has no limit, and isBuildingPhase() relies on that.
    default:
        return 0;
    }
}

// The limit table is the single list of building phases. A new phase without a limit there would
// not count as joining, and endAttempt() would not make its late steps stale.
bool isBuildingPhase(VoicePhase phase)
{
    return voicePhaseLimitMs(phase) > 0;
}

OrderedJson VoiceStep::toJson() const
{
    return { { QStringLiteral("phase"), voicePhaseName(phase) }, { QStringLiteral("at_ms"), atMs }, { QStringLiteral("owner"), owner },
        { QStringLiteral("why"), why } };
}

VoiceLifecycle::VoiceLifecycle(Clock &clock)
    : _clock(clock)
    , _phaseBeganAt(clock.now())
    , _phaseBeganMonoMs(clock.monotonicMs())
{ }

qint64 VoiceLifecycle::sinceAttemptBegan() const
{
    // Gives 0 until the first attempt begins. The start is not cleared when an attempt ends, so
    // the count then runs on until the next one.
    if (!_attemptBeganMonoMs)
        return 0;
    return _clock.monotonicMs() - *_attemptBeganMonoMs;
}

// Does not compare the old and new phase: moving to the current phase again adds another step and
// restarts its limit. Elapsed times use the monotonic clock, so a change of the system time cannot
// make a phase look stalled.
void VoiceLifecycle::_move(VoicePhase phase, const QString &owner, const QString &why)
{
    const VoicePhase from = _phase;
    _phase = phase;
    _phaseBeganAt = _clock.now();
    _phaseBeganMonoMs = _clock.monotonicMs();
    const qint64 at = sinceAttemptBegan();
    _timeline.append({ phase, at, owner, why });
    VoiceTrace::event(QStringLiteral("lifecycle.phase"),
        { { QStringLiteral("from"), voicePhaseName(from) }, { QStringLiteral("to"), voicePhaseName(phase) },
            { QStringLiteral("attempt"), _attempt }, { QStringLiteral("at_ms"), at }, { QStringLiteral("owner"), owner },
            { QStringLiteral("why"), why } });
}

int VoiceLifecycle::beginAttempt(const QString &owner, const QString &why)
{
    // The number and start time must be set before _move(), which reads both for the step and the
    // trace. Clearing the timeline first makes admissionPending its first entry.
    ++_attempt;
    _attemptBeganAt = _clock.now();
    _attemptBeganMonoMs = _clock.monotonicMs();
    _timeline.clear();
    _move(VoicePhase::admissionPending, owner, why);
    return _attempt;
}

void VoiceLifecycle::endAttempt(const QString &owner, const QString &why)
{
    // This has to come before _move(), which sets the phase to idle and would make the test false.
    // If attempt 3 is left during capturePreparing, the number becomes 4, and a late enter() with
    // 3 is refused.
    if (isBuildingPhase(_phase))
        ++_attempt;
    if (_phase != VoicePhase::idle)
        _move(VoicePhase::idle, owner, why);
}

// Checks the attempt number but not the order of phases, so the caller decides which phase
// follows. A refused step leaves phase and timeline as they were, is traced with both numbers and
// returns false.
bool VoiceLifecycle::enter(VoicePhase phase, int attempt, const QString &why)
{
    if (attempt == _attempt) {
        _move(phase, QStringLiteral("join"), why);
        return true;
    }
    VoiceTrace::event(QStringLiteral("lifecycle.stale_step"),
        { { QStringLiteral("phase"), voicePhaseName(phase) }, { QStringLiteral("attempt"), attempt }, { QStringLiteral("now"), _attempt },
            { QStringLiteral("owner"), QStringLiteral("join") }, { QStringLiteral("why"), why } });
    return false;
}

bool VoiceLifecycle::isProgressing() const
{
    if (!isBuildingPhase(_phase))
        return false;
    // The limit itself is already too long: deviceLoading is progressing at 19,999 ms and stalled
    // at 20,000 ms.
    return _clock.monotonicMs() - _phaseBeganMonoMs < voicePhaseLimitMs(_phase);
}

QString VoiceLifecycle::whatIsMissing() const
{
    switch (_phase) {
    case VoicePhase::idle:
    case VoicePhase::recovering:
    case VoicePhase::failed:
        return QStringLiteral("session");
    case VoicePhase::ready:
        return QStringLiteral("nothing");
    case VoicePhase::degradedSend:
        return QStringLiteral("send");
    case VoicePhase::degradedReceive:
        return QStringLiteral("receive");
    case VoicePhase::leaving:
        return QStringLiteral("nothing_wanted");
    default:
        break;
    }
    // The building phases end up here. One past its limit is named in the word, for example
    // "stalled_at_deviceLoading"; the phase itself does not change.
    return isProgressing() ? QStringLiteral("still_building") : QStringLiteral("stalled_at_") + voicePhaseName(_phase);
}

OrderedJson VoiceLifecycle::toJson() const
{
    // Steps are listed oldest first. Their "at_ms" was fixed when they were added, while
    // "since_attempt_began_ms" is measured at this call.
    QVariantList steps;
    for (const VoiceStep &step : _timeline)
        steps << QVariant::fromValue(step.toJson());
    return { { QStringLiteral("attempt"), _attempt }, { QStringLiteral("phase"), voicePhaseName(_phase) },
        { QStringLiteral("since_attempt_began_ms"), sinceAttemptBegan() }, { QStringLiteral("timeline"), steps } };
}

SessionWholeness::SessionWholeness(VoicePhase phase, bool socketConnected, std::optional<QString> joinedRoom,
    std::optional<QString> wantedRoom, bool hasSendTransport, bool hasReceiveTransport, bool mayTransmit, bool producerLive)
    : _phase(phase)
    , _socketConnected(socketConnected)
    , _joinedRoom(std::move(joinedRoom))
    , _wantedRoom(std::move(wantedRoom))
    , _hasSendTransport(hasSendTransport)
    , _hasReceiveTransport(hasReceiveTransport)
    , _mayTransmit(mayTransmit)
    , _producerLive(producerLive)
{ }

// The order of the checks is the rule, since the first match wins. A session that is leaving wants
// nothing even with the socket down, and a lost connection is reported before a wrong channel or a
// missing transport.
QString SessionWholeness::whatWasLost() const
{
    if (_phase == VoicePhase::leaving)
        return QStringLiteral("nothing_wanted");
    // An idle session has lost something only if a room is wanted; a name made of spaces counts as
    // none.
    if (_phase == VoicePhase::idle)
        return _wantedRoom && !_wantedRoom->trimmed().isEmpty() ? QStringLiteral("session") : QStringLiteral("nothing_wanted");
    if (!_socketConnected)
        return QStringLiteral("connection");
    // Past idle, a missing room on either side counts as a lost channel, even when both are
    // missing. The names must match exactly, without trimming.
    if (!_joinedRoom || !_wantedRoom || *_joinedRoom != *_wantedRoom)
        return QStringLiteral("channel");
    switch (_phase) {
    case VoicePhase::recovering:
    case VoicePhase::failed:
        return QStringLiteral("session");
    case VoicePhase::degradedReceive:
        return QStringLiteral("receive");
    case VoicePhase::degradedSend:
        return QStringLiteral("send");
    case VoicePhase::ready:
        if (!_hasSendTransport)
            return QStringLiteral("send_transport");
        if (!_hasReceiveTransport)
            return QStringLiteral("receive_transport");
        // A missing producer is a loss only for someone who may transmit: with both flags false
        // the answer is "nothing", while permission without a live producer gives "stream".
        return !_mayTransmit || _producerLive ? QStringLiteral("nothing") : QStringLiteral("stream");
    default:
        // Building phases give this word however long they have run, because a snapshot holds no
        // times.
        return QStringLiteral("still_building");
    }
}

// Both words count as whole, but "still_building" does not, so this is false during a join.
bool SessionWholeness::lostNothing() const
{
    const QString lost = whatWasLost();
    return lost == QLatin1String("nothing") || lost == QLatin1String("nothing_wanted");
}

} // namespace zelmor
