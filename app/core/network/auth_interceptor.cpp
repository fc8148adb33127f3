/*
 * Ties requests to the trusted customer server and recovers from an ended session. On the way out
 * a request is refused without such a server, otherwise marked with the server's origin and, if it
 * really goes there, given the panel code and token. A 401 from that server starts a renewal and
 * one re-send through a new client whose own interceptor does not renew. The origin mark travels
 * with the copied request, so the re-send is checked against whichever server is trusted by then.
 */
#include "core/network/auth_interceptor.h"

#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/auth/session_keeper.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QRegularExpression>

namespace zelmor {

namespace {

int effectivePort(const QUrl &url)
{
    // Fills in the default port, so https without a port and https with port 443 give the same
    // origin string. Schemes other than https and wss count as 80.
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80);
}

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(effectivePort(url));
}

QString normalisedPath(const QString &path)
{
    QString p = path.trimmed();
    // "/api//" becomes "/api"; an empty path and "/" both become "/".
    while (p.endsWith(u'/'))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

std::shared_ptr<HttpClient> defaultResendClient(const QString &baseUrl, std::shared_ptr<HttpInterceptor> auth)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    auto client = HttpClient::create(options);
    client->addInterceptor(std::move(auth));
    return client;
}

} // namespace

AuthInterceptor::AuthInterceptor(SharedPrefsStorageService &prefs, bool renewsOnUnauthorized)
    : _prefs(prefs)
    , _renewsOnUnauthorized(renewsOnUnauthorized)
    , _resendClientFactory(&defaultResendClient)
    , _renew(&SessionRenewal::renew)
{ }

bool AuthInterceptor::isWithinTrustedRoot(const QString &requestBase, const QString &trustedBase)
{
    const QUrl r(requestBase.trimmed(), QUrl::StrictMode);
    const QUrl t(trustedBase.trimmed(), QUrl::StrictMode);
    if (!r.isValid() || !t.isValid() || r.isRelative() || t.isRelative())
        return false;
    if (!sameOrigin(r, t))
        return false;
    static const QRegularExpression version(QStringLiteral("/v[0-9]+$"));
    // The version is cut from the trusted path so that other versions of the same API stay inside:
    // "/api/v1" gives the root "/api", which also covers "/api/v2". A bare "/v1" leaves nothing,
    // becomes "/" and admits each path of the origin.
    QString root = normalisedPath(t.path());
    root.remove(version);
    if (root.isEmpty())
        root = QStringLiteral("/");
    const QString path = normalisedPath(r.path());
    if (root == QLatin1String("/"))
        return true;
    // The added slash keeps neighbours out: with the root "/api", "/api/x" is inside and "/apix"
    // is not.
    return path == root || path.startsWith(root + u'/');
}

bool AuthInterceptor::isRenewalExempt(const HttpRequestOptions &request)
{
    // A 401 from these paths is about the sign-in or the renewal itself, and renewing again would
    // not help. Both the resolved and the given path are searched; the space keeps the end of one
    // and the start of the other from forming a match.
    const QString path = request.uri().path() + u' ' + request.path;
    return path.contains(QLatin1String("/auth/login")) || path.contains(QLatin1String("/auth/guest"))
        || path.contains(QLatin1String("/session/refresh"));
}

QCoro::Task<HttpRequestStep> AuthInterceptor::onRequest(HttpRequestOptions request)
{
    const auto trusted = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    if (!trusted) {
        HttpRequestError refusal(
            HttpErrorKind::unknown, request, QStringLiteral("A trusted customer server is required."), std::nullopt, trustRequiredCode);
        co_return HttpRequestStep::reject(std::move(refusal));
    }
    // A request that was signed for one server (a retry after a wait, a re-send after a
    // renewal) never goes to another one the user switched to meanwhile.
    const QString trustedOrigin = originOf(QUrl(*trusted));
    // Empty on the first pass; filled when a marked request comes through again.
    const QString signedFor = request.extra.value(signedOriginOption).toString();
    if (!signedFor.isEmpty() && signedFor != trustedOrigin) {
        HttpRequestError refusal(
            HttpErrorKind::unknown, request, QStringLiteral("The trusted customer server changed."), std::nullopt, trustRequiredCode);
        co_return HttpRequestStep::reject(std::move(refusal));
    }
    // A base already inside the trusted root is kept, so a client set to another API version keeps
    // it.
    if (!isWithinTrustedRoot(request.baseUrl, *trusted))
        request.baseUrl = *trusted;
    // Marked before the origin test below, so requests that leave without credentials carry the
    // mark too.
    request.extra.insert(signedOriginOption, trustedOrigin);

    // The panel code and the session token go only to the trusted server itself: a request whose
    // path names another origin must not carry them there.
    if (!sameOrigin(request.uri(), QUrl(*trusted)))
        co_return HttpRequestStep::next(std::move(request));

    const QString panelCode = _prefs.getStringValue(ServerChoiceKeys::activeCustomerPanelCode).value_or(QString()).trimmed();
    if (!panelCode.isEmpty())
        request.headers.set(panelCodeHeader, panelCode);

    // An Authorization header set by the caller wins. A blank one is replaced by the stored token,
    // or removed when there is none.
    if (request.headers.value(QStringLiteral("Authorization")).trimmed().isEmpty()) {
        const auto token = co_await _prefs.getSecureStringValue(SessionKeys::apiToken);
        if (token && !token->trimmed().isEmpty())
            request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token->trimmed());
        else
            request.headers.remove(QStringLiteral("Authorization"));
    }
    co_return HttpRequestStep::next(std::move(request));
}

QCoro::Task<HttpErrorStep> AuthInterceptor::onError(HttpRequestError error)
{
    // Logins and the renewal call itself are passed on untouched, as are interceptors made without
    // renewal.
    if (!_renewsOnUnauthorized || error.statusCode() != 401 || isRenewalExempt(error.request()))
        co_return HttpErrorStep::next(std::move(error));
    // Only the trusted server's own 401 says the session ended: another origin's answer must
    // neither start a renewal nor sign the user out.
    const auto trusted = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    if (!trusted || !sameOrigin(error.request().uri(), QUrl(*trusted)))
        co_return HttpErrorStep::next(std::move(error));

    const SessionRenewalOutcome outcome = co_await _renew();
    if (outcome == SessionRenewalOutcome::renewed) {
        HttpRequestOptions again = error.request();
        const auto token = co_await _prefs.getSecureStringValue(SessionKeys::apiToken);
        if (token && !token->isEmpty()) {
            // The old token has to be overwritten here, because onRequest keeps an Authorization
            // header that is already filled.
            again.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token->trimmed());
            if (again.data.typeId() == QMetaType::QVariantMap) {
                QVariantMap body = again.data.toMap();
                // Some requests also carry the token in the body; it is swapped only where the key
                // already exists.
                if (body.contains(QStringLiteral("session_token"))) {
                    body.insert(QStringLiteral("session_token"), *token);
                    again.data = body;
                }
            }
        }
        // With renewal off, a second 401 comes back as a plain error instead of starting another
        // round.
        auto resendAuth = std::make_shared<AuthInterceptor>(_prefs, false);
        auto client = _resendClientFactory(again.baseUrl, resendAuth);
        std::optional<HttpResponse> response;
        // If the re-send throws, the response stays empty and the caller receives the first 401,
        // not the newer error.
        try {
            response = co_await client->fetch(again);
        } catch (...) { }
        if (response)
            co_return HttpErrorStep::resolve(std::move(*response));
    }
    // An unreachable server proves nothing about the session, so the stored sign-in is left alone.
    if (outcome != SessionRenewalOutcome::unreachable) {
        // With a refresh session on record, another renewal is started without waiting for it.
        // Otherwise the sign-in is cleared, secure keys included, before the error reaches the
        // caller.
        if (_prefs.getBoolValue(SessionKeys::apiRefreshSessionPresent))
            startDetached(SessionKeeper::instance().renewSoon(), QStringLiteral("auth_interceptor"));
        else
            co_await BootstrapRouteGuard::clearStaleSignIn(_prefs);
    }
    co_return HttpErrorStep::next(std::move(error));
}

} // namespace zelmor
