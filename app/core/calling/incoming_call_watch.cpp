#include "core/calling/incoming_call_watch.h"

#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_notifications.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/ongoing_call.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/notifications/alert_centre.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

const QString origin = QStringLiteral("IncomingCallWatch");

IncomingCallWatch::Dependencies registered()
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

} // namespace

IncomingCallWatch::IncomingCallWatch(QObject *parent)
    : IncomingCallWatch(registered(), parent)
{ }

IncomingCallWatch::IncomingCallWatch(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.prefs || !_deps.router || !_deps.guard || !_deps.ongoing || !_deps.notices || !_deps.clock || !_deps.onScreen
        || !_deps.playRingtone || !_deps.stopRingtone)
        throw StateError(QStringLiteral("The incoming-call watch is missing one of its services."));
    _calls = std::make_unique<CustomerCallService>(*_deps.prefs);
}

IncomingCallWatch::~IncomingCallWatch()
{
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
}

void IncomingCallWatch::start()
{
    if (_ticker)
        return;
    _ticker = std::make_unique<Ticker>(*_deps.clock, intervalMs, this, [this] {
        if (!_checking && !screenOpen() && _deps.router->signedIn())
            startDetached(check(), origin);
    });
    _connections << connect(_deps.router, &AppRouter::stackChanged, this, [this] { _screenMayHaveClosed(); });
    _connections << connect(_deps.notices, &CallNotifications::pressedChanged, this, [this] {
        // A press for a call whose screen is not open opens it; the screen then acts on the press.
        const auto press = _deps.notices->pressed();
        if (press && !screenOpen())
            startDetached(_openPressed(press->callId), origin);
    });
}

bool IncomingCallWatch::screenOpen() const
{
    return _screen != nullptr;
}

QCoro::Task<> IncomingCallWatch::check()
{
    _checking = true;
    QPointer<IncomingCallWatch> self(this);
    const std::optional<CallState> call = co_await _calls->incoming();
    if (!self)
        co_return;
    _checking = false;
    if (!call || !call->isRinging()) {
        if (_deps.notices->ringingCallId())
            _deps.notices->takeDownAnyRing();
        co_return;
    }
    if (call->callId == _lastRingId || screenOpen())
        co_return;
    // Another call holds the guard (ringing or up): this one is not offered.
    if (!_deps.guard->canStartCall() && _deps.guard->callId() != call->callId)
        co_return;
    _lastRingId = call->callId;
    if (!_deps.onScreen())
        startDetached(_deps.notices->showIncoming(*call), origin);
    if (openScreen(*call, true))
        _deps.playRingtone();
}

QCoro::Task<> IncomingCallWatch::_openPressed(QString callId)
{
    QPointer<IncomingCallWatch> self(this);
    const std::optional<CallState> call = co_await _calls->incoming();
    if (!self || !call || call->callId != callId || !call->isRinging() || screenOpen())
        co_return;
    _lastRingId = callId;
    openScreen(*call, true);
}

bool IncomingCallWatch::returnToCall()
{
    const std::optional<CallState> call = _deps.ongoing->current();
    if (!call)
        return false;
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
    if (!_screen && _screenCallId.isEmpty())
        return;
    if (_screen && _deps.router->pages().contains(_screen.data()))
        return;
    _screen = nullptr;
    const QString callId = std::exchange(_screenCallId, QString());
    VoiceTrace::event(QStringLiteral("call.screen_closed"), { { QStringLiteral("call_id"), callId } });
    if (std::exchange(_screenIncoming, false)) {
        _deps.stopRingtone();
        if (!_deps.ongoing->callId())
            _deps.guard->ended(callId);
    }
    Q_EMIT screenOpenChanged();
}

} // namespace zelmor
