/*
 * Checks how a cached server configuration becomes an allow or refuse decision with a reason code.
 * The text and its cached-at time are read from the prefs, or passed in directly, to form a
 * snapshot. The snapshot answers per feature, then per channel, and also feeds the location
 * telemetry policy. A document that is missing, unreadable or too old refuses, while a local mock
 * server allows every feature without one. The virtual clock sets the age of the cache, and the
 * active server's address decides which signalling hosts are trusted.
 */
#include "core/config/server_choice_keys.h"
#include "core/policy/customer_feature_policy.h"
#include "core/policy/location_telemetry_policy.h"

#include "core/helper/iso_time.h"

#include "prefs_fixture.h"

using namespace zelmor;

namespace {

// Shares its host with the active base URL set in SetUp, which is what makes the signalling
// address acceptable.
const QString kSignaling = QStringLiteral("wss://ops.example.com/rtc/signaling");

// Builds a complete document in which a test varies only the part it is about. `flags` goes in as
// raw JSON, without quotes, so it must be a valid value by itself. The three-argument arg() fills
// all places in one pass, so a percent sign in one value is not taken for a placeholder of the
// next.
QString config(const QString &flags, const QString &apiVersion = QStringLiteral("customer-c0-v1"),
    const QString &signaling = QStringLiteral("wss://ops.example.com/rtc/signaling"))
{
    return QStringLiteral(R"({"api_version": "%1", "rtc_signaling_url": "%2",
        "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
        "feature_flags": %3, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
        .arg(apiVersion, signaling, flags);
}

// A verified active server on ops.example.com, as sign-in leaves it.
class CustomerFeaturePolicyTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, kSignaling);
        // A year ahead, far beyond the cache ages used below, so a refusal for age comes from the
        // cached configuration and not from expired trust.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
    }
    // An absent value removes its key instead of skipping the write. Without that, a case in a
    // table would still see the document or time left by the case before it.
    void cache(const std::optional<QString> &text, const std::optional<QDateTime> &at)
    {
        if (text)
            setString(CustomerFeaturePolicySnapshot::configKey, *text);
        else
            zelmor::testing::runUntilDone(prefs.removeKey(CustomerFeaturePolicySnapshot::configKey));
        if (at)
            setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(*at));
        else
            zelmor::testing::runUntilDone(prefs.removeKey(CustomerFeaturePolicySnapshot::cachedAtKey));
    }
    // The last three rights default to on, so a test can withhold a single one and know which
    // right caused the refusal.
    static CustomerChannelPermissionModel channel(bool listen, bool speak, bool sos = true, bool map = true, bool whisper = true)
    {
        CustomerChannelPermissionModel p;
        p.canListen = listen;
        p.canSpeak = speak;
        p.canSendSos = sos;
        p.canViewMap = map;
        p.canWhisper = whisper;
        return p;
    }
};

} // namespace

TEST_F(CustomerFeaturePolicyTest, DecisionsFailClosedOnVirtualTime)
{
    // Taken from the class, so the two boundary cases sit exactly on the limit the policy applies.
    const qint64 fourteenDaysMs = CustomerFeaturePolicySnapshot::maxAgeMs;
    struct Case
    {
        const char *what;
        std::optional<QString> config;
        qint64 ageMs; // -1: no cached-at time
        CustomerFeature feature;
        bool allowed;
        const char *reason;
    };
    // Covers three states in one document: on for webrtc_ptt and text_to_speech, off for sos, and
    // not mentioned for whisper. The last two are refused alike.
    const auto flags = config(QStringLiteral(R"({"webrtc_ptt": true, "sos": false, "text_to_speech": true})"));
    // The reason shows which check stopped the decision. Blank text and empty flags count as
    // missing, not as malformed. The case with another version has no cached-at time either and
    // still reports malformed, so the document is judged before its age. A flag with the text
    // "true" is as good as off.
    const Case cases[] = {
        { "no configuration", std::nullopt, 0, CustomerFeature::webrtcPtt, false, "missing_feature_policy" },
        { "blank configuration", QStringLiteral("  "), 0, CustomerFeature::webrtcPtt, false, "missing_feature_policy" },
        { "empty flags", config(QStringLiteral("{}")), 0, CustomerFeature::webrtcPtt, false, "missing_feature_policy" },
        { "a list", QStringLiteral("[]"), 0, CustomerFeature::webrtcPtt, false, "malformed_feature_policy" },
        { "cut short", QStringLiteral("{"), 0, CustomerFeature::webrtcPtt, false, "malformed_feature_policy" },
        { "other version", config(QStringLiteral(R"({"webrtc_ptt": true})"), QStringLiteral("customer-c9")), -1, CustomerFeature::webrtcPtt,
            false, "malformed_feature_policy" },
        { "untrusted signalling",
            config(QStringLiteral(R"({"webrtc_ptt": true})"), QStringLiteral("customer-c0-v1"),
                QStringLiteral("wss://elsewhere.example.net/rtc/signaling")),
            0, CustomerFeature::webrtcPtt, false, "malformed_feature_policy" },
        { "fresh flag on", flags, 0, CustomerFeature::webrtcPtt, true, "allowed" },
        { "flag off", flags, 0, CustomerFeature::sos, false, "sos_disabled" },
        { "flag absent", flags, 0, CustomerFeature::whisper, false, "whisper_disabled" },
        { "tts on", flags, 0, CustomerFeature::textToSpeech, true, "allowed" },
        { "text true", config(QStringLiteral(R"({"webrtc_ptt": "true"})")), 0, CustomerFeature::webrtcPtt, false, "webrtc_ptt_disabled" },
        { "exactly 14 days", flags, fourteenDaysMs, CustomerFeature::webrtcPtt, true, "allowed" },
        { "14 days and 1 ms", flags, fourteenDaysMs + 1, CustomerFeature::webrtcPtt, false, "stale_feature_policy" },
        { "cached in the future", flags, -60'000, CustomerFeature::webrtcPtt, true, "allowed" },
        { "no cached-at time", flags, -1, CustomerFeature::webrtcPtt, false, "stale_feature_policy" },
    };
    // Each case caches at `base` and asks `ageMs` later on the wall clock (negative: cached in
    // the future; -1 stands for no cached-at time at all).
    const QDateTime base = clock.nowUtc();
    for (const Case &c : cases) {
        // Back to the same start for each case, because the case before has moved the clock by its
        // own age.
        clock.setWallTime(base);
        cache(c.config, c.ageMs == -1 ? std::nullopt : std::optional<QDateTime>(base));
        // For an age of -60000 the clock goes back one minute, which leaves the cached-at time 60
        // s ahead of now; this counts as fresh. Since -1 is taken as the marker, an age of exactly
        // -1 ms cannot be written in the table.
        clock.setWallTime(base.addMSecs(c.ageMs == -1 ? 0 : c.ageMs));
        const auto decision = CustomerFeaturePolicySnapshot::fromPrefs(prefs).decision(c.feature);
        EXPECT_EQ(decision, (CustomerFeatureDecision { c.allowed, QLatin1String(c.reason) })) << c.what;
    }
    // A microsecond past the limit is past it: the age is not rounded to milliseconds.
    clock.setWallTime(base);
    cache(flags, base);
    clock.setWallTime(base.addMSecs(fourteenDaysMs));
    EXPECT_TRUE(CustomerFeaturePolicySnapshot::fromPrefs(prefs).allows(CustomerFeature::webrtcPtt));
    // QDateTime holds whole milliseconds, so this step goes through the clock's own microsecond
    // advance and not through setWallTime().
    clock.advanceUs(1);
    EXPECT_EQ(CustomerFeaturePolicySnapshot::fromPrefs(prefs).decision(CustomerFeature::webrtcPtt).reason,
        QStringLiteral("stale_feature_policy"));
}

TEST_F(CustomerFeaturePolicyTest, ChannelDecisionComesAfterTheFeatureDecision)
{
    cache(config(QStringLiteral(R"({"webrtc_ptt": true, "sos": true})")), clock.nowUtc());
    const auto snapshot = CustomerFeaturePolicySnapshot::fromPrefs(prefs);
    // Listening alone is not enough for push-to-talk: the flag is on, and the missing right to
    // speak decides.
    EXPECT_EQ(snapshot.decisionForChannel(CustomerFeature::webrtcPtt, channel(true, false)).reason,
        QStringLiteral("webrtc_ptt_permission_denied"));
    EXPECT_TRUE(snapshot.decisionForChannel(CustomerFeature::webrtcPtt, channel(true, true)).allowed);
    EXPECT_EQ(
        snapshot.decisionForChannel(CustomerFeature::sos, channel(true, true, false)).reason, QStringLiteral("sos_permission_denied"));
    // The channel grants whisper but the flag is absent. The reason names the feature, not the
    // permission, so a generous channel cannot make up for a flag that is off.
    EXPECT_EQ(snapshot.decisionForChannel(CustomerFeature::whisper, channel(true, true)).reason, QStringLiteral("whisper_disabled"));

    // The same channel rights that were allowed above are refused once the flag is gone from the
    // document.
    cache(config(QStringLiteral(R"({"sos": true})")), clock.nowUtc());
    EXPECT_EQ(CustomerFeaturePolicySnapshot::fromPrefs(prefs).decisionForChannel(CustomerFeature::webrtcPtt, channel(true, true)).reason,
        QStringLiteral("webrtc_ptt_disabled"));
}

TEST_F(CustomerFeaturePolicyTest, LocalMockComesOnlyFromALoopbackServerNeverFromADisplayName)
{
    // With nothing cached, a real server gives missing_feature_policy and a mock gives allowed, so
    // a wrongly detected mock shows up in the decision.
    cache(std::nullopt, std::nullopt);
    // A stored profile whose display name reads like the mock must not switch every feature on.
    setString(ServerChoiceKeys::serverProfiles,
        QStringLiteral(R"([{"id": "srv-1", "name": "mock", "baseUrl": "https://ops.example.com/api/customer/v1"}])"));
    EXPECT_FALSE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));
    EXPECT_EQ(
        CustomerFeaturePolicySnapshot::fromPrefs(prefs).decision(CustomerFeature::sos).reason, QStringLiteral("missing_feature_policy"));
    // This profile has no address at all; the name alone must still not count.
    setString(ServerChoiceKeys::serverProfiles, QStringLiteral(R"([{"id": "srv-1", "name": "Zelmor Local Mock Panel"}])"));
    EXPECT_FALSE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));
    // Selector words are no addresses.
    setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("local_mock"));
    EXPECT_FALSE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));

    // The stored profile's own loopback address does count.
    setString(ServerChoiceKeys::serverProfiles, QStringLiteral(R"([{"id": "srv-1", "name": "x", "baseUrl": "http://localhost:8080"}])"));
    EXPECT_TRUE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));
    // Removed first, so that the next result can come only from the active base URL.
    zelmor::testing::runUntilDone(prefs.removeKey(ServerChoiceKeys::serverProfiles));
    setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("http://127.0.0.1:8080/api/customer/v1"));
    EXPECT_TRUE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));
    setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
    // The base URL is an ordinary host again and the profile is gone, so this server id alone is
    // enough to mark the mock.
    setString(ServerChoiceKeys::activeServerId, QStringLiteral("endpoint-profile-local_mock"));
    EXPECT_TRUE(CustomerFeaturePolicySnapshot::prefsUseLocalMockEndpoint(prefs));

    // Against the mock everything is allowed, even with a stale or broken cache.
    cache(QStringLiteral("{"), clock.nowUtc().addDays(-30));
    const auto mock = CustomerFeaturePolicySnapshot::fromPrefs(prefs);
    EXPECT_TRUE(mock.localMock());
    EXPECT_FALSE(mock.isExpired());
    EXPECT_EQ(mock.decision(CustomerFeature::sos), CustomerFeatureDecision::allow());
}

TEST_F(CustomerFeaturePolicyTest, LocationTelemetryDecisions)
{
    const LocationTelemetryPolicy policy;
    CustomerTelemetryPolicyModel telemetry;
    telemetry.enabled = true;
    // Shorter than the 30 s minimum the policy keeps, so the expected intervals below show the
    // minimum at work.
    telemetry.sampleIntervalSeconds = 5;
    const auto at = clock.nowUtc();
    // Builds a snapshot without the prefs. The cached-at time and the present time are the same,
    // so the age is 0 and only the flags matter.
    const auto snap = [&](const QString &flags) {
        return CustomerFeaturePolicySnapshot::fromStoredJson(
            config(flags), toIsoUtc(at), false, at, CustomerTrustedHosts(QStringList { QStringLiteral("ops.example.com") }));
    };
    const auto both = snap(QStringLiteral(R"({"map": true, "location_sharing": true})"));
    const auto input = [&](const CustomerFeaturePolicySnapshot &s, std::optional<CustomerTelemetryPolicyModel> t,
                           LocationTelemetryPermissionState p, bool constrained) {
        LocationTelemetryPolicyInput in { s, t, p };
        in.constrained = constrained;
        return policy.evaluate(in);
    };
    using P = LocationTelemetryPermissionState;
    EXPECT_EQ(input(snap(QStringLiteral(R"({"map": true, "location_sharing": false})")), telemetry, P::granted, false).reason,
        QStringLiteral("location_sharing_disabled"));
    EXPECT_EQ(input(snap(QStringLiteral(R"({"map": false, "location_sharing": true})")), telemetry, P::granted, false).reason,
        QStringLiteral("map_disabled"));
    // Both policies are missing, and the feature policy is reported first. A refusal still carries
    // numbers, the same ones as the constrained case further down.
    EXPECT_EQ(
        input(CustomerFeaturePolicySnapshot::fromStoredJson(std::nullopt, std::nullopt, false, at, {}), std::nullopt, P::granted, false),
        (LocationTelemetryDecision { false, QStringLiteral("missing_feature_policy"), 120'000, 100, 150 }));
    EXPECT_EQ(input(both, std::nullopt, P::granted, false).reason, QStringLiteral("missing_telemetry_policy"));
    // A copy, so the enabled policy stays as it is for the checks that follow.
    auto off = telemetry;
    off.enabled = false;
    EXPECT_EQ(input(both, off, P::granted, false).reason, QStringLiteral("telemetry_policy_denied"));
    // Each state other than granted refuses with its own reason, so a caller can tell them apart.
    // Limited is refused here as well.
    const std::pair<P, const char *> permissions[] = {
        { P::denied, "location_permission_denied" },
        { P::permanentlyDenied, "location_permission_permanently_denied" },
        { P::restricted, "location_permission_restricted" },
        { P::limited, "location_permission_limited" },
        { P::serviceDisabled, "location_service_disabled" },
        { P::unavailable, "location_permission_unavailable" },
        { P::revoked, "location_permission_revoked" },
    };
    for (const auto &[state, reason] : permissions)
        EXPECT_EQ(input(both, telemetry, state, false).reason, QLatin1String(reason));
    // The interval is the larger of the server's value and a minimum: 5 s against 30 s gives 30000
    // ms. The constrained case below raises the minimum to 120 s, which gives 120000 ms.
    EXPECT_EQ(input(both, telemetry, P::granted, false),
        (LocationTelemetryDecision { true, QStringLiteral("location_allowed"), 30'000, 25, 50 }));
    EXPECT_EQ(input(both, telemetry, P::granted, true),
        (LocationTelemetryDecision { true, QStringLiteral("location_allowed_constrained"), 120'000, 100, 150 }));
    // At 600 s the server's value exceeds both minimums, so the constrained flag no longer changes
    // the interval.
    telemetry.sampleIntervalSeconds = 600;
    EXPECT_EQ(input(both, telemetry, P::granted, false).intervalMs, 600'000);
    EXPECT_EQ(input(both, telemetry, P::granted, true).intervalMs, 600'000);
    // The mock passes the feature steps without flags, but still needs a telemetry policy.
    const auto mock = CustomerFeaturePolicySnapshot::fromStoredJson(std::nullopt, std::nullopt, true, at, {});
    EXPECT_EQ(input(mock, std::nullopt, P::granted, false).reason, QStringLiteral("missing_telemetry_policy"));
}

// The policy keeps its last reading of the stored document: a new document, or hosts that no
// longer trust its signalling address, must still be read anew.
TEST_F(CustomerFeaturePolicyTest, AKeptReadingFollowsTheDocumentAndTheTrustedHosts)
{
    const auto at = clock.nowUtc();
    const CustomerTrustedHosts ops(QStringList { QStringLiteral("ops.example.com") });
    // Time and mock flag are the same in each call, so only the text and the hosts can change the
    // outcome.
    const auto read = [&](const QString &text, const CustomerTrustedHosts &hosts) {
        return CustomerFeaturePolicySnapshot::fromStoredJson(text, toIsoUtc(at), false, at, hosts).decision(CustomerFeature::sos);
    };
    const QString on = config(QStringLiteral(R"({"sos": true})"));
    const QString off = config(QStringLiteral(R"({"sos": false})"));
    EXPECT_EQ(read(on, ops), CustomerFeatureDecision::allow());
    // The repeated call is the one that may be answered from the kept reading, and it must give
    // the same decision.
    EXPECT_EQ(read(on, ops), CustomerFeatureDecision::allow());
    EXPECT_NE(read(off, ops), CustomerFeatureDecision::allow()) << "a new document is read";
    EXPECT_EQ(read(on, ops), CustomerFeatureDecision::allow());
    const CustomerTrustedHosts elsewhere(QStringList { QStringLiteral("elsewhere.example.com") });
    // The text is the one just allowed and only the hosts differ, so a reading kept by text alone
    // would wrongly allow it.
    EXPECT_NE(read(on, elsewhere), CustomerFeatureDecision::allow()) << "untrusted signalling: unreadable, closed";
    // Going back to the trusted host must allow again: a refused reading may not stick to the
    // document.
    EXPECT_EQ(read(on, ops), CustomerFeatureDecision::allow());
}
