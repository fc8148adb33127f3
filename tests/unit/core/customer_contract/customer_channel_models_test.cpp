/*
 * Exercises the parsing of the channel list and of the RTC admission answer, mainly through tables
 * of JSON texts. Two helpers reduce a parse to its FormatError text or "(read)", so one table can
 * hold good and bad answers side by side. The host list matters to admissions alone; the channel
 * list reader takes nothing but the JSON. The two also treat a bad address differently: an unfit
 * tile template is dropped and the list survives, while an untrusted signalling address makes the
 * whole admission fail.
 */
#include "contract_json.h"
#include "core/customer_contract/customer_channel_models.h"
#include "core/helper/errors/errors.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

const CustomerTrustedHosts trusted(QStringList { QStringLiteral("rtc.acme.example") });

// Catches FormatError only. The TypeError expected for a channel entry that isn't an object is
// therefore checked apart from the table, with EXPECT_THROW.
QString channelListFailure(const char *answer)
{
    try {
        CustomerChannelListResponseModel::fromJson(json(answer));
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("(read)");
}

// An untrusted signalling address is expected to arrive here as a FormatError, so it can stand in
// the same table as missing keys. The bootstrap configuration reports the like as an
// ArgumentError.
QString admissionFailure(const QVariantMap &answer)
{
    try {
        RtcAdmissionResponseModel::fromJson(answer, trusted);
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("(read)");
}

} // namespace

TEST(CustomerChannelListResponseModel, ReadsChannelsAndWritesAFormThatReadsBackEqual)
{
    // The first channel gives its permissions as true, "true" and 1, of which only the JSON
    // boolean grants anything. The second has a numeric id and an empty permissions object, which
    // is enough to be read.
    const auto model = CustomerChannelListResponseModel::fromJson(json(R"({
        "channels": [
          {"channel_id": "ch-1", "name": "Dispatch", "icon": "radio", "branch_id": "hq",
           "permissions": {"can_listen": true, "can_speak": "true", "can_whisper": 1, "recording_allowed": true}},
          {"channel_id": 7, "name": "Lobby", "permissions": {}}],
        "policy_revision": "9",
        "approved_map_tile_url_template": " https://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png "})"));
    // Has to be an ASSERT: the lines after it index into the list and must not run when it is too
    // short.
    ASSERT_EQ(model.channels.size(), 2);
    const auto &first = model.channels[0];
    EXPECT_TRUE(first.permissions.canListen);
    EXPECT_FALSE(first.permissions.canSpeak);
    EXPECT_FALSE(first.permissions.canWhisper);
    EXPECT_TRUE(first.permissions.recordingAllowed);
    EXPECT_EQ(first.colour, "");
    EXPECT_EQ(model.channels[1].channelId, "7");
    EXPECT_EQ(model.policyRevision, 9);
    EXPECT_EQ(model.approvedMapTileUrlTemplate, "https://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png");

    const QVariantMap written = model.toJson();
    // The second channel came without an icon, and the writer leaves the key out instead of
    // writing a blank one.
    EXPECT_FALSE(written.value("channels").toList()[1].toMap().contains("icon"));
    EXPECT_EQ(CustomerChannelListResponseModel::fromJson(written), model);
}

TEST(CustomerChannelListResponseModel, TableOfAnswers)
{
    // An empty list is a valid answer, but a missing one or an object in its place is not. The
    // policy revision is required even without channels, and each channel needs its id and a
    // permissions object.
    const std::vector<std::pair<const char *, QString>> cases = {
        { R"({"policy_revision": 1})", "channels must be a list." },
        { R"({"channels": {}, "policy_revision": 1})", "channels must be a list." },
        { R"({"channels": [], "policy_revision": 1})", "(read)" },
        { R"({"channels": []})", "policy_revision is required." },
        { R"({"channels": [{"channel_id": "c", "name": "n"}], "policy_revision": 1})", "permissions must be an object." },
        { R"({"channels": [{"name": "n", "permissions": {}}], "policy_revision": 1})", "channel_id is required." },
    };
    for (const auto &[answer, failure] : cases)
        EXPECT_EQ(channelListFailure(answer), failure) << answer;
    // A channel entry that is not an object is a type error, not an unreadable answer.
    EXPECT_THROW(CustomerChannelListResponseModel::fromJson(json(R"({"channels": ["c"], "policy_revision": 1})")), TypeError);
}

TEST(CustomerChannelListResponseModel, TileTemplatesOutsideTheRulesAreDroppedAlone)
{
    // The flag says whether the template is kept. It must be https with a host, an optional port,
    // and exactly the path /maps/tiles/{z}/{x}/{y}.png, with no query, fragment, doubled slash or
    // "..".
    const std::vector<std::pair<const char *, bool>> cases = {
        { "https://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png", true },
        { "https://tiles.acme.example:8443/maps/tiles/{z}/{x}/{y}.png", true },
        { "http://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png", false }, // only https
        { "javascript://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png", false },
        { "file:///maps/tiles/{z}/{x}/{y}.png", false },
        { "https://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png?key=1", false },
        { "https://tiles.acme.example/maps/tiles/{z}/{x}/{y}.png#f", false },
        { "https:///maps/tiles/{z}/{x}/{y}.png", false },
        { "https://tiles.acme.example/other/{z}/{x}/{y}.png", false },
        { "https://tiles.acme.example/maps/tiles//{z}/{x}/{y}.png", false },
        { "https://tiles.acme.example/maps/tiles/../{z}/{x}/{y}.png", false },
        { "/maps/tiles/{z}/{x}/{y}.png", false },
        { "   ", false },
    };
    for (const auto &[tile, kept] : cases) {
        // Valid without a template, so the outcome depends on the inserted one alone. The parse
        // has no handler around it: an exception for a bad template would fail the test.
        QVariantMap answer = json(R"({"channels": [], "policy_revision": 3})");
        answer.insert("approved_map_tile_url_template", QString::fromLatin1(tile));
        const auto model = CustomerChannelListResponseModel::fromJson(answer);
        EXPECT_EQ(model.approvedMapTileUrlTemplate.has_value(), kept) << tile;
        // Shows that the rest of the answer survives when the template is dropped.
        EXPECT_EQ(model.policyRevision, 3);
    }
}

TEST(RtcAdmissionResponseModel, TableOfAnswers)
{
    struct Case
    {
        const char *name;
        const char *answer;
        QString failure;
        // Looked at only where the expected failure is "(read)", so rows that expect an error can
        // leave it out.
        bool granted = false;
    };
    // Being readable and being granted are separate results. A grant needs the decision "granted",
    // in any letter case and with outer spaces allowed, and a token that isn't blank; a missing
    // decision reads fine but grants nothing. The signalling address may be absent, but if present
    // it must be wss, on a listed host, with the exact path. A turn or platform policy block is
    // optional too, yet its own required keys are enforced once it is there.
    const std::vector<Case> cases = {
        { "granted", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                        "signaling_url": "wss://rtc.acme.example/rtc/signaling", "monitoring_scope": "customer_only"})",
            "(read)", true },
        { "granted loud", R"({"decision": " GRANTED ", "rtc_admission_token": "t", "policy_revision": 1})", "(read)", true },
        { "blank token", R"({"decision": " GRANTED ", "rtc_admission_token": "   ", "policy_revision": 1})", "(read)", false },
        { "denied", R"({"decision": "denied", "denial_code": "zone_policy_denied", "policy_revision": 1})", "(read)", false },
        { "no decision", R"({"rtc_admission_token": "t", "policy_revision": 1})", "(read)", false },
        { "no revision", R"({"decision": "granted", "rtc_admission_token": "t"})", "policy_revision is required." },
        { "slash", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                      "signaling_url": "wss://rtc.acme.example/rtc/signaling/"})",
            "signaling_url is not trusted." },
        { "ws elsewhere", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                             "signaling_url": "ws://rtc.acme.example/rtc/signaling"})",
            "signaling_url is not trusted." },
        // The right shape on a host the server was not verified for would carry the token away.
        { "untrusted host", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                               "signaling_url": "wss://collector.example/rtc/signaling"})",
            "signaling_url is not trusted." },
        { "turn without password", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                                      "turn": {"urls": ["turn:x"], "username": "u", "expires_at": "2030-01-01T00:00:00Z"}})",
            "password is required." },
        { "policy bad", R"({"decision": "granted", "rtc_admission_token": "t", "policy_revision": 1,
                           "platform_policy": {"policy_revision": 1, "policy_hash": "h", "decision": "no"}})",
            "decision must be one of allow, deny." },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(admissionFailure(json(c.answer)), c.failure) << c.name;
        // The helper discarded its model, so a readable answer is parsed a second time to ask for
        // the grant. Doing this for the failing rows would throw out of the test.
        if (c.failure == "(read)") {
            EXPECT_EQ(RtcAdmissionResponseModel::fromJson(json(c.answer), trusted).isGranted(), c.granted) << c.name;
        }
    }
    // Picks the "denied" row by position. New rows must go after it, or this index has to move
    // with it.
    const auto denied = RtcAdmissionResponseModel::fromJson(json(cases[3].answer), trusted);
    EXPECT_EQ(denied.denialCode, "zone_policy_denied");
}
