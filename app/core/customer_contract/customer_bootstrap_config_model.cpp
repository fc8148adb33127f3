/*
 * Reads a server's start-up configuration from a JSON map into typed models and writes it back.
 * Both public readers go through read(), and differ only in how the signalling address is judged:
 * against the trusted hosts for a fresh answer, by shape alone for a cached one. A refused value
 * throws, and since each model is filled in a local variable, the caller never receives a
 * half-filled one. toJson uses the key names that read() looks up, so its map can go back through
 * fromCache.
 */
#include "core/customer_contract/customer_bootstrap_config_model.h"

#include "core/config/app_endpoint_registry.h"
#include "core/customer_contract/customer_contract_readers.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

using namespace contract;

namespace {

// Both bounds are allowed, and a value outside them throws rather than being clamped: with 5 to
// 86400, 5 passes and 4 gives "sample_interval_seconds must be between 5 and 86400."
void requireRange(qint64 value, qint64 low, qint64 high, const QString &key)
{
    if (value < low || value > high)
        throw FormatError(key + QStringLiteral(" must be between ") + QString::number(low) + QStringLiteral(" and ") + QString::number(high)
            + QLatin1Char('.'));
}

} // namespace

CustomerTelemetryPolicyModel CustomerTelemetryPolicyModel::fromJson(const QVariantMap &json)
{
    CustomerTelemetryPolicyModel model;
    model.sampleIntervalSeconds = requiredInt(json, QStringLiteral("sample_interval_seconds"));
    model.maxOfflineItems = requiredInt(json, QStringLiteral("max_offline_items"));
    requireRange(model.sampleIntervalSeconds, 5, 86400, QStringLiteral("sample_interval_seconds"));
    // Zero is a valid limit here, while the interval above must be at least 5 seconds.
    requireRange(model.maxOfflineItems, 0, 1000, QStringLiteral("max_offline_items"));
    model.enabled = isTrue(json.value(QStringLiteral("enabled")));
    model.endpointPath = relativeEndpointPath(requiredString(json, QStringLiteral("endpoint_path")));
    return model;
}

QVariantMap CustomerTelemetryPolicyModel::toJson() const
{
    return { { QStringLiteral("enabled"), enabled }, { QStringLiteral("endpoint_path"), endpointPath },
        { QStringLiteral("sample_interval_seconds"), sampleIntervalSeconds }, { QStringLiteral("max_offline_items"), maxOfflineItems } };
}

CustomerTurnCredentialHintsModel CustomerTurnCredentialHintsModel::fromJson(const QVariantMap &json)
{
    CustomerTurnCredentialHintsModel model;
    model.ttlHintSeconds = requiredInt(json, QStringLiteral("ttl_hint_seconds"));
    requireRange(model.ttlHintSeconds, 30, 3600, QStringLiteral("ttl_hint_seconds"));
    model.credentialEndpointPath = relativeEndpointPath(requiredString(json, QStringLiteral("credential_endpoint_path")));
    model.preload = isTrue(json.value(QStringLiteral("preload")));
    return model;
}

QVariantMap CustomerTurnCredentialHintsModel::toJson() const
{
    return { { QStringLiteral("credential_endpoint_path"), credentialEndpointPath }, { QStringLiteral("preload"), preload },
        { QStringLiteral("ttl_hint_seconds"), ttlHintSeconds } };
}

// Passes the address of a reference, so read() never sees null on this path and the trusted-host
// test always runs.
CustomerBootstrapConfigModel CustomerBootstrapConfigModel::fromJson(const QVariantMap &json, const CustomerTrustedHosts &trusted)
{
    return read(json, &trusted);
}

// Null selects the shape test. Use this only for a copy that fromJson accepted before, since here
// a wss address with the right path passes on any host.
CustomerBootstrapConfigModel CustomerBootstrapConfigModel::fromCache(const QVariantMap &json)
{
    return read(json, nullptr);
}

// Throws ArgumentError for an untrusted signalling address and FormatError for a wrong version,
// shape or range, so callers must expect both.
CustomerBootstrapConfigModel CustomerBootstrapConfigModel::read(const QVariantMap &json, const CustomerTrustedHosts *trusted)
{
    CustomerBootstrapConfigModel model;
    const QString apiVersion = requiredString(json, QStringLiteral("api_version"));
    // An exact comparison, made first, so a map of another version is refused before its other
    // fields are read.
    if (apiVersion != supportedApiVersion)
        throw FormatError(QStringLiteral("Unsupported bootstrap api_version: ") + apiVersion);
    model._apiVersion = supportedApiVersion;

    // Only a signalling address on the verified server's own domains: any other host would
    // receive the client's admission tokens and voice.
    const QString signaling = requiredString(json, QStringLiteral("rtc_signaling_url"));
    if (trusted && !trusted->admitsSignalingUrl(signaling))
        throw ArgumentError(QStringLiteral("rtc_signaling_url is not trusted."), signaling, QStringLiteral("value"));
    // The cached copy was checked against the trusted hosts when it was fetched; its reader only
    // needs the shape, and must not depend on trust that may have lapsed since.
    if (!trusted && !AppEndpointRegistry::isStructurallyAllowedRtcSignalingUrl(signaling, true))
        throw FormatError(QStringLiteral("rtc_signaling_url is not a signalling address."));
    model._rtcSignalingUrl = signaling;

    model._channelSyncIntervalSeconds = requiredInt(json, QStringLiteral("channel_sync_interval_seconds"));
    requireRange(model._channelSyncIntervalSeconds, 15, 3600, QStringLiteral("channel_sync_interval_seconds"));
    // The nested readers check their own ranges, and a throw from one of them ends this read as
    // well.
    model._telemetryPolicy = CustomerTelemetryPolicyModel::fromJson(requiredMap(json, QStringLiteral("telemetry_policy")));
    model._featureFlags = boolMap(requiredMap(json, QStringLiteral("feature_flags")));
    model._reportEndpoints = relativeEndpointMap(requiredMap(json, QStringLiteral("report_endpoints")));
    model._turnCredentialHints = CustomerTurnCredentialHintsModel::fromJson(requiredMap(json, QStringLiteral("turn_credential_hints")));
    return model;
}

QVariantMap CustomerBootstrapConfigModel::toJson() const
{
    // Copied entry by entry so that each value becomes a QVariant, as the outer map needs.
    QVariantMap endpoints;
    for (auto it = _reportEndpoints.begin(); it != _reportEndpoints.end(); ++it)
        endpoints.insert(it.key(), it.value());
    return { { QStringLiteral("api_version"), _apiVersion }, { QStringLiteral("rtc_signaling_url"), _rtcSignalingUrl },
        { QStringLiteral("telemetry_policy"), _telemetryPolicy.toJson() }, { QStringLiteral("feature_flags"), boolMapJson(_featureFlags) },
        { QStringLiteral("report_endpoints"), endpoints }, { QStringLiteral("channel_sync_interval_seconds"), _channelSyncIntervalSeconds },
        { QStringLiteral("turn_credential_hints"), _turnCredentialHints.toJson() } };
}

} // namespace zelmor
