#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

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

// Everything the root view asks of the process-wide services, in one place. Services that are
// not part of the application yet are left empty and skipped; each part that adds one fills its
// hook in RootServices::production(), keeping the start order of `startOrder`.
struct RootServices
{
    // The five shared state holders, taken once per root view (socket, message, map,
    // participants, channel list).
    std::function<std::vector<std::shared_ptr<QObject>>()> takeStateHolders;
    // The services started when the view starts, in this fixed order.
    std::vector<std::pair<QString, std::function<void()>>> startOrder;

    // First-frame work.
    std::function<void()> warmUpLocalStore;
    std::function<QCoro::Task<>()> initDeferred;
    std::function<QCoro::Task<>()> warmUpAudio;
    std::function<void()> heartbeatOnScreen;
    std::function<void()> heartbeatOffScreen;
    std::function<void(RootPresenceReport)> reportPresence;
    // The deadline (UTC) of a running SOS countdown, if any.
    std::function<std::optional<QDateTime>()> activeSosDeadline;

    // Lifecycle.
    std::function<void()> refreshPermissions;
    std::function<void()> renewSessionIfDueSoon;
    std::function<void()> reachabilityResumed;
    std::function<void()> reachabilityBackgrounded;
    std::function<void()> noteLeaving;
    std::function<void()> stopTelemetry;

    // Setup links.
    std::function<std::optional<ImportedProfileLink>(const QString &link)> parseImport;

    // The background talk service's requests to the socket state holder: "StartRecord" or
    // "StopRecord" with an input source ("service", "notification"), or "Leave".
    std::function<void(const QString &event, const QString &inputSource)> sendToSocket;

    // Navigation by route name, with query parameters.
    std::function<void(const QString &route, const QVariantMap &query)> go;
    // Non-fatal reports of unexpected errors, with a source tag.
    std::function<void(std::exception_ptr error, const QString &source)> captureError;

    // The wiring of this build.
    static RootServices production();
};

} // namespace zelmor
