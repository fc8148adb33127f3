/*
 * Turns a server selector into a verified server summary. The selector becomes a manifest URL, the
 * document is fetched as raw bytes, parsed strictly, and passed with the root keys to the
 * verifier, whose result fills the model. Fetch and parse failures leave as
 * CustomerBootstrapTrustException codes, so callers need not know HTTP or JSON errors.
 */
#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"

#include "core/config/app_endpoint_registry.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"

namespace zelmor {

ServerBootstrapRemoteDataSource::~ServerBootstrapRemoteDataSource() = default;

EndpointProfileBootstrapDataSource::EndpointProfileBootstrapDataSource(
    std::shared_ptr<const CustomerBootstrapTrustVerifier> verifier, RootKeySource rootKeys)
    : _verifier(std::move(verifier))
    , _rootKeys(std::move(rootKeys))
{ }

namespace {

// The three timeouts share one code, while a bad HTTP response gets the same code as an unreadable
// document.
QString codeForFetchError(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("bootstrap_manifest_timeout");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("bootstrap_manifest_untrusted");
    case HttpErrorKind::badResponse:
        return QStringLiteral("bootstrap_not_a_zelmor_server");
    case HttpErrorKind::cancel:
    case HttpErrorKind::connectionError:
    case HttpErrorKind::unknown:
        return QStringLiteral("bootstrap_manifest_unavailable");
    }
    // Reached only for a value outside the listed kinds. Leaving out a default label lets the
    // compiler warn when a new kind is not handled.
    return QStringLiteral("bootstrap_manifest_unavailable");
}

} // namespace

QCoro::Task<ServerBootstrapModel> EndpointProfileBootstrapDataSource::validateServer(QString selector)
{
    // Refused before a URL is built or a request is sent.
    if (AppEndpointRegistry::isLocalMockSelector(selector))
        throw CustomerBootstrapTrustException(QStringLiteral("local_mock_requires_mock_backend_flag"));
    const QUrl url = AppEndpointRegistry::publicBootstrapManifestUriFor(selector);
    // Keeps scheme, host and port as the client's base; the path is passed separately to get().
    const QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();

    // A one-shot client: no steps, so no token is attached and nothing is retried.
    auto client = HttpClient::create(CustomerHttpPolicy::baseOptions(origin));
    HttpOptions options;
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    options.responseType = HttpResponseType::bytes;
    // Filled inside the try block and read after it. Once the fetchFailure check has passed, the
    // response is present and can be dereferenced.
    std::optional<HttpResponse> response;
    std::optional<QString> fetchFailure;
    try {
        response = co_await client->get(url.path(QUrl::FullyEncoded), {}, options);
    } catch (const HttpRequestError &error) {
        fetchFailure = codeForFetchError(error.kind());
    }
    if (fetchFailure)
        throw CustomerBootstrapTrustException(*fetchFailure);

    // One strict parse serves both the signature check and the reading, and refuses repeated
    // member names, so the signed text and the read document cannot differ.
    JsonValue document;
    try {
        document = parseStrictJson(response->body);
    } catch (const FormatError &) {
        throw CustomerBootstrapTrustException(QStringLiteral("bootstrap_not_a_zelmor_server"));
    }
    // Valid JSON that is not an object, such as an array or a bare number, ends with the same code
    // as text that does not parse.
    if (!document.isObject())
        throw CustomerBootstrapTrustException(QStringLiteral("bootstrap_not_a_zelmor_server"));

    // Asked for on each validation instead of kept from construction, so a source whose keys
    // change is followed. An empty list stops here, before the verifier runs.
    const auto rootKeys = _rootKeys();
    if (rootKeys.isEmpty())
        throw CustomerBootstrapTrustException(QStringLiteral("missing_admin_root_key"));

    // The verifier gets the host that was actually asked, not one read from the document.
    // Exceptions it throws reach the caller unchanged.
    const auto result = co_await _verifier->verify(document, url.host(), rootKeys);
    co_return ServerBootstrapModel(
        true, result.customerDisplayName, result.apiBaseUrl, result.rtcSignalingUrl, result.expiresAt, result.allowedDomains);
}

} // namespace zelmor
