/*
 * Checks what the joined channel lets the user do: raise SOS, transmit and whisper. The tests
 * write the room, the active channel and the cached channel list into the preferences, and the
 * functions under test look the channel up there and apply its permissions. A cache that is
 * missing, unreadable or lacks the channel does not block SOS or talking; a permission read as
 * false does. The last test needs no preferences and compares two channel ids directly.
 */
#include "core/ptt/talk_on_this_channel.h"
#include "core/ptt/whisper_addressing.h"

#include "core/policy/app_permissions.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"

#include "active_server_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Channel "c-ops" named "Ops" may talk and whisper but not raise SOS; "c-yard" may do all.
const QString kCache = QStringLiteral(R"({"channels": [
    {"channel_id": "c-ops", "name": "Ops", "permissions": {"can_listen": true, "can_speak": true, "can_send_sos": false,
        "can_view_map": true, "can_whisper": false, "recording_allowed": false}},
    {"channel_id": "c-yard", "name": "Yard", "permissions": {"can_listen": true, "can_speak": false, "can_send_sos": true,
        "can_view_map": true, "can_whisper": true, "recording_allowed": false}}],
    "policy_revision": 4})");

class TalkOnThisChannel : public zelmor::testing::ActiveServerFixture
{
protected:
    // Writes all three keys on each call, with an empty string for whatever is left out, so that
    // no room or active channel lingers from an earlier step or table row.
    void joined(const QString &room, const QString &activeId = {}, const QString &activeName = {})
    {
        setString(PttSessionKeys::roomName, room);
        setString(PttSessionKeys::activeChannelId, activeId);
        setString(PttSessionKeys::activeChannelName, activeName);
    }
};

} // namespace

TEST_F(TalkOnThisChannel, TheSosDecisionRefusesOnlyWhatTheChannelSaysAndLetsTheServerDecideTheRest)
{
    // One state of the preferences and the two decisions expected from it: sos for raising SOS,
    // press for transmitting. The two are listed apart because the same state can refuse one and
    // allow the other.
    struct Case
    {
        const char *what;
        std::optional<QString> cache;
        QString room, activeId, activeName;
        CustomerFeatureDecision sos;
        CustomerFeatureDecision press;
    };
    const auto allowed = CustomerFeatureDecision::allow();
    // A decision written as { true, reason } allows SOS but names why the cached policy could not
    // settle it, unlike the plain allow(). The channel is found by room or by active name, and the
    // room may hold an id or a name: "Yard" finds c-yard, which may send SOS but not speak.
    const Case cases[] = {
        { "no channel at all", kCache, "", "", "", CustomerFeatureDecision::refuse("sos_requires_joined_channel"), allowed },
        { "no cache", std::nullopt, "c-ops", "c-ops", "", { true, "missing_channel_policy" }, allowed },
        { "cache not JSON", QStringLiteral("{oops"), "c-ops", "", "", { true, "malformed_channel_policy" }, allowed },
        { "cache lacks a field", QStringLiteral(R"({"channels": [{"name": "Ops"}]})"), "Ops", "", "", { true, "malformed_channel_policy" },
            allowed },
        { "channel not cached", kCache, "c-other", "c-other", "", { true, "unknown_channel_policy" }, allowed },
        { "can_send_sos false", kCache, "c-ops", "", "", CustomerFeatureDecision::refuse("sos_permission_denied"), allowed },
        { "found by active name", kCache, "", "", "Ops", CustomerFeatureDecision::refuse("sos_permission_denied"), allowed },
        { "room holds the name", kCache, "Yard", "", "", allowed, CustomerFeatureDecision::refuse("webrtc_ptt_permission_denied") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A row without a cache has to remove the key, since the row before it stored one and the
        // preferences are shared by the whole loop.
        if (c.cache)
            setString(ChannelListKeys::customerChannelCache, *c.cache);
        else
            runUntilDone(prefs.removeKey(ChannelListKeys::customerChannelCache));
        joined(c.room, c.activeId, c.activeName);
        EXPECT_EQ(sosDecisionForJoinedChannel(prefs, c.room), c.sos);
        EXPECT_EQ(pttTransmitDecisionForJoinedChannel(prefs, c.room), c.press);
    }
}

TEST_F(TalkOnThisChannel, TalkAndWhisperNeedARoomAndTheCapabilityAndTheCachedChannelsPermission)
{
    // In this cache Ops has can_speak without can_whisper, and Yard the reverse. Joining one after
    // the other therefore shows that each answer follows its own permission.
    setString(ChannelListKeys::customerChannelCache, kCache);
    joined(QString());
    EXPECT_FALSE(mayTalkOnJoinedChannel(prefs));
    EXPECT_FALSE(mayWhisperOnJoinedChannel(prefs));

    joined(QStringLiteral("c-ops"));
    EXPECT_TRUE(mayTalkOnJoinedChannel(prefs));
    EXPECT_FALSE(mayWhisperOnJoinedChannel(prefs)) << "Ops may not whisper";

    joined(QStringLiteral("Yard"));
    EXPECT_FALSE(mayTalkOnJoinedChannel(prefs)) << "Yard may not speak";
    EXPECT_TRUE(mayWhisperOnJoinedChannel(prefs));

    // The room is still Yard, which was refused talking just above, so only the loss of the cache
    // can turn the answer to true.
    setString(ChannelListKeys::customerChannelCache, QStringLiteral("not json"));
    EXPECT_TRUE(mayTalkOnJoinedChannel(prefs)) << "an unreadable cache does not stop talking";
    EXPECT_TRUE(mayWhisperOnJoinedChannel(prefs));

    // The cache is still unreadable and forbids nothing, so both refusals come from the app's own
    // permissions.
    setString(AppPermissions::prefsKey, QStringLiteral(R"({"ptt": false, "whisper": false})"));
    EXPECT_FALSE(mayTalkOnJoinedChannel(prefs));
    EXPECT_FALSE(mayWhisperOnJoinedChannel(prefs));

    // Turns ptt back on first, which leaves the feature switch as the only thing that can refuse.
    setString(AppPermissions::prefsKey, QStringLiteral(R"({"ptt": true})"));
    setFeatures(QStringLiteral(R"({"webrtc_ptt": false})"));
    EXPECT_FALSE(mayTalkOnJoinedChannel(prefs)) << "the server's feature switch";
}

// Two channels may share a name: the joined channel's id decides, and a name that two channels
// carry decides nothing.
TEST_F(TalkOnThisChannel, ASharedNameNeverLendsAnotherChannelsPermissions)
{
    // Same name, opposite permissions, and the permissive channel comes first: a search by name
    // that took the first hit would allow everything checked below.
    setString(ChannelListKeys::customerChannelCache, QStringLiteral(R"({"channels": [
        {"channel_id": "c-ops-1", "name": "Ops", "permissions": {"can_listen": true, "can_speak": true, "can_send_sos": true,
            "can_view_map": true, "can_whisper": true, "recording_allowed": false}},
        {"channel_id": "c-ops-2", "name": "Ops", "permissions": {"can_listen": true, "can_speak": false, "can_send_sos": false,
            "can_view_map": true, "can_whisper": false, "recording_allowed": false}}],
        "policy_revision": 4})"));
    // Room and active id name the second channel, while the active name fits both. The id has to
    // win, which the refusals then confirm.
    joined(QStringLiteral("c-ops-2"), QStringLiteral("c-ops-2"), QStringLiteral("Ops"));
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(joinedChannel(prefs, QStringLiteral("c-ops-2")).has_value());
    EXPECT_EQ(joinedChannel(prefs, QStringLiteral("c-ops-2"))->channelId, QStringLiteral("c-ops-2"));
    EXPECT_FALSE(mayTalkOnJoinedChannel(prefs));
    EXPECT_FALSE(mayWhisperOnJoinedChannel(prefs));
    EXPECT_EQ(sosDecisionForJoinedChannel(prefs, QStringLiteral("c-ops-2")), CustomerFeatureDecision::refuse("sos_permission_denied"));

    // With the id gone only the shared name is left. Two channels carry it, so no channel is
    // returned rather than the first one.
    joined(QStringLiteral("Ops"), QString(), QStringLiteral("Ops"));
    EXPECT_FALSE(joinedChannel(prefs, QStringLiteral("Ops")).has_value()) << "the name is not one channel's";
}

TEST(WhisperAddressing, AnAdmissionOpensItsOwnChannelOrAnyWhenEitherSideIsEmpty)
{
    EXPECT_FALSE(admissionOpensChannel(QStringLiteral("c1"), QStringLiteral("c2")));
    // A missing id on one side is no mismatch, so the channel opens.
    EXPECT_TRUE(admissionOpensChannel(std::nullopt, QStringLiteral("c2")));
    EXPECT_TRUE(admissionOpensChannel(QStringLiteral(" c1 "), QStringLiteral("c1  ")));
    // Trimming comes before the test for empty, so a side made of blanks counts as empty and opens
    // any channel.
    EXPECT_TRUE(admissionOpensChannel(QStringLiteral("c1"), QStringLiteral("  ")));
}
