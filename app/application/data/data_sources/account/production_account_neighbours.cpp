/*
 * Connects account changes to the rest of the client by passing each request on to the service
 * that owns the matter: live link, presence, directory caches, chat, notifications, calls and
 * audit. Most targets are application-wide singletons or come from the service locator, so the
 * only state held here is the audit reporter. Steps that take time are awaited in sequence, except
 * the audit flush, which runs detached.
 */
#include "application/data/data_sources/account/production_account_neighbours.h"

#include "core/account_scope/account_log.h"
#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/chat_clear.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/live_state_service.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/members/customer_members_service.h"
#include "core/members/directory_names.h"
#include "core/notifications/app_notifications.h"
#include "core/rank/known_ranks.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "observability/reporting/coming_and_going.h"

namespace zelmor {

namespace {
// Takes the reporter by value: the coroutine frame then owns a share, which keeps the reporter
// alive while the detached flush runs, even if the neighbours object is gone.
QCoro::Task<> flushAudit(std::shared_ptr<ClientAuditActionReporter> audit)
{
    co_await audit->flushPending();
}
} // namespace

ProductionAccountNeighbours::ProductionAccountNeighbours(std::shared_ptr<ClientAuditActionReporter> audit)
    : _audit(std::move(audit))
{ }

void ProductionAccountNeighbours::startAccountLiveLink()
{
    // A new sign-in: the server numbers this account's live events afresh.
    if (sl().isRegistered<LiveStateService>())
        sl().get<LiveStateService>()->resetGate();
    // Comes after the gate reset, so that events of the new link meet a fresh gate. When no live
    // state service is registered, the reset is skipped and the link starts all the same.
    AccountLiveLink::instance().start();
}

QCoro::Task<> ProductionAccountNeighbours::noteSignedOut()
{
    // The preferences service has to be registered by now, as it is fetched without the check that
    // startAccountLiveLink makes.
    co_await ComingAndGoing::of(*sl().get<SharedPrefsStorageService>()).noteSignedOut();
}

QCoro::Task<> ProductionAccountNeighbours::stopAccountLiveState()
{
    // One after the other: the link is stopped only once the heartbeat's stop has finished.
    co_await PresenceHeartbeat::instance().stop();
    co_await AccountLiveLink::instance().stop();
}

void ProductionAccountNeighbours::clearKnownRanks()
{
    // Ids of another account's or server's directory name other people.
    KnownRanks::instance().clear();
    // Ranks, names and the member cache go together. If one stayed, ids of the old directory could
    // still be resolved through it.
    DirectoryNames::instance().clear();
    CustomerMembersService::clearCache();
}

QCoro::Task<> ProductionAccountNeighbours::clearChat()
{
    co_await ChatClear::instance().clear();
}

void ProductionAccountNeighbours::clearToasts()
{
    AppNotifications::instance().clear();
}

QCoro::Task<> ProductionAccountNeighbours::endCalls()
{
    // The attached call is hung up first, and the guard is asked afterwards in either case, also
    // when no call was attached.
    if (OngoingCall *call = OngoingCall::attached())
        co_await call->hangUp();
    // A call that still rings is held by the guard alone.
    co_await ActiveCallGuard::instance().endHeldCall();
}

QCoro::Task<> ProductionAccountNeighbours::recordAuditAction(
    QString category, QString outcome, std::optional<QString> trigger, std::optional<QString> reasonCode)
{
    // Both words must be known. One unknown word rejects the whole action before anything is
    // recorded, and the error, carrying "category:outcome", reaches whoever awaits the task.
    const auto c = clientAuditActionCategoryFromWire(category);
    const auto o = clientAuditActionOutcomeFromWire(outcome);
    if (!c || !o)
        throw ArgumentError(QStringLiteral("Unknown audit action."), category + QLatin1Char(':') + outcome, QStringLiteral("action"));
    // A share held in the coroutine frame, so the reporter outlives this object if that is
    // destroyed while the record is pending.
    auto audit = _audit;
    co_await audit->record(*c, *o, trigger, reasonCode);
}

void ProductionAccountNeighbours::flushPendingAuditActions()
{
    // The caller neither waits for the flush nor learns of its failure.
    startDetachedIgnoringErrors(flushAudit(_audit));
}

} // namespace zelmor
