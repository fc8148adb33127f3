/*
 * Checks how session state is kept apart by account, using a scope id made from the server and
 * account ids. Saving copies the unscoped runtime keys to keys of that scope, and restoring brings
 * them back in place of whatever is there. Both must also remove what has no counterpart, or one
 * account's values would turn up in another's session. The fixture's preferences hold both sets of
 * keys, plain and secure, so each step is checked by reading them back.
 */
#include "core/account_scope/customer_account_scope.h"

#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/my_account_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/rtc_admission_keys.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

TEST(CustomerAccountScope, ScopeIdsNormaliseEachCharacter)
{
    struct Case
    {
        QString server;
        QString account;
        QString scope;
    };
    // Both parts are trimmed, then each character outside the permitted ones becomes one
    // underscore: "  Panel East/1 " gives Panel_East_1. Runs are not shortened, so two spaces give
    // two underscores. Colon, dot, hyphen and underscore are kept, and a part that is blank after
    // trimming becomes "empty".
    const Case cases[] = {
        { QStringLiteral("  Panel East/1 "), QStringLiteral("u+x"), QStringLiteral("Panel_East_1::u_x") },
        { QString(), QStringLiteral("7"), QStringLiteral("empty::7") },
        { QStringLiteral("   "), QStringLiteral(" "), QStringLiteral("empty::empty") },
        { QStringLiteral("a  b"), QStringLiteral("srv:42.x-y_z"), QStringLiteral("a__b::srv:42.x-y_z") },
        // One character outside the 16-bit range is two units, so two underscores.
        { QStringLiteral("s"), QString::fromUtf8("x\xF0\x9F\x98\x80"), QStringLiteral("s::x__") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CustomerAccountScope::scopeId(c.server, c.account), c.scope) << c.server.toStdString();
}

class ScopeTest : public zelmor::testing::PrefsFixture
{
};

TEST_F(ScopeTest, ActiveServerAndAccountFallBacks)
{
    // Nothing is stored yet, so the server id has a built-in fallback, while the account has none.
    // The database still needs a scope and gets a fixed name instead of no value.
    EXPECT_EQ(CustomerAccountScope::activeServerId(prefs), QStringLiteral("endpoint-profile-panel"));
    EXPECT_EQ(CustomerAccountScope::activeScopeId(prefs), std::nullopt);
    EXPECT_EQ(CustomerAccountScope::databaseScopeId(prefs), QStringLiteral("legacy_single_account"));

    // This stores 42 for srv-a and also as the last active account, which is why srv-b can find it
    // below.
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-a"), QStringLiteral("42")));
    EXPECT_EQ(CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-b")), QStringLiteral("42"))
        << "a server without its own key falls back to the last active account";
    // The stored server id is trimmed before use, so " srv-a " gives the scope srv-a::42.
    setString(ServerChoiceKeys::activeServerId, QStringLiteral(" srv-a "));
    EXPECT_EQ(CustomerAccountScope::databaseScopeId(prefs), QStringLiteral("srv-a::42"));

    // Both places have to be blanked: with the server's own key alone, the fallback to the last
    // active account could still give 42.
    setString(CustomerAccountScope::activeAccountKeyForServer(QStringLiteral("srv-a")), QStringLiteral("  "));
    setString(AccountScopeKeys::activeAccountId, QStringLiteral(""));
    EXPECT_EQ(CustomerAccountScope::activeScopeId(prefs), std::nullopt) << "a blank account id is no account";
}

TEST_F(ScopeTest, SaveAndRestoreCarryExactlyTheScopesState)
{
    const QString a = CustomerAccountScope::scopeId(QStringLiteral("s"), QStringLiteral("a"));
    setString(PttSessionKeys::displayName, QStringLiteral("Ann"));
    setString(AppPermissions::prefsKey, QStringLiteral("{\"chat\":true}"));
    setBool(SessionKeys::apiSessionPresent, true);
    setBool(SessionKeys::apiRefreshSessionPresent, false);
    // A token of blanks counts as missing, whereas the refresh token below has real text and keeps
    // its outer spaces.
    setSecure(SessionKeys::apiToken, QStringLiteral("   "));
    setSecure(SessionKeys::apiRefreshToken, QStringLiteral(" r-a "));
    // Leftovers of an earlier save that must not survive this one.
    setSecure(CustomerAccountScope::scopedKey(SessionKeys::apiToken, a), QStringLiteral("old"));
    // The flag in use is false and the scoped one is true. After saving, the scoped key must be
    // absent, so a false flag is not written and the old true does not stay.
    setBool(CustomerAccountScope::scopedKey(SessionKeys::apiRefreshSessionPresent, a), true);
    runUntilDone(CustomerAccountScope::saveActiveRuntimeToScope(prefs, a));

    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(SessionKeys::apiToken, a)), std::nullopt) << "blanks are not copied";
    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(SessionKeys::apiRefreshToken, a)), QStringLiteral(" r-a ")) << "kept untrimmed";
    EXPECT_FALSE(prefs.containsKey(CustomerAccountScope::scopedKey(SessionKeys::apiRefreshSessionPresent, a)));
    EXPECT_EQ(string(CustomerAccountScope::scopedKey(PttSessionKeys::displayName, a)), QStringLiteral("Ann"));

    // Another account's state is in the unscoped places; restoring A leaves nothing of it.
    setString(PttSessionKeys::displayName, QStringLiteral("Bob"));
    setString(MyAccountKeys::bio, QStringLiteral("Bob's bio"));
    setSecure(SessionKeys::apiToken, QStringLiteral("t-b"));
    setSecure(RtcAdmissionKeys::token, QStringLiteral("adm-b"));
    // Scope a holds neither a bio nor an access token, so restoring has to remove Bob's values and
    // not merely overwrite those that a has. Otherwise a would go on with the token t-b.
    runUntilDone(CustomerAccountScope::restoreRuntimeFromScope(prefs, a));
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Ann"));
    EXPECT_EQ(string(MyAccountKeys::bio), std::nullopt);
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
    EXPECT_EQ(secure(RtcAdmissionKeys::token), std::nullopt);
    EXPECT_EQ(secure(SessionKeys::apiRefreshToken), QStringLiteral(" r-a "));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::apiSessionPresent));

    // Clearing the scope drops the saved copies, both the secure refresh token and the plain
    // display name.
    runUntilDone(CustomerAccountScope::clearScopedRuntime(prefs, a));
    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(SessionKeys::apiRefreshToken, a)), std::nullopt);
    EXPECT_EQ(string(CustomerAccountScope::scopedKey(PttSessionKeys::displayName, a)), std::nullopt);
}

TEST_F(ScopeTest, ClearActiveRuntimeCanKeepTheSecureSession)
{
    setSecure(SessionKeys::apiToken, QStringLiteral("t"));
    setSecure(RtcAdmissionKeys::token, QStringLiteral("adm"));
    setString(PttSessionKeys::activeChannelId, QStringLiteral("ch"));
    setString(PttSessionKeys::roomName, QStringLiteral("room"));
    setString(PttSessionKeys::socketId, QStringLiteral("sock"));
    setBool(SessionKeys::apiSessionPresent, true);

    // With false the access and admission tokens stay, but the plain session state still goes, the
    // flag that a session is present included.
    runUntilDone(CustomerAccountScope::clearActiveRuntime(prefs, false));
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t"));
    EXPECT_EQ(secure(RtcAdmissionKeys::token), QStringLiteral("adm"));
    for (const QString &key :
        { PttSessionKeys::activeChannelId, PttSessionKeys::roomName, PttSessionKeys::socketId, SessionKeys::apiSessionPresent })
        EXPECT_FALSE(prefs.containsKey(key)) << key.toStdString();

    // Without the argument the secure session is cleared too.
    runUntilDone(CustomerAccountScope::clearActiveRuntime(prefs));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
}
