/*
 * Builds a list of bare host names from the stored server settings and answers whether a host or
 * signalling URL belongs to it. Entries and questions are both trimmed and lower-cased, so the
 * comparison is a plain string match; an empty list admits nothing.
 */
#include "core/customer_contract/customer_trusted_hosts.h"

#include "core/config/app_endpoint_registry.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QUrl>

namespace zelmor {

namespace {

QString hostOf(const QString &value)
{
    QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    // Without a scheme, QUrl would not see "example.com:8443" as host and port. With the prefix it
    // yields "example.com"; the scheme itself is discarded.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    return QUrl(text).host().trimmed().toLower();
}

} // namespace

CustomerTrustedHosts::CustomerTrustedHosts(const QStringList &hosts)
{
    for (const QString &entry : hosts) {
        const QString host = hostOf(entry);
        if (!host.isEmpty() && !_hosts.contains(host))
            _hosts << host;
    }
}

CustomerTrustedHosts CustomerTrustedHosts::fromPrefs(const SharedPrefsStorageService &prefs)
{
    QStringList hosts;
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(prefs);
    const auto signaling = ActiveCustomerEndpoint::trustedRtcSignalingUrl(prefs);
    if (base)
        hosts << *base;
    if (signaling)
        hosts << *signaling;
    // The local mock profile has no bootstrap document; only its own addresses are trusted.
    if (ActiveCustomerEndpoint::hasTrustedActiveBootstrap(prefs)
        && AppEndpointRegistry::resolveCurrent().profile != AppEndpointProfile::localMock)
        hosts << prefs.getStringListValue(allowedDomainsKey);
    return CustomerTrustedHosts(hosts);
}

bool CustomerTrustedHosts::admitsHost(const QString &host) const
{
    // Only the whole name matches: "example.com" in the list does not admit "a.example.com", nor
    // "example.com:443", since no port is removed here.
    const QString normal = host.trimmed().toLower();
    return !normal.isEmpty() && _hosts.contains(normal);
}

bool CustomerTrustedHosts::admitsSignalingUrl(const QString &url) const
{
    if (!AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(url, true))
        return false;
    return admitsHost(QUrl(url.trimmed()).host());
}

} // namespace zelmor
