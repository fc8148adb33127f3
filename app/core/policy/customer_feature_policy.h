#pragma once

#include "core/customer_contract/customer_channel_models.h"
#include "core/customer_contract/customer_trusted_hosts.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace zelmor {

class CustomerBootstrapConfigModel;
class SharedPrefsStorageService;

// Features the customer server switches on or off for its organisation.
enum class CustomerFeature {
    webrtcPtt,
    channelChat,
    privateChat,
    whisper,
    sos,
    map,
    locationSharing,
    backgroundAudio,
    preparedMessages,
    textToSpeech,
};
// The flag's name in "feature_flags" ("webrtc_ptt", ...).
QString customerFeatureWireKey(CustomerFeature feature);

struct CustomerFeatureDecision
{
    bool allowed = false;
    QString reason;

    static CustomerFeatureDecision allow() { return { true, QStringLiteral("allowed") }; }
    static CustomerFeatureDecision refuse(QString reason) { return { false, std::move(reason) }; }
    bool operator==(const CustomerFeatureDecision &) const = default;
};

// The server's feature flags as cached at one moment. Fail-closed: without a readable, fresh
// configuration nothing is allowed, except against the local mock server of a development build.
class CustomerFeaturePolicySnapshot
{
public:
    static inline const QString configKey = QStringLiteral("customer_bootstrap_config");
    static inline const QString cachedAtKey = QStringLiteral("customer_bootstrap_config_cached_at");
    // Older configurations are stale whatever their own intervals say.
    static constexpr qint64 maxAgeMs = 14LL * 24 * 60 * 60 * 1000;

    // `now` defaults to the process clock's current time.
    static CustomerFeaturePolicySnapshot fromPrefs(const SharedPrefsStorageService &prefs, std::optional<QDateTime> now = std::nullopt);
    // The cached customer configuration, or nothing when it is missing or does not read.
    static std::optional<CustomerBootstrapConfigModel> storedConfig(const SharedPrefsStorageService &prefs);
    // `trusted`: the hosts the configuration's signalling address must lie on.
    static CustomerFeaturePolicySnapshot fromStoredJson(const std::optional<QString> &config, const std::optional<QString> &cachedAt,
        bool localMock, std::optional<QDateTime> now, const CustomerTrustedHosts &trusted);
    static CustomerFeaturePolicySnapshot fromBootstrap(
        const CustomerBootstrapConfigModel &config, std::optional<QDateTime> cachedAt, bool localMock, std::optional<QDateTime> now);

    // Whether the active server is the local mock: development builds only, and only from the
    // active server's id or addresses on a loopback host; never from a display name, which a
    // stored server profile may carry from anywhere.
    static bool prefsUseLocalMockEndpoint(const SharedPrefsStorageService &prefs);
    // A loopback address (or selector) that the endpoint registry resolves to the local mock.
    static bool isLoopbackLocalMockSelector(const QString &value);

    [[nodiscard]] CustomerFeatureDecision decision(CustomerFeature feature) const;
    [[nodiscard]] bool allows(CustomerFeature feature) const { return decision(feature).allowed; }
    // The account-level decision, then the channel's own permission for the feature.
    [[nodiscard]] CustomerFeatureDecision decisionForChannel(CustomerFeature feature, const CustomerChannelPermissionModel &channel) const;

    [[nodiscard]] bool hasPayload() const { return !_flags.isEmpty() && !_malformed; }
    // Never for the local mock; otherwise no cached-at time, or cached more than 14 days ago.
    [[nodiscard]] bool isExpired() const;

    [[nodiscard]] const QMap<QString, bool> &flags() const { return _flags; }
    [[nodiscard]] std::optional<QDateTime> cachedAt() const { return _cachedAt; }
    [[nodiscard]] QDateTime now() const { return _now; }
    [[nodiscard]] bool malformed() const { return _malformed; }
    [[nodiscard]] bool localMock() const { return _localMock; }

private:
    static CustomerFeaturePolicySnapshot empty(
        std::optional<QDateTime> cachedAt, bool malformed, bool localMock, std::optional<QDateTime> now);

    QMap<QString, bool> _flags;
    std::optional<QDateTime> _cachedAt;
    QDateTime _now;
    qint64 _nowUs = 0;
    bool _malformed = false;
    bool _localMock = false;
};

} // namespace zelmor
