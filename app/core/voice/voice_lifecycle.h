#pragma once

// Where the voice path of the current channel join stands, and what a session lacks. Operations
// that must not overlap use SingleFlight from core/async.

#include "core/helper/ordered_json.h"
#include "core/time/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// Index order is fixed: idle, nine building phases, then the settled ones.
enum class VoicePhase {
    idle,
    admissionPending,
    deviceLoading,
    transportsCreating,
    transportsConnecting,
    audioRoutePreparing,
    capturePreparing,
    producerPreparing,
    receivePreparing,
    mediaVerifying,
    ready,
    degradedSend,
    degradedReceive,
    recovering,
    leaving,
    failed,
};
// The value name ("admissionPending").
QString voicePhaseName(VoicePhase phase);
// "VoicePhase." and the name.
QString voicePhaseText(VoicePhase phase);
bool isBuildingPhase(VoicePhase phase);
// How long a building phase may run before it counts as stalled; 0 for the others.
qint64 voicePhaseLimitMs(VoicePhase phase);

struct VoiceStep
{
    VoicePhase phase = VoicePhase::idle;
    qint64 atMs = 0; // since the attempt began
    QString owner;
    QString why;

    [[nodiscard]] OrderedJson toJson() const; // "phase", "at_ms", "owner", "why"
    bool operator==(const VoiceStep &) const = default;
};

// One per channel session, kept for its whole life. Each join is a numbered attempt (the join
// generation); a step of a superseded attempt is refused so late work cannot move the phase.
class VoiceLifecycle
{
public:
    explicit VoiceLifecycle(Clock &clock = Clock::instance());

    [[nodiscard]] VoicePhase phase() const { return _phase; }
    [[nodiscard]] int attempt() const { return _attempt; }
    [[nodiscard]] std::optional<QDateTime> attemptBeganAt() const { return _attemptBeganAt; }
    [[nodiscard]] QDateTime phaseBeganAt() const { return _phaseBeganAt; }

    // Starts a new join attempt (phase admissionPending, empty timeline); returns its generation.
    int beginAttempt(const QString &owner, const QString &why);
    // The attempt in progress, if any, is over (the user left): its late steps are stale and the
    // phase is idle.
    void endAttempt(const QString &owner, const QString &why);
    // Moves to `phase` with owner "join" when `attempt` is the current generation.
    bool enter(VoicePhase phase, int attempt, const QString &why);
    // The one place the phase changes; for moves that belong to no generation.
    void _move(VoicePhase phase, const QString &owner, const QString &why);

    [[nodiscard]] bool isJoining() const { return isBuildingPhase(_phase); }
    // A building phase that has not yet run for its limit.
    [[nodiscard]] bool isProgressing() const;
    [[nodiscard]] qint64 sinceAttemptBegan() const;
    [[nodiscard]] QList<VoiceStep> timeline() const { return _timeline; }
    // One word for what the voice path lacks.
    [[nodiscard]] QString whatIsMissing() const;
    // "attempt", "phase", "since_attempt_began_ms", "timeline".
    [[nodiscard]] OrderedJson toJson() const;

private:
    Clock &_clock;
    VoicePhase _phase = VoicePhase::idle;
    int _attempt = 0;
    std::optional<QDateTime> _attemptBeganAt;
    std::optional<qint64> _attemptBeganMonoMs;
    QDateTime _phaseBeganAt;
    qint64 _phaseBeganMonoMs = 0;
    QList<VoiceStep> _timeline;
};

// A snapshot of the whole channel session, made on demand.
class SessionWholeness
{
public:
    SessionWholeness(VoicePhase phase, bool socketConnected, std::optional<QString> joinedRoom, std::optional<QString> wantedRoom,
        bool hasSendTransport, bool hasReceiveTransport, bool mayTransmit, bool producerLive);

    // One word for the first thing the session lost.
    [[nodiscard]] QString whatWasLost() const;
    [[nodiscard]] bool lostNothing() const;

private:
    VoicePhase _phase;
    bool _socketConnected;
    std::optional<QString> _joinedRoom;
    std::optional<QString> _wantedRoom;
    bool _hasSendTransport;
    bool _hasReceiveTransport;
    bool _mayTransmit;
    bool _producerLive;
};

} // namespace zelmor
