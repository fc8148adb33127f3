/*
 * Reads the stored server choice into a snapshot and shortens the stored address to the host the
 * sign-in page shows.
 */
#include "features/cli_004/presentation/cli_004_auth_workflow_context.h"

#include "core/config/server_choice_keys.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QUrl>

namespace zelmor {

namespace {
const QString kNotSelected = QStringLiteral("Trusted route not selected");
}

QString Cli004AuthWorkflowContext::displayHost(const QString &baseUrl, const QString &serverId)
{
    if (baseUrl.isEmpty())
        return serverId.isEmpty() ? kNotSelected : serverId;
    const QUrl url(baseUrl);
    const QString host = url.host().trimmed().toLower();
    if (url.isValid() && !host.isEmpty()) {
        // A loopback host counts as no choice, even when a server id is stored.
        if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
            return kNotSelected;
        return url.host().trimmed();
    }
    // Text without a scheme, such as "myserver", parses as a path with no host; the server id is
    // shown then, or the text itself if there is no id.
    return serverId.isEmpty() ? baseUrl : serverId;
}

Cli004AuthWorkflowContext Cli004AuthWorkflowContext::fromPrefs(const SharedPrefsStorageService &storage)
{
    Cli004AuthWorkflowContext context;
    context.trustedBootstrapReady = BootstrapRouteGuard::hasTrustedActiveBootstrap(storage);
    context.routeLabel = displayHost(storage.getStringValue(ServerChoiceKeys::activeBaseUrl).value_or(QString()).trimmed(),
        storage.getStringValue(ServerChoiceKeys::activeServerId).value_or(QString()).trimmed());
    // An absent code leaves the optional unset, while a stored blank one becomes a set, empty
    // string.
    const auto diagnostic = storage.getStringValue(ServerChoiceKeys::activeBootstrapDiagnosticCode);
    if (diagnostic)
        context.diagnosticCode = diagnostic->trimmed();
    return context;
}

} // namespace zelmor
