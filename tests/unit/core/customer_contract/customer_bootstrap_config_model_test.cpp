/*
 * Exercises how a bootstrap configuration is read from JSON, which signalling addresses it may
 * carry, how a cached copy is reread, and how the low-level readers convert paths, numbers and
 * texts. The model tests start from one good answer and mostly change a single key in it, so a
 * refusal can be traced to that key. Table cases compare the text of the FormatError, or "(read)"
 * when parsing succeeded. Host refusals are expected as ArgumentError instead and are caught in a
 * loop of their own. The last two tests call the contract readers directly, without a model.
 */
#include "contract_json.h"
#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/customer_contract/customer_contract_readers.h"
#include "core/helper/errors/errors.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Hosts are listed in full, one by one. The cases further down show the consequence:
// "API.acme.example:9000" matches, since neither letter case nor port counts, while the bare
// parent "acme.example" does not.
const CustomerTrustedHosts trusted(QStringList { QStringLiteral("api.acme.example"), QStringLiteral("rtc.acme.example") });

// Mixes forms on purpose while still being readable: spaces around the URL, the interval as the
// text "60", and "true", 1 and "yes" where a JSON boolean belongs. Tests rely on these exact
// values, and with() copies them into the table cases, so a change here reaches every test that
// uses the model.
QVariantMap goodConfig()
{
    return json(R"({"data_is_not_here": 1,
        "api_version": "customer-c0-v1",
        "rtc_signaling_url": " wss://rtc.acme.example:8443/rtc/signaling ",
        "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 200},
        "feature_flags": {"webrtc_ptt": true, "map": "true", "sos": 1, "chat": false},
        "report_endpoints": {"client_actions": "/reports/client-actions", "errors": "/reports/client-errors"},
        "channel_sync_interval_seconds": "60",
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn-credentials", "preload": "yes", "ttl_hint_seconds": 600}})");
}

// Only FormatError becomes a text; an exception of another type leaves the helper and fails the
// running test. The parsed model is thrown away, so callers learn whether and why reading failed,
// not what was read.
QString failureOf(const QVariantMap &config)
{
    try {
        CustomerBootstrapConfigModel::fromJson(config, trusted);
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("(read)");
}

// Accepts a path of one key or two joined by a dot; a third part would be ignored. An invalid
// QVariant, written {} in the tables, removes the key instead of setting it:
// with("telemetry_policy.sample_interval_seconds", {}) drops that one entry and keeps the rest of
// the block.
QVariantMap with(const QString &path, const QVariant &value)
{
    QVariantMap config = goodConfig();
    const QStringList keys = path.split(QLatin1Char('.'));
    if (keys.size() == 1) {
        if (value.isValid())
            config.insert(keys[0], value);
        else
            config.remove(keys[0]);
        return config;
    }
    // toMap() hands back a copy, so the edited block has to be inserted into the configuration
    // again below; without that step the change would be lost.
    QVariantMap inner = config.value(keys[0]).toMap();
    if (value.isValid())
        inner.insert(keys[1], value);
    else
        inner.remove(keys[1]);
    config.insert(keys[0], inner);
    return config;
}

} // namespace

TEST(CustomerBootstrapConfigModel, ReadsAGoodAnswerStrictlyAndItsWrittenFormReadsBackEqual)
{
    const auto model = CustomerBootstrapConfigModel::fromJson(goodConfig(), trusted);
    EXPECT_EQ(model.rtcSignalingUrl(), "wss://rtc.acme.example:8443/rtc/signaling");
    EXPECT_EQ(model.channelSyncIntervalSeconds(), 60);
    // Only the JSON boolean true turns a flag on.
    const QMap<QString, bool> flags { { "webrtc_ptt", true }, { "map", false }, { "sos", false }, { "chat", false } };
    EXPECT_EQ(model.featureFlags(), flags);
    EXPECT_TRUE(model.telemetryPolicy().enabled);
    // The input says "yes", which is text and therefore counts as false, just as for the feature
    // flags.
    EXPECT_FALSE(model.turnCredentialHints().preload);
    EXPECT_EQ(model.reportEndpoints().value("errors"), "/reports/client-errors");

    // The written form passes through the same strict reader, host check included, so toJson()
    // must keep producing key names and value types that fromJson() accepts.
    const auto again = CustomerBootstrapConfigModel::fromJson(model.toJson(), trusted);
    EXPECT_EQ(again, model);
    EXPECT_EQ(model.toJson().value("channel_sync_interval_seconds").toLongLong(), 60);
}

TEST(CustomerBootstrapConfigModel, RefusesBadAnswersNamingTheKey)
{
    struct Case
    {
        const char *name;
        QVariantMap config;
        QString failure;
    };
    // Both ends of a range belong to it: 3600 is read and 3601 refused, 5 is read and 4 refused.
    // 15.9 is read because it lies inside the range, while "soon" yields no number and is reported
    // as a missing key. Errors within a block name the inner key alone, whereas a bad path is
    // quoted by its value.
    const std::vector<Case> cases = {
        { "version", with("api_version", " customer-c1-v1 "), "Unsupported bootstrap api_version: customer-c1-v1" },
        { "no version", with("api_version", {}), "api_version is required." },
        { "no signalling", with("rtc_signaling_url", {}), "rtc_signaling_url is required." },
        { "interval 14", with("channel_sync_interval_seconds", 14), "channel_sync_interval_seconds must be between 15 and 3600." },
        { "interval 3601", with("channel_sync_interval_seconds", 3601), "channel_sync_interval_seconds must be between 15 and 3600." },
        { "interval 3600", with("channel_sync_interval_seconds", 3600), "(read)" },
        { "interval 15.9", with("channel_sync_interval_seconds", 15.9), "(read)" },
        { "interval text", with("channel_sync_interval_seconds", "soon"), "channel_sync_interval_seconds is required." },
        { "no telemetry", with("telemetry_policy", {}), "telemetry_policy must be an object." },
        { "telemetry list", with("telemetry_policy", QVariantList {}), "telemetry_policy must be an object." },
        { "no sample", with("telemetry_policy.sample_interval_seconds", {}), "sample_interval_seconds is required." },
        { "sample 4", with("telemetry_policy.sample_interval_seconds", 4), "sample_interval_seconds must be between 5 and 86400." },
        { "sample 5", with("telemetry_policy.sample_interval_seconds", 5), "(read)" },
        { "sample 86400", with("telemetry_policy.sample_interval_seconds", 86400), "(read)" },
        { "items 0", with("telemetry_policy.max_offline_items", 0), "(read)" },
        { "items 1000", with("telemetry_policy.max_offline_items", 1000), "(read)" },
        { "items 1001", with("telemetry_policy.max_offline_items", 1001), "max_offline_items must be between 0 and 1000." },
        { "telemetry path", with("telemetry_policy.endpoint_path", "reports"), "reports must be a safe relative endpoint path." },
        { "no flags", with("feature_flags", {}), "feature_flags must be an object." },
        { "no endpoints", with("report_endpoints", "x"), "report_endpoints must be an object." },
        { "bad endpoint", with("report_endpoints.errors", "/a/../b"), "/a/../b must be a safe relative endpoint path." },
        { "no hints", with("turn_credential_hints", {}), "turn_credential_hints must be an object." },
        { "ttl 29", with("turn_credential_hints.ttl_hint_seconds", 29), "ttl_hint_seconds must be between 30 and 3600." },
        { "no credential path", with("turn_credential_hints.credential_endpoint_path", {}), "credential_endpoint_path is required." },
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.config), c.failure) << c.name;
}

// A configuration may name only a signalling address on the verified server's own domains.
TEST(CustomerBootstrapConfigModel, AcceptsOnlyASignallingAddressOnATrustedHost)
{
    struct Case
    {
        const char *url;
        bool accepted;
    };
    // Scheme and path have to match exactly: wss only, and /rtc/signaling without a trailing
    // slash. Host case and port are free as long as the host itself is listed.
    const std::vector<Case> cases = {
        { "wss://rtc.acme.example/rtc/signaling", true },
        { "wss://API.acme.example:9000/rtc/signaling", true },
        { "wss://evil.example/rtc/signaling", false },
        { "wss://acme.example/rtc/signaling", false }, // the customer domain is not listed
        { "wss://rtc.acme.example/rtc/signaling/", false },
        { "wss://rtc.acme.example/other", false },
        { "ws://rtc.acme.example/rtc/signaling", false },
        { "https://rtc.acme.example/rtc/signaling", false },
    };
    for (const auto &c : cases) {
        // Stays true unless fromJson() throws, so acceptance is simply the absence of an
        // ArgumentError. The message is checked inside the handler because it exists only for
        // refused addresses.
        bool accepted = true;
        try {
            CustomerBootstrapConfigModel::fromJson(with("rtc_signaling_url", QString::fromLatin1(c.url)), trusted);
        } catch (const ArgumentError &error) {
            accepted = false;
            EXPECT_EQ(error.message(), "rtc_signaling_url is not trusted.");
        }
        EXPECT_EQ(accepted, c.accepted) << c.url;
    }
    // With no trusted server there is nothing to accept.
    EXPECT_THROW(CustomerBootstrapConfigModel::fromJson(goodConfig(), CustomerTrustedHosts()), ArgumentError);
}

// The cached copy is read long after its fetch: the trust it was checked against may have
// lapsed, and a damaged copy is a format error the readers treat as "no configuration".
TEST(CustomerBootstrapConfigModel, TheCachedCopyReadsBackWithoutATrustedServer)
{
    const auto model = CustomerBootstrapConfigModel::fromJson(goodConfig(), trusted);
    EXPECT_EQ(CustomerBootstrapConfigModel::fromCache(model.toJson()), model);

    // The cache reader gets no host list, yet still checks the shape of the address. The first two
    // entries use the host that was trusted at first, so their scheme and path are what make them
    // fail, and the failure is a FormatError here rather than the ArgumentError of a host refusal.
    for (const char *url : { "https://rtc.acme.example/rtc/signaling", "wss://rtc.acme.example/other", "" }) {
        QVariantMap damaged = model.toJson();
        damaged.insert("rtc_signaling_url", QString::fromLatin1(url));
        EXPECT_THROW(CustomerBootstrapConfigModel::fromCache(damaged), FormatError) << url;
    }
    // Starts again from an intact copy, so the missing block is the only damage and the exception
    // can't stem from the address changed above.
    QVariantMap damaged = model.toJson();
    damaged.remove("telemetry_policy");
    EXPECT_THROW(CustomerBootstrapConfigModel::fromCache(damaged), FormatError);
}

TEST(CustomerContractReaders, SafeRelativeEndpointPaths)
{
    // Outer spaces are trimmed, but the path is otherwise returned as written: "%20" stays
    // encoded.
    const QStringList safe = { "/reports/client-actions", " /a/b.json ", "/a/%20b" };
    // Dots and separators are refused in their encoded forms too, in either letter case: %2e is a
    // dot, %2f a slash, %5C a backslash. Something that decodes the path later would otherwise see
    // ".." or an extra separator. "//evil/a" starts with a slash but, resolved as a URL reference,
    // would name a host.
    const QStringList refused = { "/reports/", "/a//b", "/./a", "/a/..", "/a/%2e%2e/b", "/a/%2E/b", "//evil/a", "reports", "/a?x=1",
        "/a#frag", "/", "", "/a\\b", "/a/%2fb", "/a/%5Cb", "https://x.example/a" };
    for (const auto &path : safe)
        EXPECT_EQ(contract::relativeEndpointPath(path), path.trimmed()) << qPrintable(path);
    for (const auto &path : refused)
        EXPECT_THROW(contract::relativeEndpointPath(path), FormatError) << qPrintable(path);
}

TEST(CustomerContractReaders, NumbersAndTextsAreReadThroughTheirForms)
{
    // The two integer readers differ on purpose-built values: 12.6 becomes 12 through
    // optionalInt() and 13 through intOrZero(). Swapping one for the other in a model would shift
    // limits by one.
    const auto map = json(R"({"n": 12.6, "neg": -3.7, "t": " 20 ", "b": true, "blank": "  ", "num": 5})");
    EXPECT_EQ(contract::optionalInt(map, "n"), 12); // truncated
    EXPECT_EQ(contract::optionalInt(map, "neg"), -3); // toward zero
    EXPECT_EQ(contract::optionalInt(map, "t"), 20);
    // QVariant by itself would convert true to 1; the readers must not count a boolean as a
    // number, so one reports nothing and the other gives 0.
    EXPECT_EQ(contract::optionalInt(map, "b"), std::nullopt);
    EXPECT_EQ(contract::intOrZero(map.value("n")), 13); // rounded
    EXPECT_EQ(contract::intOrZero(map.value("t")), 20);
    EXPECT_EQ(contract::intOrZero(map.value("b")), 0);
    // Text made of blanks alone counts as absent, while the number 5 below is accepted and turned
    // into text.
    EXPECT_EQ(contract::optionalString(map, "blank"), std::nullopt);
    EXPECT_EQ(contract::optionalString(map, "num"), "5");
    EXPECT_EQ(contract::enumToken(QVariant(QStringLiteral(" Granted "))), "granted");
}
