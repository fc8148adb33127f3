#include "application/presentation/screens/ptt/ptt_home_watches_controller.h"

#include "application/domain/use_cases/account/account_use_cases.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/calling/customer_call_service.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/network/steady_poll.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/reachability.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

const QString origin = QStringLiteral("PttHomeWatches");

} // namespace

PttHomeWatchesController::Dependencies PttHomeWatchesController::productionDependencies()
{
    PttHomeWatchesController::Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.router = &AppRouter::instance();
    deps.toasts = &AppNotifications::instance();
    deps.unread = &ChatUnreadStore::instance();
    deps.reachability = &Reachability::instance();
    deps.clock = &Clock::instance();
    deps.calls = IncomingCallWatch::productionDependencies();
    deps.invites = ChannelInviteWatch::productionDependencies();
    // Both are registered at start-up; a build without them signs out without these steps.
    if (sl().isRegistered<TalkChannelSession>())
        deps.channel = sl().get<TalkChannelSession>();
    if (sl().isRegistered<LogoutAccountUseCase>())
        deps.logout = sl().get<LogoutAccountUseCase>();
    return deps;
}

PttHomeWatchesController::PttHomeWatchesController(QObject *parent)
    : PttHomeWatchesController(productionDependencies(), parent)
{ }

PttHomeWatchesController::PttHomeWatchesController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.prefs || !_deps.router || !_deps.toasts || !_deps.unread || !_deps.reachability || !_deps.clock)
        throw StateError(QStringLiteral("The home frame's watches are missing one of their services."));
    _callService = std::make_unique<CustomerCallService>(*_deps.prefs);
    _calls = std::make_unique<IncomingCallWatch>(_deps.calls);
    _invites = std::make_unique<ChannelInviteWatch>(_deps.invites);
    connect(_calls.get(), &IncomingCallWatch::screenOpenChanged, this, &PttHomeWatchesController::callScreenOpenChanged);
}

PttHomeWatchesController::~PttHomeWatchesController()
{
    stop();
}

void PttHomeWatchesController::start(bool callAnswer)
{
    if (_sessionPoll)
        return;
    _startIncomingCallWatch(callAnswer);
    _startSessionWatch();
    _startUnreadWatch();
    Q_EMIT startedChanged();
}

void PttHomeWatchesController::stop()
{
    _calls->stop();
    _invites->stop();
    if (_sessionPoll)
        _sessionPoll->stop();
    if (_unreadPoll)
        _unreadPoll->stop();
    QObject::disconnect(_unreadConnection);
    if (_answeringCalls)
        _deps.calls.stopRingtone();
}

bool PttHomeWatchesController::returnToCall()
{
    return _mounted && _calls->returnToCall();
}

void PttHomeWatchesController::setMounted(bool mounted)
{
    if (_mounted == mounted)
        return;
    _mounted = mounted;
    _calls->setMounted(mounted);
    _invites->setMounted(mounted);
    Q_EMIT mountedChanged();
}

bool PttHomeWatchesController::callScreenOpen() const
{
    return _calls->screenOpen();
}

void PttHomeWatchesController::_startIncomingCallWatch(bool callAnswer)
{
    // Read once: neither calls nor invitations are watched for this frame without it.
    _answeringCalls = callAnswer;
    if (!callAnswer)
        return;
    _deps.reachability->makeSureThisDeviceIsReachable();
    _calls->stop();
    _calls->start();
    _invites->start();
}

void PttHomeWatchesController::_startSessionWatch()
{
    if (_sessionPoll)
        _sessionPoll->stop();
    _sessionPoll = std::make_unique<SteadyPoll>(
        sessionIntervalMs, [this] { return watchSession(); }, SteadyPoll::Gate {}, false, *_deps.clock);
    _sessionPoll->start();
}

void PttHomeWatchesController::_startUnreadWatch()
{
    _unreadConnection = connect(_deps.unread, &ChatUnreadStore::changed, this, [this] { _unreadChanged(); });
    _unreadChanged();
    startDetached(_deps.unread->refresh(), origin);
    ChatUnreadStore *store = _deps.unread;
    _unreadPoll = std::make_unique<SteadyPoll>(
        unreadIntervalMs, [store] { return store->refresh(); }, SteadyPoll::Gate {}, false, *_deps.clock);
    _unreadPoll->start();
}

void PttHomeWatchesController::_unreadChanged()
{
    const bool any = _deps.unread->hasAny();
    if (any == _hasUnreadChat)
        return;
    _hasUnreadChat = any;
    Q_EMIT hasUnreadChatChanged();
}

QCoro::Task<> PttHomeWatchesController::watchSession()
{
    if (_signedOut || !_mounted)
        co_return;
    // A guest is never signed out here.
    if (_deps.prefs->getStringValue(SessionKeys::authMode).value_or(QString()) != signedInMode)
        co_return;
    QPointer<PttHomeWatchesController> self(this);
    const bool revoked = co_await _callService->sessionRevoked();
    if (!self || !revoked || _signedOut || !_mounted)
        co_return;
    co_await _signOut();
}

QCoro::Task<> PttHomeWatchesController::_signOut()
{
    QPointer<PttHomeWatchesController> self(this);
    _signedOut = true;
    Q_EMIT signedOutChanged();
    if (_deps.channel) {
        try {
            _deps.channel->send(SocketEvent { Leave {} });
        } catch (...) {
            // The sign-out goes on without the channel.
        }
    }
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    std::shared_ptr<LogoutAccountUseCase> logout = _deps.logout;
    const QString serverId = CustomerAccountScope::activeServerId(*prefs);
    const std::optional<QString> accountId = CustomerAccountScope::activeAccountIdForServer(*prefs, serverId);
    if (accountId && logout) {
        LogoutAccountParams params;
        params.accountId = *accountId;
        try {
            co_await logout->execute(std::move(params));
        } catch (...) {
            // Its outcome is not examined: the device is signed out here either way.
        }
    }
    co_await prefs->removeKey(SessionKeys::authMode);
    co_await prefs->setBoolValue(SessionKeys::isUserLogin, false);
    co_await CustomerAccountScope::clearActiveAccountForServer(*prefs, serverId);
    co_await CustomerAccountScope::clearActiveRuntime(*prefs);
    if (!self || !_mounted)
        co_return;
    _deps.toasts->critical(signedOutText, signedOutKey);
    _deps.router->go(QStringLiteral("entry"));
}

} // namespace zelmor
