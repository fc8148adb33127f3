/*
 * Pins down how AppPermissions turns a stored JSON object into yes or no for each key. A key that
 * is present grants only with a literal true, an absent one takes its default, and a tab that is
 * off overrides the keys beneath it. The first test walks the whole key table against these rules.
 * The second covers odd stored values and the getters that combine several keys. Both use values
 * read from the prefs as well as values built directly from a map.
 */
#include "core/policy/app_permissions.h"

#include "prefs_fixture.h"

using namespace zelmor;

namespace {
using AppPermissionsTest = zelmor::testing::PrefsFixture;
} // namespace

TEST_F(AppPermissionsTest, CatalogueParentsAndDefaultsAsOneTable)
{
    // An empty parent marks a key that hangs on no tab. `missingReads` is the answer when the key
    // is absent and its tab is on.
    struct Row
    {
        const char *key;
        const char *parent;
        bool missingReads;
    };
    // Every key in key order, its tab, and what a server that says nothing about it gives.
    const Row rows[] = {
        { "users_tab", "", true },
        { "chat_tab", "", true },
        { "ptt_tab", "", true },
        { "map_tab", "", true },
        { "own_photo", "", true },
        { "own_bio", "", true },
        { "own_name", "", true },
        { "users_team", "users_tab", true },
        { "users_branch", "users_tab", true },
        { "users_channel", "users_tab", true },
        { "see_user_info", "users_tab", true },
        { "see_profile_photos", "users_tab", true },
        { "call_start", "", true },
        { "call_answer", "", true },
        { "group_call", "", true },
        { "chat_private", "chat_tab", true },
        { "chat_team", "chat_tab", true },
        { "chat_branch", "chat_tab", true },
        { "chat_channel", "chat_tab", true },
        { "chat_send_text", "chat_tab", true },
        { "chat_reply", "chat_tab", true },
        { "chat_quote", "chat_tab", true },
        { "chat_forward", "chat_tab", true },
        { "chat_copy", "chat_tab", true },
        { "chat_edit", "chat_tab", true },
        { "chat_delete_own", "chat_tab", true },
        { "chat_delete_for_me", "chat_tab", true },
        { "chat_select_many", "chat_tab", true },
        { "chat_react", "chat_tab", true },
        { "chat_pin", "chat_tab", true },
        { "chat_search", "chat_tab", true },
        { "chat_export", "chat_tab", true },
        { "chat_clear_own", "chat_tab", true },
        { "chat_clear_both", "chat_tab", false },
        { "chat_shared_media", "chat_tab", true },
        { "send_image", "chat_tab", true },
        { "send_video", "chat_tab", true },
        { "send_file", "chat_tab", true },
        { "send_camera", "chat_tab", true },
        { "send_voice", "chat_tab", true },
        { "see_sos_details", "chat_tab", true },
        { "send_location", "chat_tab", true },
        { "send_live_location", "chat_tab", true },
        { "send_contact", "chat_tab", true },
        { "send_timed_image", "chat_tab", true },
        { "send_view_once", "chat_tab", true },
        { "send_no_save", "chat_tab", true },
        { "channel_join", "ptt_tab", true },
        { "ptt", "ptt_tab", true },
        { "whisper", "ptt_tab", true },
        { "location_share", "map_tab", true },
        { "location_see_team", "map_tab", true },
        { "location_see_branch", "map_tab", true },
        { "location_see_channel", "map_tab", true },
        { "location_find_teammate", "map_tab", true },
        { "location_track_active", "map_tab", true },
    };
    // Both sizes are asserted because the loop below indexes both lists up to 55, and a shorter
    // one would be read past its end.
    ASSERT_EQ(std::size(rows), 56u);
    ASSERT_EQ(AppPermissions::keys.size(), 56);

    // Every unreadable stored form is the empty value.
    for (const char *stored : { "", "   ", "[]", "42", "{not json", "\"chat_tab\"" }) {
        // The forms cover blank text, valid JSON that is not an object, and JSON that is cut
        // short. The last is a JSON string that names a real key, and it grants nothing by that.
        setString(AppPermissions::prefsKey, QString::fromLatin1(stored));
        EXPECT_TRUE(AppPermissions::of(prefs).isEmpty()) << stored;
    }
    // Read while the last of these forms is still stored, so the defaults checked below are those
    // of an unreadable document.
    const AppPermissions nothing = AppPermissions::of(prefs);

    for (int i = 0; i < 56; ++i) {
        const QString key = QLatin1String(rows[i].key);
        const QString parent = QLatin1String(rows[i].parent);
        EXPECT_EQ(AppPermissions::keys[i], key);
        EXPECT_EQ(AppPermissions::parentOf(key), parent) << rows[i].key;
        EXPECT_EQ(nothing.allows(key), rows[i].missingReads) << rows[i].key;
        // The snapshot keeps the order of the keys, so index i means the same key in both.
        EXPECT_EQ(nothing.snapshot()[i], qMakePair(key, rows[i].missingReads));
        // The key itself granted: a tab switched off still wins over it.
        if (!parent.isEmpty()) {
            // Three cases per child: tab off, tab and child on, and tab on with the child absent.
            // In the last the child falls back to its own default, so chat_clear_both stays off
            // even with chat_tab on.
            EXPECT_FALSE(AppPermissions({ { parent, false }, { key, true } }).allows(key)) << rows[i].key;
            EXPECT_TRUE(AppPermissions({ { parent, true }, { key, true } }).allows(key)) << rows[i].key;
            EXPECT_EQ(AppPermissions({ { parent, true } }).allows(key), rows[i].missingReads) << rows[i].key;
        }
        // A stored false refuses whatever the default is; for a key that defaults to on, this is
        // what separates false from absent.
        EXPECT_FALSE(AppPermissions({ { key, false } }).allows(key)) << rows[i].key;
    }
}

TEST_F(AppPermissionsTest, OnlyTheLiteralTrueGrantsAndCompositeGettersCombine)
{
    // send_image holds the text "true" and not the boolean. The key is present, so its default of
    // on does not apply and it is refused.
    setString(AppPermissions::prefsKey, QStringLiteral(R"({"send_image": "true", "chat_clear_both": true, "unknown_key": false})"));
    const auto stored = AppPermissions::of(prefs);
    EXPECT_FALSE(stored.sendImage());
    EXPECT_TRUE(stored.chatClearBoth());
    // Keys outside the table follow the same rule: a stored false refuses and an absent one
    // allows. The snapshot still lists just the 56 known keys.
    EXPECT_FALSE(stored.allows(QStringLiteral("unknown_key")));
    EXPECT_TRUE(stored.allows(QStringLiteral("another_unknown")));
    EXPECT_EQ(stored.snapshot().size(), 56);

    // Sending in a chat needs both the right to that kind of chat and chat_send_text. Losing
    // chat_private therefore stops private sending but leaves team chats alone.
    EXPECT_FALSE(AppPermissions({ { QStringLiteral("chat_private"), false }, { QStringLiteral("chat_send_text"), true } }).privateSend());
    EXPECT_TRUE(AppPermissions({ { QStringLiteral("chat_private"), false } }).chatTeamSend());
    EXPECT_FALSE(AppPermissions({ { QStringLiteral("chat_send_text"), false } }).chatChannelSend());
    // Finding a teammate takes more than its own key: with the team, branch and channel views all
    // off, the granted key is not enough.
    EXPECT_FALSE(AppPermissions({ { QStringLiteral("location_find_teammate"), true }, { QStringLiteral("location_see_team"), false },
                                    { QStringLiteral("location_see_branch"), false }, { QStringLiteral("location_see_channel"), false } })
                     .findTeammate());
    // The channel view is absent here and so on by default, and that one view suffices.
    EXPECT_TRUE(AppPermissions({ { QStringLiteral("location_see_team"), false }, { QStringLiteral("location_see_branch"), false } })
                    .seeOthersLocation());

    // Only the tab is stored. Its children are absent and would default to on, so each refusal
    // below comes from the tab alone.
    const AppPermissions noMap({ { QStringLiteral("map_tab"), false } });
    EXPECT_FALSE(noMap.shareLocation());
    EXPECT_FALSE(noMap.findTeammate());
    // Each matching key that is off adds 1. The prefix leaves out send_location and
    // send_live_location, which hang on the chat tab and stay on.
    int mapKeysOff = 0;
    for (const auto &[key, allowed] : noMap.snapshot())
        mapKeysOff += (key == QLatin1String("map_tab") || key.startsWith(QLatin1String("location_"))) && !allowed;
    EXPECT_EQ(mapKeysOff, 7); // the tab and its six keys
    // Calls have no parent tab, so closing the map does not touch them.
    EXPECT_TRUE(noMap.callStart());
}
