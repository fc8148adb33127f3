#pragma once

#include "core/storage_services/attached_prefs.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Actions from the session service's notice, in index order.
enum class PttServiceAction { openTalkScreen, leaveChannel, startTalking, stopTalking, openSos };

struct PttServiceSessionSnapshot
{
    bool running = false;
    bool rebuildNotice = false;
    std::optional<QString> channelName;
    std::optional<QString> statusLine;
    bool leaveRequested = false;
    bool operator==(const PttServiceSessionSnapshot &) const = default;
};

// The client's side of the platform's PTT session service. A desktop keeps the session in the
// foreground only: no service is ever started, so this keeps the session's state in memory and
// answers false where a phone would start the service.
class PttSessionServiceController
{
public:
    using ActionHandler = std::function<QCoro::Task<>(PttServiceAction)>;

    explicit PttSessionServiceController(SharedPrefsStorageService &prefs);
    // The process-wide controller; it reads the store the composition root attaches.
    static PttSessionServiceController &instance();
    // Reads `prefs` from now on and keeps it alive; reading the stored session without a store
    // is a StateError.
    void attachStore(std::shared_ptr<SharedPrefsStorageService> prefs);

    // Keeps the channel name (the previous one when none is given) and the status line and
    // marks the session running. Completes with false: no platform service is started.
    QCoro::Task<bool> startSession(std::optional<QString> channelName, QString statusLine);
    QCoro::Task<> stopSession();
    void updateStatus(const QString &statusLine, const std::optional<QString> &channelName = std::nullopt);
    // Nothing to refresh without a platform notice.
    void refreshHotkeyConfiguration();
    // Running when this controller runs or a room is still stored from an earlier run.
    QCoro::Task<PttServiceSessionSnapshot> activeSessionSnapshot();
    QCoro::Task<bool> restoreActiveSession();
    // Always false: no service can ask the app to leave while it was away.
    QCoro::Task<bool> consumePendingLeaveRequest();

    QCoro::Task<> initializeActionBridge(ActionHandler onAction = {});
    // Keeps the handler and hands it the actions that arrived before it, in arrival order.
    void setActionHandler(ActionHandler handler);
    // An action from the platform service's notice (none arrive on a desktop).
    QCoro::Task<> dispatch(PttServiceAction action);

    [[nodiscard]] bool isRunning() const { return _running; }
    [[nodiscard]] bool bridgeReady() const { return _bridgeReady; }
    [[nodiscard]] const std::optional<QString> &channelName() const { return _channelName; }
    [[nodiscard]] const std::optional<QString> &statusLine() const { return _statusLine; }
    [[nodiscard]] const std::optional<QVariantMap> &noticePayload() const { return _noticePayload; }
    [[nodiscard]] int pendingActions() const { return int(_pending.size()); }

private:
    PttSessionServiceController() = default;
    [[nodiscard]] SharedPrefsStorageService &store() const;

    AttachedPrefs _prefs { QStringLiteral("The PTT session service") };
    bool _bridgeReady = false;
    bool _running = false;
    std::optional<QString> _channelName;
    std::optional<QString> _statusLine;
    // A phone's notice content; never built here, since no desktop notice is ever rebuilt.
    std::optional<QVariantMap> _noticePayload;
    ActionHandler _handler;
    QList<PttServiceAction> _pending;
};

} // namespace zelmor
