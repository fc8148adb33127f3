/*
 * Lists the accounts that still have a saved session on this device, switches between them,
 * removes them and signs the active one out. The side effects of leaving an account sit behind
 * AccountLeaveSteps, while their order is kept here. A sign-out runs as a chain of named steps
 * under a time limit; the chain and the time-out path share one Run, which holds the step reached
 * and the flag that stops the chain. A finished chain ends with another account taking over or
 * with the device cleared. The longer coroutines hold a shared pointer to their object, because
 * its owner may let go of it while they are suspended.
 */
#include "application/presentation/screens/ptt/me_tab_accounts.h"

#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/domain/repositories/account_repository.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "application/presentation/manager/blocs/socket/socket_bloc_types.h"
#include "application/presentation/screens/ptt/me_tab_rules.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/account/account_neighbours.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/auth/session_state.h"
#include "core/cache/screen_cache.h"
#include "core/calling/call_history_cache.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_cache.h"
#include "core/chat/chat_drafts.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcAccounts, "zelmor.account")

const QString signedInMode = QStringLiteral("logged_in");
} // namespace

AccountLeaveSteps::~AccountLeaveSteps() = default;

// Gives the caller nothing to wait for, so the later steps run whatever becomes of the leave.
// Without a registered session there is no channel to leave.
void ProductionAccountLeaveSteps::leaveChannel()
{
    if (!sl().isRegistered<TalkChannelSession>())
        return;
    try {
        sl().get<TalkChannelSession>()->send(SocketEvent { Leave {} });
    } catch (const std::exception &e) {
        // The account goes on leaving without the channel.
        qCWarning(lcAccounts) << "Leaving the channel failed:" << e.what();
    }
}

void ProductionAccountLeaveSteps::emptyMemoryCaches()
{
    ChatCache::instance().clear();
    PeerProfileCache::instance().clear();
    ChatConversationsCache::instance().clear();
    CallHistoryCache::instance().clear();
}

// Notifications and blocked users are cleared only once the drafts' clearing has finished.
QCoro::Task<> ProductionAccountLeaveSteps::clearWrittenHere()
{
    co_await ChatDrafts::instance().clearAll();
    AppNotifications::instance().clear();
    BlockedUsers::instance().clear();
}

QCoro::Task<> ProductionAccountLeaveSteps::stopPermissions()
{
    co_await AppPermissionsController::instance().stop();
}

QCoro::Task<> ProductionAccountLeaveSteps::stopPresence()
{
    co_await PresenceHeartbeat::instance().stop();
}

QCoro::Task<> ProductionAccountLeaveSteps::closeLiveLink()
{
    co_await AccountLiveLink::instance().stop();
}

QCoro::Task<> ProductionAccountLeaveSteps::forgetCapabilities()
{
    // The local pointer keeps the storage alive while forget, which is handed a plain reference,
    // is suspended.
    std::shared_ptr<SharedPrefsStorageService> prefs = sl().get<SharedPrefsStorageService>();
    co_await AppCapabilityLedger::instance().forget(*prefs);
}

void ProductionAccountLeaveSteps::forgetDirectory()
{
    sl().get<AccountNeighbours>()->clearKnownRanks();
}

QCoro::Task<> ProductionAccountLeaveSteps::resetAudioMode()
{
    co_await AudioModeReset::reset();
}

// One sign-out's record: the chain writes the step, signOut sets the flag. It is held by shared
// pointer because the chain may still be running after signOut has returned.
struct MeTabAccounts::Run
{
    QString step;
    // Set when the limit struck: the chain still running starts no further step.
    bool cancelled = false;

    // Enters the named step, unless the run was given up.
    bool enter(const char *name)
    {
        // Tested before the name is written, so after a time-out the step still names the place
        // where the limit struck. The flag interrupts nothing: a step that is already waiting runs
        // on until the chain next looks at it.
        if (cancelled)
            return false;
        step = QString::fromUtf8(name);
        return true;
    }
};

MeTabAccounts::Dependencies MeTabAccounts::productionDependencies()
{
    // Storage, leave steps and clock are required; the other services stay null when they are not
    // registered, and the methods that use them answer for that: no accounts, no labels, a refused
    // switch, or a sign-out that clears only this device.
    Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.steps = std::make_shared<ProductionAccountLeaveSteps>();
    deps.clock = &Clock::instance();
    if (sl().isRegistered<AccountRepository>())
        deps.repository = sl().get<AccountRepository>();
    if (sl().isRegistered<ServerProfileLocalDataSource>())
        deps.servers = sl().get<ServerProfileLocalDataSource>();
    if (sl().isRegistered<LogoutAccountUseCase>())
        deps.logout = sl().get<LogoutAccountUseCase>();
    if (sl().isRegistered<SwitchAccountUseCase>())
        deps.switcher = sl().get<SwitchAccountUseCase>();
    return deps;
}

MeTabAccounts::MeTabAccounts(Dependencies dependencies)
    : _deps(std::move(dependencies))
{
    // The methods use these three without a further null check. The object must also be owned by a
    // shared_ptr, since shared_from_this throws otherwise.
    if (!_deps.prefs || !_deps.steps || !_deps.clock)
        throw StateError(QStringLiteral("The Me tab's accounts are missing one of their services."));
}

QCoro::Task<bool> MeTabAccounts::hasSavedSession(AccountProfileEntity account)
{
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    // The key combines server and account, so the same account id on two servers has two separate
    // sessions.
    const QString key = CustomerAccountScope::scopedKey(SessionKeys::apiToken, CustomerAccountScope::scopeId(account.serverId, account.id));
    const std::optional<QString> token = co_await prefs->getSecureStringValue(key);
    // A token made only of spaces counts as no session.
    co_return token.has_value() && !token->trimmed().isEmpty();
}

QCoro::Task<QList<AccountProfileEntity>> MeTabAccounts::signedInAccounts()
{
    std::shared_ptr<AccountRepository> repository = _deps.repository;
    QList<AccountProfileEntity> kept;
    if (!repository)
        co_return kept;
    QList<AccountProfileEntity> all;
    try {
        all = co_await repository->getAccounts();
    } catch (const std::exception &e) {
        qCWarning(lcAccounts) << "The saved accounts could not be read:" << e.what();
        co_return kept;
    }
    auto self = shared_from_this();
    for (const AccountProfileEntity &account : all) {
        // The try stands inside the loop so that one unreadable session leaves out only its own
        // account: if the second of three throws, the first and third are still considered.
        try {
            if (co_await self->hasSavedSession(account))
                kept.append(account);
        } catch (const std::exception &e) {
            qCWarning(lcAccounts) << "A saved session could not be read:" << e.what();
        }
    }
    co_return kept;
}

// Without an id to leave out, every signed-in account is returned. The order matters to the
// sign-out, which offers the device to the first entry alone.
QCoro::Task<QList<AccountProfileEntity>> MeTabAccounts::signedInAccountsExcept(std::optional<QString> except)
{
    auto self = shared_from_this();
    QList<AccountProfileEntity> others;
    for (const AccountProfileEntity &account : co_await self->signedInAccounts()) {
        if (!except || account.id != *except)
            others.append(account);
    }
    co_return newestFirst(std::move(others));
}

QHash<QString, QString> MeTabAccounts::hostLabels() const
{
    // Maps server id to label. If reading fails halfway, the labels gathered so far are still
    // returned.
    QHash<QString, QString> labels;
    if (!_deps.servers)
        return labels;
    try {
        for (const auto &server : _deps.servers->getServers())
            labels.insert(server.id, accountHostLabel(server.baseUrl, server.name));
    } catch (const std::exception &e) {
        qCWarning(lcAccounts) << "The saved servers could not be read:" << e.what();
    }
    return labels;
}

QCoro::Task<std::optional<QString>> MeTabAccounts::activate(AccountProfileEntity account)
{
    // Not a coroutine itself: the shared pointer passed along is what keeps this object alive
    // until the switch ends.
    return activateIn(shared_from_this(), std::move(account), nullptr);
}

// Returns nothing on success and a sentence for the user on refusal. The run is null for a switch
// the user asked for, and set when a sign-out hands the device over, where the limit may strike
// during the switch.
QCoro::Task<std::optional<QString>> MeTabAccounts::activateIn(
    std::shared_ptr<MeTabAccounts> self, AccountProfileEntity account, std::shared_ptr<Run> run)
{
    std::shared_ptr<SwitchAccountUseCase> switcher = self->_deps.switcher;
    std::shared_ptr<SharedPrefsStorageService> prefs = self->_deps.prefs;
    if (!switcher)
        co_return QStringLiteral("Switching accounts is not available in this build.");
    SwitchAccountParams params;
    params.accountId = account.id;
    const Result<bool> result = co_await switcher->execute(std::move(params));
    // A failed switch must not mark the device as signed in: the account that is active now
    // may be a guest, or nobody.
    if (result.isLeft()) {
        const QString message = result.leftValue().message().trimmed();
        co_return message.isEmpty() ? QStringLiteral("Could not switch to that account. Try again.") : message;
    }
    // A sign-out that outlived its limit has cleared the device meanwhile: it stays cleared, even
    // of the account this switch made active after the clearing.
    if (run && run->cancelled) {
        co_await clearThisDevice(prefs);
        co_return QStringLiteral("The sign-out was given up.");
    }
    // Written only after the switch has succeeded and the run was found not cancelled.
    co_await prefs->setBoolValue(SessionKeys::isUserLogin, true);
    co_await prefs->setStringValue(SessionKeys::authMode, signedInMode);
    co_return std::nullopt;
}

// What belongs to the old account is emptied before the new one is activated, so the new one does
// not start with it. A refused switch therefore returns with the caches already empty.
QCoro::Task<std::optional<QString>> MeTabAccounts::switchTo(AccountProfileEntity account)
{
    auto self = shared_from_this();
    std::shared_ptr<AccountLeaveSteps> steps = _deps.steps;
    steps->leaveChannel();
    steps->emptyMemoryCaches();
    co_await steps->clearWrittenHere();
    // The repository's chat clear runs as the incoming account takes over; what the directory
    // and the ranks remember is not part of it.
    steps->forgetDirectory();
    co_return co_await self->activate(std::move(account));
}

QCoro::Task<bool> MeTabAccounts::remove(QString accountId)
{
    std::shared_ptr<AccountRepository> repository = _deps.repository;
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    if (!repository)
        co_return false;
    // Read before the deletion, because the picture's scope needs the server id, which only the
    // account's entry supplies here. Each entry with this id loses its picture, on whichever
    // server.
    const QList<AccountProfileEntity> all = co_await repository->getAccounts();
    for (const AccountProfileEntity &account : all) {
        if (account.id == accountId && prefs)
            co_await forgetOwnPictureOf(*prefs, CustomerAccountScope::scopeId(account.serverId, account.id));
    }
    co_await repository->deleteAccount(std::move(accountId));
    co_return true;
}

// Empty until the first sign-out; afterwards the last step entered, even when that sign-out is
// over.
QString MeTabAccounts::stepReached() const
{
    return _run ? _run->step : QString();
}

QCoro::Task<SignOutOutcome> MeTabAccounts::signOut()
{
    auto self = shared_from_this();
    auto run = std::make_shared<Run>();
    _run = run;
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    Clock *clock = _deps.clock;
    const QString serverId = CustomerAccountScope::activeServerId(*prefs);
    // Taken before the chain starts, since by the time the limit strikes the chain may already
    // have removed the active account from storage.
    const std::optional<QString> leaving = CustomerAccountScope::activeAccountIdForServer(*prefs, serverId);
    Shared<SignOutOutcome> work = Shared<SignOutOutcome>::start(steps(self, run));
    bool timedOut = false;
    try {
        auto limited = withTimeout(work, signOutLimitMs, *clock, QStringLiteral("sign-out"));
        const SignOutOutcome outcome = co_await std::move(limited);
        co_return outcome;
    } catch (const TimeoutException &) {
        // Only a flag is set here because C++ allows no co_await inside a catch handler; the
        // clearing follows below it.
        timedOut = true;
    }
    Q_ASSERT(timedOut);
    // One cancellation for the whole sequence: the chain still running ends at its next step,
    // so nothing it does later can undo the clearing below (a late handover above all).
    run->cancelled = true;
    qCWarning(lcAccounts) << "Sign-out gave up after" << signOutLimitMs << "ms at:" << run->step;
    // If the limit strikes during "telling the server", that name is stored. When the logout
    // returns at last, the chain still finishes that step's own clearing, then stops at "looking
    // for another account here".
    co_await prefs->setStringValue(hungAtKey, run->step);
    // The account signed out of keeps no session here, though the server was not told: it must
    // not count as signed in, nor be handed over to by a later sign-out. Cleared before the
    // device, whose clearing sends the user on.
    if (leaving) {
        const QString scope = CustomerAccountScope::scopeId(serverId, *leaving);
        co_await CustomerAccountScope::clearScopedRuntime(*prefs, scope);
        co_await forgetOwnPictureOf(*prefs, scope);
    }
    co_await clearThisDevice(prefs);
    co_return SignOutOutcome { SignOutEnding::clearedByLimit, true };
}

QCoro::Task<SignOutOutcome> MeTabAccounts::steps(std::shared_ptr<MeTabAccounts> self, std::shared_ptr<Run> run)
{
    // A copy, so the services stay alive for as long as the chain runs.
    const Dependencies deps = self->_deps;
    SignOutOutcome outcome;

    if (!run->enter("leaving the channel"))
        co_return outcome;
    deps.steps->leaveChannel();
    deps.steps->emptyMemoryCaches();

    if (!run->enter("clearing what was written here"))
        co_return outcome;
    co_await deps.steps->clearWrittenHere();

    if (!run->enter("letting go of the permissions"))
        co_return outcome;
    co_await deps.steps->stopPermissions();

    if (!run->enter("saying goodbye"))
        co_return outcome;
    co_await deps.steps->stopPresence();

    if (!run->enter("closing the line"))
        co_return outcome;
    co_await deps.steps->closeLiveLink();

    if (!run->enter("forgetting what this account could do"))
        co_return outcome;
    co_await deps.steps->forgetCapabilities();

    if (!run->enter("telling the server"))
        co_return outcome;
    const QString serverId = CustomerAccountScope::activeServerId(*deps.prefs);
    const std::optional<QString> accountId = CustomerAccountScope::activeAccountIdForServer(*deps.prefs, serverId);
    if (accountId) {
        // Starts as failed so that a missing logout service also leads to the local clearing. In
        // that case serverUnreachable is left alone, as no server was asked.
        bool failed = true;
        if (deps.logout) {
            LogoutAccountParams params;
            params.accountId = *accountId;
            const Result<bool> result = co_await deps.logout->execute(std::move(params));
            failed = result.isLeft();
            outcome.serverUnreachable = failed;
        }
        // Whatever the use case managed, this account keeps no session here.
        if (failed)
            co_await CustomerAccountScope::clearScopedRuntime(*deps.prefs, CustomerAccountScope::scopeId(serverId, *accountId));
        // The photo must not stay behind on a shared computer.
        co_await forgetOwnPictureOf(*deps.prefs, CustomerAccountScope::scopeId(serverId, *accountId));
    }

    if (!run->enter("looking for another account here"))
        co_return outcome;
    // With no active account, as for a guest, nothing is left out and any signed-in account may
    // take over.
    const QList<AccountProfileEntity> others = co_await self->signedInAccountsExcept(accountId);

    if (!others.isEmpty()) {
        // The limit may have struck during the search, and the handover enters no step of its own
        // that would notice.
        if (run->cancelled)
            co_return outcome;
        const std::optional<QString> refused = co_await activateIn(self, others.first(), run);
        // A switch that ended after the limit has already cleared the device inside activateIn, so
        // nothing more is done here.
        if (run->cancelled)
            co_return outcome;
        if (!refused) {
            outcome.ending = SignOutEnding::handedOver;
            co_return outcome;
        }
        // The other account could not take over: nobody is signed in here then.
        qCWarning(lcAccounts) << "Handing over after sign-out failed:" << *refused;
    }

    if (!run->enter("clearing this device"))
        co_return outcome;
    co_await clearThisDevice(deps.prefs);
    // Not reached after a handover, which returns earlier.
    co_await deps.steps->resetAudioMode();
    outcome.ending = SignOutEnding::cleared;
    co_return outcome;
}

QCoro::Task<> MeTabAccounts::clearThisDevice(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    // Read first, while the active runtime that is cleared further down is still in place.
    const QString serverId = CustomerAccountScope::activeServerId(*prefs);
    co_await prefs->removeKey(SessionKeys::authMode);
    co_await prefs->setBoolValue(SessionKeys::isUserLogin, false);
    co_await CustomerAccountScope::clearActiveAccountForServer(*prefs, serverId);
    co_await CustomerAccountScope::clearActiveRuntime(*prefs);
    co_await prefs->removeKey(PttSessionKeys::activeChannelId);
    co_await prefs->removeKey(PttSessionKeys::activeChannelName);
    // Last, so that listeners reading the storage find the session already gone.
    SessionState::instance().notifyListeners();
}

} // namespace zelmor
