#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

// A presence report as the root view fills it.
struct RootPresenceReport
{
    QDateTime capturedAtUtc;
    // "available", "away", "background" or "offline".
    QString availability;
    // "resumed", "inactive", "hidden", "paused" or "detached".
    QString appLifecycle;
    bool foreground = false;
    QString platformClass;
    // "offline" when the availability is offline, else "online".
    QString networkQuality;
    QString reasonCode;
    bool bypassCadence = false;
};

// A setup link the import parser accepted.
struct ImportedProfileLink
{
    QString selector;
    QString source;
};

// One entry of the root view's start list: a name for error reports and the start itself.
struct RootStartStep
{
    QString name;
    std::function<void()> start;
};

// What the root view asks of the process-wide services. The program uses ProductionRootServices;
// tests give their own.
class RootServices
{
public:
    virtual ~RootServices();

    // The five shared state holders, taken once per root view (socket, message, map,
    // participants, channel list).
    virtual std::vector<std::shared_ptr<QObject>> takeStateHolders() = 0;
    // The services started when the view starts, in their fixed order. `onServiceAction` is the
    // view's handler of the background talk service's actions, by position.
    virtual std::vector<RootStartStep> startOrder(std::function<void(int position)> onServiceAction) = 0;

    // First-frame work.
    virtual void warmUpLocalStore() = 0;
    virtual QCoro::Task<> initDeferred() = 0;
    virtual QCoro::Task<> warmUpAudio() = 0;
    virtual void heartbeatOnScreen() = 0;
    virtual void heartbeatOffScreen() = 0;
    // Completes once the report was sent, queued or dropped.
    virtual QCoro::Task<> reportPresence(RootPresenceReport report) = 0;
    // The deadline (UTC) of a running SOS countdown, if any.
    virtual std::optional<QDateTime> activeSosDeadline() = 0;
    // Forgets the stored countdown (one left behind too long ago).
    virtual void discardSosCountdown() = 0;

    // Lifecycle.
    // Whether one of the program's windows can be seen (shown, not minimised): an unfocused
    // window the user can see still counts as on screen.
    [[nodiscard]] virtual bool windowSeen() const = 0;
    virtual void refreshPermissions() = 0;
    virtual void renewSessionIfDueSoon() = 0;
    virtual void reachabilityResumed() = 0;
    virtual void reachabilityBackgrounded() = 0;
    virtual void noteLeaving() = 0;
    // Ends the application's event loop (after the leaving steps had their time).
    virtual void quitNow() = 0;
    // Stops what is being read aloud; completes once the speech engine let go of it.
    virtual QCoro::Task<> quietSpeech() = 0;
    virtual void stopTelemetry() = 0;

    // Setup links.
    virtual std::optional<ImportedProfileLink> parseImport(const QString &link) = 0;

    // The background talk service's requests to the socket state holder: "StartRecord" or
    // "StopRecord" with an input source ("service", "notification"), or "Leave".
    virtual void sendToSocket(const QString &event, const QString &inputSource) = 0;

    // Navigation by route name, with query parameters.
    virtual void go(const QString &route, const QVariantMap &query) = 0;
    // Non-fatal reports of unexpected errors, with a source tag.
    virtual void captureError(std::exception_ptr error, const QString &source) = 0;
};

// The services of this build, from the service locator and the process-wide instances.
// Services that other areas have not added yet have no step here; each adds its own in place.
class ProductionRootServices final : public RootServices
{
public:
    ProductionRootServices();

    std::vector<std::shared_ptr<QObject>> takeStateHolders() override;
    std::vector<RootStartStep> startOrder(std::function<void(int position)> onServiceAction) override;
    void warmUpLocalStore() override;
    QCoro::Task<> initDeferred() override;
    QCoro::Task<> warmUpAudio() override;
    void heartbeatOnScreen() override;
    [[nodiscard]] bool windowSeen() const override;
    void heartbeatOffScreen() override;
    QCoro::Task<> reportPresence(RootPresenceReport report) override;
    void quitNow() override;
    QCoro::Task<> quietSpeech() override;
    std::optional<QDateTime> activeSosDeadline() override;
    void discardSosCountdown() override;
    void refreshPermissions() override;
    void renewSessionIfDueSoon() override;
    void reachabilityResumed() override;
    void reachabilityBackgrounded() override;
    void noteLeaving() override;
    void stopTelemetry() override;
    std::optional<ImportedProfileLink> parseImport(const QString &link) override;
    void sendToSocket(const QString &event, const QString &inputSource) override;
    void go(const QString &route, const QVariantMap &query) override;
    void captureError(std::exception_ptr error, const QString &source) override;
};

} // namespace zelmor
