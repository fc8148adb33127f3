#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace zelmor {

class SharedPrefsStorageService;

enum class AppEndpointProfile { panel, staging, localMock };
// "AppEndpointProfile.panel" and so on.
QString appEndpointProfileText(AppEndpointProfile profile);

// One built-in customer server profile.
struct AppEndpointConfig
{
    AppEndpointProfile profile;
    QString name; // selector name: "panel", "staging", "local_mock"
    QString displayName;
    QUrl origin;
    QString apiBaseUrl; // origin + "/api/customer/v1"
    QString rtcSignalingUrl; // websocket origin + "/rtc/signaling"
};

// The built-in endpoint profiles and the tests of customer addresses. Refusals are
// ArgumentErrors whose message the sign-in screens turn into a sentence.
class AppEndpointRegistry
{
public:
    static AppEndpointConfig configFor(const QString &selector);
    static AppEndpointConfig resolveCurrent();
    static bool isLocalMockSelector(const QString &selector);
    static bool isLegacyCustomerDomain(const QString &value);
    static bool isStructurallyAllowedCustomerApiBaseUrl(const QString &url, bool allowLoopback);
    static bool isStructurallyAllowedRtcSignalingUrl(const QString &url, bool allowLoopback);
    static QUrl publicCustomerOriginFor(const QString &selector);
    static QUrl publicBootstrapManifestUriFor(const QString &selector);
    static QUrl publicCustomerConfigUriFor(const QString &selector);

    // The production and staging host names and the legacy domain, from the build settings.
    static QString productionHost();
    static QString stagingHost();
    static QString legacyDomain();
};

// Which API base and signalling URL are in force, read afresh from the stored server choice
// on every call.
class ActiveCustomerEndpoint
{
public:
    static QString customerApiBaseUrl(const SharedPrefsStorageService &prefs);
    static std::optional<QString> trustedCustomerApiBaseUrl(const SharedPrefsStorageService &prefs);
    static std::optional<QString> trustedRtcSignalingUrl(const SharedPrefsStorageService &prefs);
    // The stored active server was verified, its trust has not lapsed and both its addresses
    // still have an allowed shape.
    static bool hasTrustedActiveBootstrap(const SharedPrefsStorageService &prefs);
};

// Splits an address typed on the server setup page into (branch code, host).
class ServerAddress
{
public:
    static std::pair<QString, QString> split(const QString &address);
};

} // namespace zelmor
