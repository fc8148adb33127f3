/*
 * Turns what a user typed or what the preferences hold into customer server addresses. A selector
 * is first matched by exact spelling against the built-in profiles, and publicCustomerOriginFor
 * then also accepts a customer domain outside them. Stored addresses take another path: the trust
 * flag, the expiry and the shape of both URLs must pass before a stored URL is handed out as
 * trusted, and customerApiBaseUrl otherwise falls back to a built-in profile. No result is kept
 * between calls, so each call reads the preferences again. ServerAddress::split stands apart and
 * only parses.
 */
#include "core/config/app_endpoint_registry.h"

#include "build_settings.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QStringList>

namespace zelmor {

namespace {

const QString kApiPath = QStringLiteral("/api/customer/v1");
const QString kSignalingPath = QStringLiteral("/rtc/signaling");

// Reports the caller's original text, not the normalised one. The noreturn mark is what lets
// configFor end on this call without a return value.
[[noreturn]] void refuse(const QString &input, const QString &message)
{
    throw ArgumentError(message, input, QStringLiteral("value"));
}

AppEndpointConfig hostedProfile(AppEndpointProfile profile, const QString &name, const QString &displayName, const QString &host)
{
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    const QString originText = origin.toString(QUrl::FullyEncoded);
    return { profile, name, displayName, origin, originText + kApiPath, QStringLiteral("wss://") + host + kSignalingPath };
}

AppEndpointConfig localMockProfile()
{
    return { AppEndpointProfile::localMock, QStringLiteral("local_mock"), QStringLiteral("Zelmor Local Mock Panel"),
        QUrl(QStringLiteral("http://localhost:8080")), QStringLiteral("http://localhost:8080/api/customer/v1"),
        QStringLiteral("ws://localhost:8080/rtc/signaling") };
}

QStringList hostedAliases(const QString &host)
{
    const QString origin = QStringLiteral("https://") + host;
    return { host, origin, origin + QStringLiteral("/api/customer"), origin + kApiPath, QStringLiteral("wss://") + host + kSignalingPath };
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

// Both shape tests: scheme, authority, and a path rule.
bool structurallyAllowed(
    const QString &url, bool allowLoopback, const QString &plainScheme, const QString &secureScheme, bool (*pathAllowed)(const QString &))
{
    // Strict parsing makes malformed text an invalid URL instead of repairing it. The authority
    // test drops text such as https:/api/customer, which has a scheme and a path but names no
    // server.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.authority().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host().toLower();
    if (allowLoopback && scheme == plainScheme && isLoopbackHost(host))
        return pathAllowed(parsed.path());
    // The host is not judged here, so a true result speaks for the shape of the address and not
    // for whose server it is.
    return scheme == secureScheme && pathAllowed(parsed.path());
}

bool apiPathAllowed(const QString &path)
{
    return path.startsWith(QLatin1String("/api/customer"));
}

// An exact match: a trailing slash or a deeper path is refused, unlike the API test, which checks
// only how the path begins.
bool signalingPathAllowed(const QString &path)
{
    return path == kSignalingPath;
}

// Works on its own copy and keeps scheme, host and port. The null strings remove query and
// fragment altogether, so no bare ? or # is left behind.
QUrl withPath(QUrl origin, const QString &path)
{
    origin.setPath(path);
    origin.setQuery(QString());
    origin.setFragment(QString());
    return origin;
}

QString withoutOneTrailingSlash(QString value)
{
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

std::optional<QString> trustedStored(
    const SharedPrefsStorageService &prefs, const QString &key, const QString &localMockValue, bool (*shapeTest)(const QString &, bool))
{
    if (AppEndpointRegistry::resolveCurrent().profile == AppEndpointProfile::localMock)
        return localMockValue;
    // This checks the API base and the socket URL together, so a bad or missing socket URL also
    // withholds a good API base, and the reverse.
    if (!ActiveCustomerEndpoint::hasTrustedActiveBootstrap(prefs))
        return std::nullopt;
    const auto stored = prefs.getStringValue(key);
    if (!stored || !shapeTest(*stored, true))
        return std::nullopt;
    // The shape test judged the trimmed text, so the trimmed text is what must be returned.
    return withoutOneTrailingSlash(stored->trimmed());
}

} // namespace

QString appEndpointProfileText(AppEndpointProfile profile)
{
    switch (profile) {
    case AppEndpointProfile::panel:
        return QStringLiteral("AppEndpointProfile.panel");
    case AppEndpointProfile::staging:
        return QStringLiteral("AppEndpointProfile.staging");
    case AppEndpointProfile::localMock:
        return QStringLiteral("AppEndpointProfile.localMock");
    }
    // Reached only by a value outside the enum. With no default label, a compiler can warn when a
    // new profile lacks its case.
    return {};
}

// Trimmed and in lower case because configFor compares its aliases with a selector normalised the
// same way; a capital left in the build setting would never match.
QString AppEndpointRegistry::productionHost()
{
    return QString::fromUtf8(build::productionPanelHost).trimmed().toLower();
}

QString AppEndpointRegistry::stagingHost()
{
    return QString::fromUtf8(build::stagingPanelHost).trimmed().toLower();
}

QString AppEndpointRegistry::legacyDomain()
{
    return QString::fromUtf8(build::legacyCustomerDomain).trimmed().toLower();
}

AppEndpointConfig AppEndpointRegistry::configFor(const QString &selector)
{
    QString normalised = selector.trimmed().toLower();
    // Tested before the aliases, so a legacy domain is refused even if it is also configured as a
    // hosted name.
    if (isLegacyCustomerDomain(normalised))
        refuse(selector, QStringLiteral("Legacy customer domains are not allowed."));
    if (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);

    const QStringList panelAliases
        = QStringList { QStringLiteral("panel"), QStringLiteral("production"), QStringLiteral("prod") } + hostedAliases(productionHost());
    if (panelAliases.contains(normalised))
        return hostedProfile(AppEndpointProfile::panel, QStringLiteral("panel"), QStringLiteral("Zelmor Panel"), productionHost());

    const QStringList stagingAliases = QStringList { QStringLiteral("staging"), QStringLiteral("stage") } + hostedAliases(stagingHost());
    if (stagingAliases.contains(normalised))
        return hostedProfile(AppEndpointProfile::staging, QStringLiteral("staging"), QStringLiteral("Zelmor Staging Panel"), stagingHost());

    static const QStringList mockAliases = { QStringLiteral("local_mock"), QStringLiteral("local-mock"), QStringLiteral("mock"),
        QStringLiteral("local"), QStringLiteral("localhost"), QStringLiteral("localhost:8080"), QStringLiteral("127.0.0.1"),
        QStringLiteral("127.0.0.1:8080"), QStringLiteral("http://localhost:8080"), QStringLiteral("http://localhost:8080/api/customer"),
        QStringLiteral("http://localhost:8080/api/customer/v1"), QStringLiteral("http://127.0.0.1:8080"),
        QStringLiteral("http://127.0.0.1:8080/api/customer"), QStringLiteral("http://127.0.0.1:8080/api/customer/v1"),
        QStringLiteral("ws://localhost:8080/rtc/signaling"), QStringLiteral("ws://127.0.0.1:8080/rtc/signaling") };
    if (mockAliases.contains(normalised))
        return localMockProfile();

    refuse(selector, QStringLiteral("Unsupported Zelmor endpoint profile."));
}

AppEndpointConfig AppEndpointRegistry::resolveCurrent()
{
    return configFor(QStringLiteral("panel"));
}

bool AppEndpointRegistry::isLocalMockSelector(const QString &selector)
{
    try {
        return configFor(selector).profile == AppEndpointProfile::localMock;
    } catch (const ArgumentError &) {
        return false;
    }
}

// Takes a bare host or a full URL. An empty legacy setting, or text without a readable host, gives
// false.
bool AppEndpointRegistry::isLegacyCustomerDomain(const QString &value)
{
    const QString legacy = legacyDomain();
    if (legacy.isEmpty())
        return false;
    QString text = value.trimmed();
    // Without a scheme QUrl would read a bare host name as a path, and host() would be empty.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text);
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty())
        return false;
    // The leading dot limits the match to whole labels: with old.example as the legacy domain,
    // shop.old.example matches and bold.example does not.
    return host == legacy || host.endsWith(QLatin1Char('.') + legacy);
}

bool AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl(const QString &url, bool allowLoopback)
{
    return structurallyAllowed(url, allowLoopback, QStringLiteral("http"), QStringLiteral("https"), apiPathAllowed);
}

bool AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(const QString &url, bool allowLoopback)
{
    return structurallyAllowed(url, allowLoopback, QStringLiteral("ws"), QStringLiteral("wss"), signalingPathAllowed);
}

QUrl AppEndpointRegistry::publicCustomerOriginFor(const QString &selector)
{
    const QString text = selector.trimmed();
    if (text.isEmpty())
        refuse(selector, QStringLiteral("Customer domain is required."));
    try {
        return configFor(text).origin;
    } catch (const ArgumentError &) {
        // Not a built-in profile: a customer domain of its own.
    }
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.authority().isEmpty() || url.host().isEmpty())
        refuse(selector, QStringLiteral("Unsupported customer domain."));
    if (url.scheme().toLower() != QLatin1String("https"))
        refuse(selector, QStringLiteral("Customer domains must use HTTPS."));
    const QString host = url.host().toLower();
    if (isLoopbackHost(host))
        return localMockProfile().origin;
    // configFor refuses a legacy domain too, but its exception was swallowed above, so the test
    // has to be made again here.
    if (isLegacyCustomerDomain(host))
        refuse(selector, QStringLiteral("Legacy customer domains are not allowed."));
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        refuse(selector, QStringLiteral("Enter the customer domain only."));
    // Rebuilt from parts rather than copied, so a user name or trailing slash in the typed address
    // is not carried over.
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    if (url.port() != -1)
        origin.setPort(url.port());
    return origin;
}

QUrl AppEndpointRegistry::publicBootstrapManifestUriFor(const QString &selector)
{
    return withPath(publicCustomerOriginFor(selector), QStringLiteral("/.well-known/zelmor/customer-bootstrap.json"));
}

QUrl AppEndpointRegistry::publicCustomerConfigUriFor(const QString &selector)
{
    return withPath(publicCustomerOriginFor(selector), QStringLiteral("/api/customer/v1/config"));
}

// Falls through three sources: the trusted stored URL, the stored value if it spells a built-in
// profile, then the panel profile. A customer's own domain whose trust has lapsed therefore gives
// way to the panel's address, because configFor has no alias for it.
QString ActiveCustomerEndpoint::customerApiBaseUrl(const SharedPrefsStorageService &prefs)
{
    if (auto trusted = trustedCustomerApiBaseUrl(prefs))
        return *trusted;
    const QString selector = prefs.getStringValue(ServerChoiceKeys::activeBaseUrl).value_or(QString()).trimmed();
    if (!selector.isEmpty()) {
        try {
            return AppEndpointRegistry::configFor(selector).apiBaseUrl;
        } catch (const ArgumentError &) { }
    }
    return AppEndpointRegistry::resolveCurrent().apiBaseUrl;
}

std::optional<QString> ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(const SharedPrefsStorageService &prefs)
{
    return trustedStored(prefs, ServerChoiceKeys::activeBaseUrl, localMockProfile().apiBaseUrl,
        AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl);
}

std::optional<QString> ActiveCustomerEndpoint::trustedRtcSignalingUrl(const SharedPrefsStorageService &prefs)
{
    return trustedStored(prefs, ServerChoiceKeys::activeSocketUrl, localMockProfile().rtcSignalingUrl,
        AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl);
}

// Finds the branch code in the path: shop.example/north and shop.example/join/north both give
// (north, shop.example). Text without a readable host comes back trimmed in the host place, with
// an empty code.
std::pair<QString, QString> ServerAddress::split(const QString &address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return { QString(), trimmed };
    QString host = url.host();
    // 80 and 443 are dropped whatever the scheme, so shop.example:443 gives shop.example, while
    // shop.example:8443 keeps its port.
    if (url.port() != -1 && url.port() != 80 && url.port() != 443)
        host += QLatin1Char(':') + QString::number(url.port());
    QStringList segments;
    // Skips the empty pieces that leading, trailing or doubled slashes leave, so /north/ counts as
    // one segment.
    for (const QString &segment : url.path().split(QLatin1Char('/')))
        if (!segment.trimmed().isEmpty())
            segments << segment;
    // Words not taken as a branch code when they are the only segment: shop.example/login gives an
    // empty code. After join they are not checked.
    static const QStringList reserved
        = { QStringLiteral("panel"), QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("api"), QStringLiteral("login") };
    if (segments.size() == 1 && !reserved.contains(segments.first().toLower()))
        return { segments.first(), host };
    if (segments.size() == 2 && segments.first() == QLatin1String("join"))
        return { segments.at(1), host };
    return { QString(), host };
}

bool ActiveCustomerEndpoint::hasTrustedActiveBootstrap(const SharedPrefsStorageService &prefs)
{
    if (!prefs.getBoolValue(ServerChoiceKeys::activeBootstrapTrusted))
        return false;
    const auto base = prefs.getStringValue(ServerChoiceKeys::activeBaseUrl);
    const auto socket = prefs.getStringValue(ServerChoiceKeys::activeSocketUrl);
    if (!base || !socket)
        return false;
    // A missing or unreadable expiry counts as lapsed. The comparison is strict, so trust ends at
    // the expiry moment itself.
    const auto expiry = parseIsoDateTime(prefs.getStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt));
    if (!expiry || !(Clock::instance().nowUtc() < expiry->toUTC()))
        return false;
    // Loopback is off here, so a stored plain http or ws address never counts as trusted.
    return AppEndpointRegistry::isStructurallyAllowedCustomerApiBaseUrl(*base, false)
        && AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(*socket, false);
}

} // namespace zelmor
