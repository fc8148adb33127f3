#pragma once

#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Read-only snapshot of the stored server choice that the sign-in page shows.
struct Cli004AuthWorkflowContext
{
    bool trustedBootstrapReady = false;
    QString routeLabel;
    std::optional<QString> diagnosticCode;

    static Cli004AuthWorkflowContext fallback() { return {}; }
    // May throw the preferences service's StateError; callers fall back.
    static Cli004AuthWorkflowContext fromPrefs(const SharedPrefsStorageService &storage);
    static QString displayHost(const QString &baseUrl, const QString &serverId);
};

} // namespace zelmor
