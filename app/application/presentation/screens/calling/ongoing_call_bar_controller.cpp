/*
 * Presents the call held by OngoingCall as a bar with a title, a clock and a way to hang up. No
 * copy of the call is kept: the getters read OngoingCall afresh, and viewChanged tells QML to read
 * them again on a change of call or mute, and every second so that the clock moves. OngoingCall is
 * held by reference and must outlive this object.
 */
#include "application/presentation/screens/calling/ongoing_call_bar_controller.h"

#include "core/async/async.h"
#include "core/calling/ongoing_call.h"
#include "core/services/audio/voice_trace.h"

#include <utility>

namespace zelmor {

OngoingCallBarController::OngoingCallBarController(QObject *parent)
    : OngoingCallBarController(OngoingCall::instance(), Clock::instance(), parent)
{ }

OngoingCallBarController::OngoingCallBarController(OngoingCall &ongoing, Clock &clock, QObject *parent)
    : QObject(parent)
    , _ongoing(ongoing)
{
    connect(&_ongoing, &OngoingCall::currentChanged, this, &OngoingCallBarController::viewChanged);
    // currentChanged can fire repeatedly while the bar stays up. The exchange stores the new value
    // and returns the old one, so an event is written only when the two differ, as in false to
    // true.
    connect(&_ongoing, &OngoingCall::currentChanged, this, [this] {
        // The journal says when the bar comes and goes, for whoever follows a call from outside.
        const bool now = shown();
        if (now != std::exchange(_wasShown, now))
            VoiceTrace::event(QStringLiteral("call.bar"), { { QStringLiteral("shown"), now } });
    });
    connect(&_ongoing, &OngoingCall::mutedChanged, this, &OngoingCallBarController::viewChanged);
    _ticker = std::make_unique<Ticker>(clock, 1'000, this, [this] {
        if (_ongoing.callId())
            Q_EMIT viewChanged();
    });
}

OngoingCallBarController::~OngoingCallBarController() = default;

bool OngoingCallBarController::shown() const
{
    const auto call = _ongoing.current();
    return call && call->isAnswered() && !call->isOver();
}

QString OngoingCallBarController::title() const
{
    const auto call = _ongoing.current();
    if (!call)
        return {};
    const QString name = call->isGroup ? QStringLiteral("Group call") : call->peerName;
    return _ongoing.muted() ? name + QStringLiteral(" · microphone off") : name;
}

QString OngoingCallBarController::clock() const
{
    // Keeps what stands before the first separator: "a · b" gives "a", and a line without a
    // separator comes back whole.
    return _ongoing.noticeLine().section(QStringLiteral(" · "), 0, 0);
}

void OngoingCallBarController::hangUp()
{
    startDetached(_ongoing.hangUp(), QStringLiteral("OngoingCallBar"));
}

} // namespace zelmor
