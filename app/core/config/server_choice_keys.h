#pragma once

#include <QString>

namespace zelmor {

// The preferences that hold the chosen customer server: its record, as the server profile store
// writes it and the endpoint registry, the route guard and the sign-in read it, and the stored
// server list.
struct ServerChoiceKeys
{
    static inline const QString activeServerId = QStringLiteral("active_server_id");
    static inline const QString activeBaseUrl = QStringLiteral("active_base_url");
    static inline const QString activeSocketUrl = QStringLiteral("active_socket_url");
    static inline const QString activeBootstrapTrusted = QStringLiteral("active_bootstrap_trusted");
    static inline const QString activeBootstrapTrustExpiresAt = QStringLiteral("active_bootstrap_trust_expires_at");
    static inline const QString activeBootstrapDiagnosticCode = QStringLiteral("active_bootstrap_diagnostic_code");
    // What the user typed to reach the server; kept with the sign-in it was typed for.
    static inline const QString activeCustomerPanelCode = QStringLiteral("active_customer_panel_code");
    static inline const QString activeConnectionCode = QStringLiteral("active_connection_code");
    // The stored server list (a JSON array).
    static inline const QString serverProfiles = QStringLiteral("server_profiles");
    // The branch codes customer servers reported for themselves, a JSON object by host.
    static inline const QString branchForAddress = QStringLiteral("branch_for_address");
};

} // namespace zelmor
