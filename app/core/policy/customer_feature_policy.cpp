/*
 * Turns the stored customer configuration into a snapshot of feature flags and answers whether a
 * feature may be used, for the account or within one channel. fromPrefs reads the stored texts and
 * the local-mock state, fromStoredJson parses them through a shared one-entry cache, and
 * fromBootstrap or empty fills the snapshot. The time is fixed when the snapshot is built, so a
 * kept snapshot never ages: expiry shows only in a newly built one. Channel permissions can narrow
 * the account's answer but never widen it.
 */
#include "core/policy/customer_feature_policy.h"

#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"
#include "trust/trust.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrl>

namespace zelmor {

namespace {

// Without a given time, this and utcNowUs each read the clock, so _now and _nowUs may differ
// slightly. Expiry is judged from _nowUs alone.
QDateTime utcNow(const std::optional<QDateTime> &now)
{
    return now ? now->toUTC() : Clock::instance().nowUtc();
}

// The age limit is compared in microseconds: a millisecond "now" keeps a configuration that went
// stale less than a millisecond ago.
qint64 utcNowUs(const std::optional<QDateTime> &now)
{
    return now ? now->toMSecsSinceEpoch() * 1000 : Clock::instance().nowUtcUs();
}

// An absent time stays absent instead of becoming an invalid date, because isExpired treats "no
// time" as expired.
std::optional<QDateTime> toUtc(const std::optional<QDateTime> &time)
{
    return time ? std::optional<QDateTime>(time->toUTC()) : std::nullopt;
}

// Every send and screen asks for the policy, and the stored document changes only when the server
// answers anew: the last reading is kept, so a question reads no JSON while the text and the
// trusted hosts stay the same. None for a document that cannot be read.
std::optional<CustomerBootstrapConfigModel> readConfig(const QString &text, const CustomerTrustedHosts &trusted)
{
    // The trusted hosts belong to the key because they are handed to the model's fromJson: the
    // same text may read differently under other hosts.
    struct Reading
    {
        QString text;
        QStringList hosts;
        std::optional<CustomerBootstrapConfigModel> model;
    };
    // Both statics are shared by all callers in the process, so every access to the last reading
    // must hold this mutex.
    static QMutex guard;
    static std::optional<Reading> last;
    {
        // The lock covers only the comparison and the copy, not the parsing below. Two threads may
        // therefore parse the same text at once; each returns its own result and the later one
        // stays in the cache.
        const QMutexLocker lock(&guard);
        if (last && last->text == text && last->hosts == trusted.hosts())
            return last->model;
    }
    std::optional<CustomerBootstrapConfigModel> model;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A well-formed array at the top level is as unreadable as a syntax error.
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        try {
            model = CustomerBootstrapConfigModel::fromJson(document.object().toVariantMap(), trusted);
        } catch (...) {
            // A document the model refuses reads as unreadable.
        }
    }
    const QMutexLocker lock(&guard);
    // A failed reading is kept as well, with no model, so a broken document is not parsed again
    // until its text or the hosts change.
    last = Reading { text, trusted.hosts(), model };
    return model;
}

QString trimmedPref(const SharedPrefsStorageService &prefs, const QString &key)
{
    return prefs.getStringValue(key).value_or(QString()).trimmed();
}

} // namespace

// These names are both the lookup keys in the flags and the start of refusal reasons such as
// "whisper_disabled", so renaming one changes both. The switch has no default, which lets
// compilers that check enum switches point out a feature without a name.
QString customerFeatureWireKey(CustomerFeature feature)
{
    switch (feature) {
    case CustomerFeature::webrtcPtt:
        return QStringLiteral("webrtc_ptt");
    case CustomerFeature::channelChat:
        return QStringLiteral("channel_chat");
    case CustomerFeature::privateChat:
        return QStringLiteral("private_chat");
    case CustomerFeature::whisper:
        return QStringLiteral("whisper");
    case CustomerFeature::sos:
        return QStringLiteral("sos");
    case CustomerFeature::map:
        return QStringLiteral("map");
    case CustomerFeature::locationSharing:
        return QStringLiteral("location_sharing");
    case CustomerFeature::backgroundAudio:
        return QStringLiteral("background_audio");
    case CustomerFeature::preparedMessages:
        return QStringLiteral("prepared_messages");
    case CustomerFeature::textToSpeech:
        return QStringLiteral("text_to_speech");
    }
    return {};
}

bool CustomerFeaturePolicySnapshot::isLoopbackLocalMockSelector(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty() || !AppEndpointRegistry::isLocalMockSelector(text))
        return false;
    // QUrl finds a host only after a scheme: "localhost:8080" alone would read as scheme
    // "localhost" with path "8080". With the prefix, the host is "localhost" and the port 8080.
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    const QString host = url.host().toLower();
    // The whole host must match, so "localhost.example" does not pass, and neither do other
    // loopback forms such as "::1".
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

// Looks at the active base address, the active socket address, the server id and finally the
// stored profile with that id; the first match answers true.
bool CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(const SharedPrefsStorageService &prefs)
{
    // This test has to stay first: a true result makes decision allow every feature without
    // looking at flags or age.
    if (!trust::developmentTrustEnabled())
        return false;
    try {
        if (isLoopbackLocalMockSelector(trimmedPref(prefs, ServerChoiceKeys::activeBaseUrl)))
            return true;
        if (isLoopbackLocalMockSelector(trimmedPref(prefs, ServerChoiceKeys::activeSocketUrl)))
            return true;
        const QString serverId = trimmedPref(prefs, ServerChoiceKeys::activeServerId);
        if (serverId == QLatin1String("endpoint-profile-local_mock") || serverId == QLatin1String("local_mock"))
            return true;
        const auto profiles = prefs.getStringValue(ServerChoiceKeys::serverProfiles);
        // With no id there is nothing to look up, and a blank one could equal a profile's blank id
        // in the loop below.
        if (serverId.isEmpty() || !profiles)
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(profiles->toUtf8());
        if (!document.isArray())
            return false;
        for (const QJsonValue &entry : document.array()) {
            if (!entry.isObject())
                continue;
            const QJsonObject profile = entry.toObject();
            if (jsonScalarText(profile.value(QStringLiteral("id"))).trimmed() != serverId)
                continue;
            // The first profile with the active id settles the answer, even when it is false;
            // later duplicates are not looked at.
            return isLoopbackLocalMockSelector(jsonScalarText(profile.value(QStringLiteral("baseUrl"))).trimmed())
                || isLoopbackLocalMockSelector(jsonScalarText(profile.value(QStringLiteral("socketUrl"))).trimmed());
        }
        return false;
    } catch (...) {
        // Any failure counts as "not the mock", the stricter answer. fromPrefs calls this method
        // outside its own try block, so nothing may escape from here.
        return false;
    }
}

// Leaves the flags empty, so unless localMock is set, decision refuses with the malformed or the
// missing reason.
CustomerFeaturePolicySnapshot CustomerFeaturePolicySnapshot::empty(
    std::optional<QDateTime> cachedAt, bool malformed, bool localMock, std::optional<QDateTime> now)
{
    CustomerFeaturePolicySnapshot s;
    s._cachedAt = toUtc(cachedAt);
    s._malformed = malformed;
    s._localMock = localMock;
    s._now = utcNow(now);
    s._nowUs = utcNowUs(now);
    return s;
}

CustomerFeaturePolicySnapshot CustomerFeaturePolicySnapshot::fromPrefs(const SharedPrefsStorageService &prefs, std::optional<QDateTime> now)
{
    std::optional<QString> config;
    std::optional<QString> cachedAt;
    // If only the second read fails, the configuration is kept without a time and therefore counts
    // as stale.
    try {
        config = prefs.getStringValue(configKey);
        cachedAt = prefs.getStringValue(cachedAtKey);
    } catch (...) {
        // An unreadable store is a missing configuration.
    }
    return fromStoredJson(config, cachedAt, prefsUseLocalMockEndpoint(prefs), now, CustomerTrustedHosts::fromPrefs(prefs));
}

std::optional<CustomerBootstrapConfigModel> CustomerFeaturePolicySnapshot::storedConfig(const SharedPrefsStorageService &prefs)
{
    try {
        const auto text = prefs.getStringValue(configKey);
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
        if (!doc.isObject())
            return std::nullopt;
        // Unlike the path through fromStoredJson, this parses the text on every call and passes no
        // trusted hosts to the model.
        return CustomerBootstrapConfigModel::fromCache(doc.object().toVariantMap());
    } catch (...) {
        return std::nullopt;
    }
}

CustomerFeaturePolicySnapshot CustomerFeaturePolicySnapshot::fromStoredJson(const std::optional<QString> &config,
    const std::optional<QString> &cachedAtText, bool localMock, std::optional<QDateTime> now, const CustomerTrustedHosts &trusted)
{
    const auto cachedAt = toUtc(parseIsoDateTime(cachedAtText));
    // Blank text is a missing configuration, not a malformed one; the two lead to different
    // refusal reasons.
    if (!config || config->trimmed().isEmpty())
        return empty(cachedAt, false, localMock, now);
    const std::optional<CustomerBootstrapConfigModel> model = readConfig(*config, trusted);
    return model ? fromBootstrap(*model, cachedAt, localMock, now) : empty(cachedAt, true, localMock, now);
}

CustomerFeaturePolicySnapshot CustomerFeaturePolicySnapshot::fromBootstrap(
    const CustomerBootstrapConfigModel &config, std::optional<QDateTime> cachedAt, bool localMock, std::optional<QDateTime> now)
{
    CustomerFeaturePolicySnapshot s;
    s._flags = config.featureFlags();
    s._cachedAt = toUtc(cachedAt);
    s._now = utcNow(now);
    s._nowUs = utcNowUs(now);
    // The configuration names its own signalling address; it can only point at the local mock
    // of a development build.
    s._localMock = localMock || (trust::developmentTrustEnabled() && isLoopbackLocalMockSelector(config.rtcSignalingUrl()));
    return s;
}

bool CustomerFeaturePolicySnapshot::isExpired() const
{
    if (_localMock)
        return false;
    if (!_cachedAt)
        return true;
    // The limit is 1,209,600,000 ms, or 1,209,600,000,000 microseconds. A configuration of exactly
    // that age is still fresh; one microsecond more makes it stale.
    return _nowUs - _cachedAt->toMSecsSinceEpoch() * 1000 > maxAgeMs * 1000;
}

// The order of the tests fixes which reason is reported. A configuration that is missing and has
// no cached time gives "missing_feature_policy", because the flags are tested before the age.
CustomerFeatureDecision CustomerFeaturePolicySnapshot::decision(CustomerFeature feature) const
{
    if (_localMock)
        return CustomerFeatureDecision::allow();
    if (_malformed)
        return CustomerFeatureDecision::refuse(QStringLiteral("malformed_feature_policy"));
    if (_flags.isEmpty())
        return CustomerFeatureDecision::refuse(QStringLiteral("missing_feature_policy"));
    if (isExpired())
        return CustomerFeatureDecision::refuse(QStringLiteral("stale_feature_policy"));
    const QString key = customerFeatureWireKey(feature);
    // A flag the server did not send counts as off: with only "map" set to true, asking for sos
    // gives "sos_disabled".
    if (_flags.value(key, false))
        return CustomerFeatureDecision::allow();
    return CustomerFeatureDecision::refuse(key + QStringLiteral("_disabled"));
}

CustomerFeatureDecision CustomerFeaturePolicySnapshot::decisionForChannel(
    CustomerFeature feature, const CustomerChannelPermissionModel &channel) const
{
    const CustomerFeatureDecision account = decision(feature);
    // The account's refusal is passed on unchanged, so its reason still names the real cause. The
    // local mock skips only this stage; the channel permissions below apply to it too.
    if (!account.allowed)
        return account;
    bool granted = true;
    switch (feature) {
    case CustomerFeature::webrtcPtt:
        // Push-to-talk needs both directions: a member who can listen but not speak gets
        // "webrtc_ptt_permission_denied".
        granted = channel.canListen && channel.canSpeak;
        break;
    case CustomerFeature::channelChat:
    case CustomerFeature::backgroundAudio:
    case CustomerFeature::preparedMessages:
        granted = channel.canListen;
        break;
    case CustomerFeature::privateChat:
    case CustomerFeature::whisper:
        // Private chat has no permission of its own here and follows the whisper permission.
        granted = channel.canWhisper;
        break;
    case CustomerFeature::sos:
        granted = channel.canSendSos;
        break;
    case CustomerFeature::map:
    case CustomerFeature::locationSharing:
        // Sharing a position depends on the right to view the map.
        granted = channel.canViewMap;
        break;
    case CustomerFeature::textToSpeech:
        granted = true;
        break;
    }
    if (granted)
        return account;
    return CustomerFeatureDecision::refuse(customerFeatureWireKey(feature) + QStringLiteral("_permission_denied"));
}

} // namespace zelmor
