/*
 * Polls for a call ringing for the user, opens the call screen for it and clears up when the ring
 * or the screen ends. The poll runs _tick, which passes to check() only when asking makes sense;
 * check() claims the guard, sounds or shows the ring and calls openScreen. A press on a
 * notification and the return to a running call reach openScreen by their own ways. Closing is
 * learnt from the router's stack changes in _screenMayHaveClosed. _lastRingId remembers the ring
 * already offered, while _screen and _screenCallId track the opened screen.
 */
#include "core/calling/incoming_call_watch.h"

#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_notifications.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/ongoing_call.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/network/steady_poll.h"
#include "core/notifications/alert_centre.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

const QString origin = QStringLiteral("IncomingCallWatch");

} // namespace

IncomingCallWatch::Dependencies IncomingCallWatch::productionDependencies()
{
    IncomingCallWatch::Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.router = &AppRouter::instance();
    deps.guard = &ActiveCallGuard::instance();
    deps.ongoing = &OngoingCall::instance();
    deps.notices = &CallNotifications::instance();
    deps.clock = &Clock::instance();
    deps.onScreen = [] { return ProductionWindowPresence().windowSeen(); };
    deps.playRingtone = [] { startDetachedIgnoringErrors(AudioPlayerHelper::playCallRingtone()); };
    deps.stopRingtone = [] { startDetachedIgnoringErrors(AudioPlayerHelper::stopCallRingtone()); };
    return deps;
}

IncomingCallWatch::IncomingCallWatch(QObject *parent)
    : IncomingCallWatch(productionDependencies(), parent)
{ }

IncomingCallWatch::IncomingCallWatch(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Checked once here, so the other methods use the pointers and functions without testing them.
    if (!_deps.prefs || !_deps.router || !_deps.guard || !_deps.ongoing || !_deps.notices || !_deps.clock || !_deps.onScreen
        || !_deps.playRingtone || !_deps.stopRingtone)
        throw StateError(QStringLiteral("The incoming-call watch is missing one of its services."));
    // The service keeps only a reference to the storage. _deps is declared before _calls and
    // therefore destroyed after it, which keeps that reference valid.
    _calls = std::make_unique<CustomerCallService>(*_deps.prefs);
    // Followed even while stopped: the bar's return to the call opens a screen too.
    connect(_deps.router, &AppRouter::stackChanged, this, [this] { _screenMayHaveClosed(); });
}

IncomingCallWatch::~IncomingCallWatch()
{
    stop();
}

void IncomingCallWatch::start()
{
    // A second start while running must not get past here: it would connect the press handler
    // twice, and stop() could then disconnect only the later one.
    if (_poll && _poll->isRunning())
        return;
    // First tick at once, then 3 s after each answer: checks never overlap.
    _poll = std::make_unique<SteadyPoll>(
        intervalMs, [this] { return _tick(); }, SteadyPoll::Gate {}, true, *_deps.clock);
    _pressConnection = connect(_deps.notices, &CallNotifications::pressedChanged, this, [this] {
        // A press for a call whose screen is not open opens it; the screen then acts on the press.
        const auto press = _deps.notices->pressed();
        if (press && !screenOpen())
            startDetached(_openPressed(press->callId), origin);
    });
    _poll->start();
}

void IncomingCallWatch::stop()
{
    // The stackChanged connection stays, so a screen still open is followed to its close.
    // Disconnecting a press connection that was never made does nothing, so stop() may come before
    // any start().
    if (_poll)
        _poll->stop();
    QObject::disconnect(_pressConnection);
}

bool IncomingCallWatch::isRunning() const
{
    return _poll && _poll->isRunning();
}

void IncomingCallWatch::setMounted(bool mounted)
{
    _mounted = mounted;
}

bool IncomingCallWatch::screenOpen() const
{
    return _screen != nullptr;
}

QCoro::Task<> IncomingCallWatch::_tick()
{
    // While a call screen of ours is up nothing is asked.
    if (!_mounted || screenOpen() || !_deps.router->signedIn())
        co_return;
    co_await check();
}

QCoro::Task<> IncomingCallWatch::check()
{
    // The watch may be destroyed during the wait. The pointer must be tested before _mounted,
    // because reading a member of a destroyed watch is undefined.
    QPointer<IncomingCallWatch> self(this);
    const std::optional<CallState> call = co_await _calls->incoming();
    if (!self || !_mounted)
        co_return;
    if (call && call->isRinging()) {
        // Once per call id: the same call still ringing after its screen closed stays closed.
        if (call->callId == _lastRingId || screenOpen())
            co_return;
        // Another call holds the guard (ringing or up): this one is not offered.
        if (!_deps.guard->canStartCall() && _deps.guard->callId() != call->callId)
            co_return;
        // Noted before the screen opens, so that later checks skip this call. If A rings, its
        // screen is closed and A still rings, nothing opens; once a check finds no ringing call, A
        // is forgotten and could be offered again.
        _lastRingId = call->callId;
        _deps.guard->ringing(call->callId);
        if (_deps.onScreen())
            _deps.playRingtone();
        else
            startDetached(_deps.notices->showIncoming(*call), origin);
        openScreen(*call, true);
        co_return;
    }
    // No call (or no answer at all): a ring that was shown is over.
    const QString wasRinging = std::exchange(_lastRingId, QString());
    if (_deps.notices->ringingCallId())
        _deps.notices->takeDownAnyRing();
    // Without a ring noted by this watch, the guard and the ringtone are left alone; otherwise
    // each idle check would touch them.
    if (wasRinging.isEmpty())
        co_return;
    if (_deps.guard->shouldOfferAnswer())
        _deps.guard->ended(wasRinging);
    _deps.stopRingtone();
}

// Asks the server again, because the screen needs the whole call and the pressed one may have
// stopped ringing. The _lastRingId test of check() is left out on purpose of the press: it can
// reopen a call whose screen was closed.
QCoro::Task<> IncomingCallWatch::_openPressed(QString callId)
{
    QPointer<IncomingCallWatch> self(this);
    const std::optional<CallState> call = co_await _calls->incoming();
    if (!self || !_mounted || !call || call->callId != callId || !call->isRinging() || screenOpen())
        co_return;
    _lastRingId = callId;
    openScreen(*call, true);
}

bool IncomingCallWatch::returnToCall()
{
    if (!_mounted)
        return false;
    const std::optional<CallState> call = _deps.ongoing->current();
    if (!call)
        return false;
    // Passing false for incoming means that closing this screen neither stops the ringtone nor
    // ends the guard's call.
    return openScreen(*call, false);
}

bool IncomingCallWatch::openScreen(const CallState &call, bool incoming)
{
    if (screenOpen())
        return false;
    QVariantMap extra;
    extra.insert(QStringLiteral("call"), call.toJson().toVariantMap());
    extra.insert(QStringLiteral("incoming"), incoming);
    _deps.router->push(routeName, {}, extra);
    auto *top = qobject_cast<RoutePage *>(_deps.router->top());
    // The redirect may have sent the push elsewhere (signed out meanwhile).
    _screen = top && top->name() == routeName ? top : nullptr;
    // Set even when the push landed elsewhere: the id left behind makes the next stack change run
    // the clean-up in _screenMayHaveClosed.
    _screenIncoming = incoming;
    _screenCallId = call.callId;
    if (_screen)
        VoiceTrace::event(
            QStringLiteral("call.screen_opened"), { { QStringLiteral("call_id"), call.callId }, { QStringLiteral("incoming"), incoming } });
    Q_EMIT screenOpenChanged();
    return _screen != nullptr;
}

void IncomingCallWatch::_screenMayHaveClosed()
{
    // Both must be empty to leave. The page pointer clears itself when the page is destroyed, and
    // then the id alone tells that a screen still has to be closed off.
    if (!_screen && _screenCallId.isEmpty())
        return;
    // A page pushed on top of the call screen also changes the stack, but the call screen is still
    // in it and so counts as open.
    if (_screen && _deps.router->pages().contains(_screen.data()))
        return;
    _screen = nullptr;
    // The state is emptied before the calls and the signal below, so a stack change they set off
    // returns at the first test.
    const QString callId = std::exchange(_screenCallId, QString());
    VoiceTrace::event(QStringLiteral("call.screen_closed"), { { QStringLiteral("call_id"), callId } });
    if (std::exchange(_screenIncoming, false)) {
        _deps.stopRingtone();
        // A call in progress keeps the guard; only a ring that came to nothing frees it here.
        if (!_deps.ongoing->callId())
            _deps.guard->ended(callId);
    }
    Q_EMIT screenOpenChanged();
}

} // namespace zelmor
