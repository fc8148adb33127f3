#pragma once

#include "core/auth/session_renewal.h"
#include "core/network/http_client.h"

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// Pins every request of the update client to the trusted customer server, adds the panel code
// and the session token, and answers a 401 with one shared renewal and one re-send.
class AuthInterceptor : public HttpInterceptor
{
public:
    // Builds the client that re-sends a request after a renewal: the request's base and only an
    // auth step that does not renew again.
    using ResendClientFactory = std::function<std::shared_ptr<HttpClient>(const QString &baseUrl, std::shared_ptr<HttpInterceptor> auth)>;

    static inline const QString trustRequiredCode = QStringLiteral("trusted_customer_bootstrap_required");
    static inline const QString panelCodeHeader = QStringLiteral("X-Zelmor-Panel-Code");
    // Extra option: the origin of the trusted server a request was signed for.
    static inline const QString signedOriginOption = QStringLiteral("zelmor_signed_origin");

    explicit AuthInterceptor(SharedPrefsStorageService &prefs, bool renewsOnUnauthorized = true);

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override;
    QCoro::Task<HttpErrorStep> onError(HttpRequestError error) override;

    // Same scheme, host and effective port, and a path inside the trusted base's API root
    // ("/api/customer" for a base ending in "/api/customer/v1").
    static bool isWithinTrustedRoot(const QString &requestBase, const QString &trustedBase);
    // Paths whose 401 never starts a renewal.
    static bool isRenewalExempt(const HttpRequestOptions &request);

    void setResendClientFactory(ResendClientFactory factory) { _resendClientFactory = std::move(factory); }
    void setRenewal(std::function<QCoro::Task<SessionRenewalOutcome>()> renew) { _renew = std::move(renew); }

private:
    SharedPrefsStorageService &_prefs;
    bool _renewsOnUnauthorized;
    ResendClientFactory _resendClientFactory;
    std::function<QCoro::Task<SessionRenewalOutcome>()> _renew;
};

} // namespace zelmor
