/*
 * Keeps a push-to-talk session's state in memory and combines it with what the preferences still
 * hold. startSession, updateStatus and stopSession touch memory only; activeSessionSnapshot merges
 * both sources, and restoreActiveSession takes the merged result back into memory. Notice actions
 * travel separately: dispatch passes them to the handler, or queues them until setActionHandler
 * brings one.
 */
#include "core/services/bg_service/ptt_session_service_controller.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

PttSessionServiceController::PttSessionServiceController(SharedPrefsStorageService &prefs)
    : _prefs(QStringLiteral("The PTT session service"), &prefs)
{ }

PttSessionServiceController &PttSessionServiceController::instance()
{
    static PttSessionServiceController controller;
    return controller;
}

void PttSessionServiceController::attachStore(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs.attach(std::move(prefs));
}

SharedPrefsStorageService &PttSessionServiceController::store() const
{
    return _prefs.get();
}

QCoro::Task<bool> PttSessionServiceController::startSession(std::optional<QString> channelName, QString statusLine)
{
    if (channelName)
        _channelName = channelName;
    _statusLine = statusLine;
    _running = true;
    co_return false;
}

// Clears memory only. While a room name is still stored, a later snapshot reports the session as
// running.
QCoro::Task<> PttSessionServiceController::stopSession()
{
    _running = false;
    _channelName.reset();
    _statusLine.reset();
    _noticePayload.reset();
    co_return;
}

void PttSessionServiceController::updateStatus(const QString &statusLine, const std::optional<QString> &channelName)
{
    if (channelName)
        _channelName = channelName;
    _statusLine = statusLine;
}

void PttSessionServiceController::refreshHotkeyConfiguration() { }

QCoro::Task<PttServiceSessionSnapshot> PttSessionServiceController::activeSessionSnapshot()
{
    PttServiceSessionSnapshot snapshot;
    bool roomStored = false;
    std::optional<QString> storedChannel;
    // Fetched outside the try, so the error for a store that was never attached reaches the
    // caller, while failures of the reads below are swallowed.
    const SharedPrefsStorageService &prefs = store();
    try {
        // A room name of spaces counts as none. If the second read throws, the result of this one
        // still stands.
        roomStored = !prefs.getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
        storedChannel = prefs.getStringValue(PttSessionKeys::activeChannelName);
    } catch (...) {
        // An unreadable store counts as nothing stored.
    }
    snapshot.running = _running || roomStored;
    // The name in memory wins over the stored one. The status line has no stored copy, so it is
    // absent after a restart.
    snapshot.channelName = _channelName ? _channelName : storedChannel;
    snapshot.statusLine = _statusLine;
    co_return PttServiceSessionSnapshot(snapshot);
}

QCoro::Task<bool> PttSessionServiceController::restoreActiveSession()
{
    const PttServiceSessionSnapshot snapshot = co_await activeSessionSnapshot();
    if (snapshot.leaveRequested || !snapshot.running) {
        _running = false;
        _noticePayload.reset();
        co_return false;
    }
    _running = true;
    if (snapshot.channelName)
        _channelName = snapshot.channelName;
    if (snapshot.statusLine)
        _statusLine = snapshot.statusLine;
    _noticePayload.reset();
    co_return true;
}

QCoro::Task<bool> PttSessionServiceController::consumePendingLeaveRequest()
{
    co_return false;
}

QCoro::Task<> PttSessionServiceController::initializeActionBridge(ActionHandler onAction)
{
    // An empty argument leaves an earlier handler in place; the bridge counts as ready either way.
    if (onAction)
        setActionHandler(std::move(onAction));
    _bridgeReady = true;
    co_return;
}

void PttSessionServiceController::setActionHandler(ActionHandler handler)
{
    _handler = std::move(handler);
    if (_pending.isEmpty())
        return;
    // Copied and cleared before dispatching, because dispatch appends to the queue again when the
    // new handler is empty. Clearing afterwards would lose those actions.
    const QList<PttServiceAction> actions = _pending;
    _pending.clear();
    // The controller and the actions are parameters, not captures: a coroutine keeps its
    // parameters in its frame, while captures would die with the temporary lambda. The controller
    // must outlive this run.
    startDetached(
        [](PttSessionServiceController *self, QList<PttServiceAction> queued) -> QCoro::Task<> {
            // Each action is awaited before the next, so a queued startTalking finishes before the
            // stopTalking behind it.
            for (PttServiceAction action : queued)
                co_await self->dispatch(action);
        }(this, actions),
        QStringLiteral("ptt_service_actions"));
}

QCoro::Task<> PttSessionServiceController::dispatch(PttServiceAction action)
{
    if (!_handler) {
        _pending.append(action);
        co_return;
    }
    // The local copy keeps the callable alive if setActionHandler replaces the member while this
    // call is suspended.
    ActionHandler handler = _handler;
    co_await handler(action);
}

} // namespace zelmor
