#include "core/account_scope/customer_account_scope.h"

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
    EXPECT_EQ(CustomerAccountScope::activeServerId(prefs), QStringLiteral("endpoint-profile-panel"));
    EXPECT_EQ(CustomerAccountScope::activeScopeId(prefs), std::nullopt);
    EXPECT_EQ(CustomerAccountScope::databaseScopeId(prefs), QStringLiteral("legacy_single_account"));

    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-a"), QStringLiteral("42")));
    EXPECT_EQ(CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-b")), QStringLiteral("42"))
        << "a server without its own key falls back to the last active account";
    setString(QStringLiteral("active_server_id"), QStringLiteral(" srv-a "));
    EXPECT_EQ(CustomerAccountScope::databaseScopeId(prefs), QStringLiteral("srv-a::42"));

    setString(CustomerAccountScope::activeAccountKeyForServer(QStringLiteral("srv-a")), QStringLiteral("  "));
    setString(QStringLiteral("active_account_id"), QStringLiteral(""));
    EXPECT_EQ(CustomerAccountScope::activeScopeId(prefs), std::nullopt) << "a blank account id is no account";
}

TEST_F(ScopeTest, SaveAndRestoreCarryExactlyTheScopesState)
{
    const QString a = CustomerAccountScope::scopeId(QStringLiteral("s"), QStringLiteral("a"));
    setString(QStringLiteral("display_name"), QStringLiteral("Ann"));
    setString(QStringLiteral("app_permissions"), QStringLiteral("{\"chat\":true}"));
    setBool(QStringLiteral("api_session_present"), true);
    setBool(QStringLiteral("api_refresh_session_present"), false);
    setSecure(QStringLiteral("api_token"), QStringLiteral("   "));
    setSecure(QStringLiteral("api_refresh_token"), QStringLiteral(" r-a "));
    // Leftovers of an earlier save that must not survive this one.
    setSecure(CustomerAccountScope::scopedKey(QStringLiteral("api_token"), a), QStringLiteral("old"));
    setBool(CustomerAccountScope::scopedKey(QStringLiteral("api_refresh_session_present"), a), true);
    runUntilDone(CustomerAccountScope::saveActiveRuntimeToScope(prefs, a));

    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(QStringLiteral("api_token"), a)), std::nullopt) << "blanks are not copied";
    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(QStringLiteral("api_refresh_token"), a)), QStringLiteral(" r-a ")) << "kept untrimmed";
    EXPECT_FALSE(prefs.containsKey(CustomerAccountScope::scopedKey(QStringLiteral("api_refresh_session_present"), a)));
    EXPECT_EQ(string(CustomerAccountScope::scopedKey(QStringLiteral("display_name"), a)), QStringLiteral("Ann"));

    // Another account's state is in the unscoped places; restoring A leaves nothing of it.
    setString(QStringLiteral("display_name"), QStringLiteral("Bob"));
    setString(QStringLiteral("my_bio"), QStringLiteral("Bob's bio"));
    setSecure(QStringLiteral("api_token"), QStringLiteral("t-b"));
    setSecure(QStringLiteral("rtc_admission_token"), QStringLiteral("adm-b"));
    runUntilDone(CustomerAccountScope::restoreRuntimeFromScope(prefs, a));
    EXPECT_EQ(string(QStringLiteral("display_name")), QStringLiteral("Ann"));
    EXPECT_EQ(string(QStringLiteral("my_bio")), std::nullopt);
    EXPECT_EQ(secure(QStringLiteral("api_token")), std::nullopt);
    EXPECT_EQ(secure(QStringLiteral("rtc_admission_token")), std::nullopt);
    EXPECT_EQ(secure(QStringLiteral("api_refresh_token")), QStringLiteral(" r-a "));
    EXPECT_TRUE(prefs.getBoolValue(QStringLiteral("api_session_present")));

    runUntilDone(CustomerAccountScope::clearScopedRuntime(prefs, a));
    EXPECT_EQ(secure(CustomerAccountScope::scopedKey(QStringLiteral("api_refresh_token"), a)), std::nullopt);
    EXPECT_EQ(string(CustomerAccountScope::scopedKey(QStringLiteral("display_name"), a)), std::nullopt);
}

TEST_F(ScopeTest, ClearActiveRuntimeCanKeepTheSecureSession)
{
    setSecure(QStringLiteral("api_token"), QStringLiteral("t"));
    setSecure(QStringLiteral("rtc_admission_token"), QStringLiteral("adm"));
    setString(QStringLiteral("active_channel_id"), QStringLiteral("ch"));
    setString(QStringLiteral("room_name"), QStringLiteral("room"));
    setString(QStringLiteral("socket_id"), QStringLiteral("sock"));
    setBool(QStringLiteral("api_session_present"), true);

    runUntilDone(CustomerAccountScope::clearActiveRuntime(prefs, false));
    EXPECT_EQ(secure(QStringLiteral("api_token")), QStringLiteral("t"));
    EXPECT_EQ(secure(QStringLiteral("rtc_admission_token")), QStringLiteral("adm"));
    for (const char *key : { "active_channel_id", "room_name", "socket_id", "api_session_present" })
        EXPECT_FALSE(prefs.containsKey(QLatin1String(key))) << key;

    runUntilDone(CustomerAccountScope::clearActiveRuntime(prefs));
    EXPECT_EQ(secure(QStringLiteral("api_token")), std::nullopt);
}
