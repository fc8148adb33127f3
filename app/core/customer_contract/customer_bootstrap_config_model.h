#pragma once

#include "core/customer_contract/customer_trusted_hosts.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace zelmor {

// How the client reports telemetry to its customer server.
struct CustomerTelemetryPolicyModel
{
    bool enabled = false;
    QString endpointPath;
    qint64 sampleIntervalSeconds = 0;
    qint64 maxOfflineItems = 0;

    static CustomerTelemetryPolicyModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const CustomerTelemetryPolicyModel &) const = default;
};

// Where and how the client may fetch TURN relay credentials.
struct CustomerTurnCredentialHintsModel
{
    QString credentialEndpointPath;
    bool preload = false;
    qint64 ttlHintSeconds = 0;

    static CustomerTurnCredentialHintsModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const CustomerTurnCredentialHintsModel &) const = default;
};

// The customer server's runtime configuration ("/config"). Also cached as toJson() and read
// again with fromJson(), so the written form must read back to an equal model.
class CustomerBootstrapConfigModel
{
public:
    static inline const QString supportedApiVersion = QStringLiteral("customer-c0-v1");

    // Throws FormatError for a bad answer, and ArgumentError when "rtc_signaling_url" is not a
    // signalling address on one of `trusted`'s hosts.
    static CustomerBootstrapConfigModel fromJson(const QVariantMap &json, const CustomerTrustedHosts &trusted);
    // Reads the cached copy (toJson() of an answer fromJson() accepted); throws FormatError only,
    // and needs no trusted server.
    static CustomerBootstrapConfigModel fromCache(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;

    [[nodiscard]] const QString &apiVersion() const { return _apiVersion; }
    [[nodiscard]] const QString &rtcSignalingUrl() const { return _rtcSignalingUrl; }
    [[nodiscard]] const CustomerTelemetryPolicyModel &telemetryPolicy() const { return _telemetryPolicy; }
    [[nodiscard]] const QMap<QString, bool> &featureFlags() const { return _featureFlags; }
    [[nodiscard]] const QMap<QString, QString> &reportEndpoints() const { return _reportEndpoints; }
    [[nodiscard]] qint64 channelSyncIntervalSeconds() const { return _channelSyncIntervalSeconds; }
    [[nodiscard]] const CustomerTurnCredentialHintsModel &turnCredentialHints() const { return _turnCredentialHints; }

    bool operator==(const CustomerBootstrapConfigModel &) const = default;

private:
    static CustomerBootstrapConfigModel read(const QVariantMap &json, const CustomerTrustedHosts *trusted);

    QString _apiVersion;
    QString _rtcSignalingUrl;
    CustomerTelemetryPolicyModel _telemetryPolicy;
    QMap<QString, bool> _featureFlags;
    QMap<QString, QString> _reportEndpoints;
    qint64 _channelSyncIntervalSeconds = 0;
    CustomerTurnCredentialHintsModel _turnCredentialHints;
};

} // namespace zelmor
