/*
 * Checks when a stored sign-in may be routed into the app and what is left after a stale one is
 * cleared. Each test starts from one complete, valid sign-in and then spoils a single part of it,
 * so a changed answer points at that part. The guard reads plain preferences, the secure token
 * store and the JSON list of account profiles, with session expiry measured against the fixture's
 * clock.
 */
#include "application/presentation/screens/startup/global_config.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/auth/session_state.h"
#include "core/config/bootstrap_route_guard.h"

#include "prefs_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

// Calling signIn again restores the keys the tests spoil, such as auth_mode and the expiry. It
// does not reset must_change_password or the refresh flag, so a test that sets those keeps them.
class RoutableAccountTest : public zelmor::testing::PrefsFixture
{
protected:
    // A signed-in approved user of srv-1 with a session that lasts an hour.
    void signIn(const QString &profiles = QStringLiteral(R"([{"id":"srv-1:7","serverId":"srv-1","authMode":"user","status":"ACCEPTED"}])"))
    {
        setString(QStringLiteral("active_server_id"), QStringLiteral("srv-1"));
        // The account id must equal the "id" of an entry in the profile list, and that entry must
        // belong to the active server.
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), QStringLiteral("srv-1:7")));
        setBool(QStringLiteral("is_user_login"), true);
        setString(QStringLiteral("auth_mode"), QStringLiteral("logged_in"));
        setBool(QStringLiteral("api_session_present"), true);
        setString(QStringLiteral("api_session_expires_at"), clock.nowUtc().addSecs(3600).toString(Qt::ISODate));
        setSecure(QStringLiteral("api_token"), QStringLiteral("t"));
        setString(QStringLiteral("account_profiles"), profiles);
    }
};

TEST_F(RoutableAccountTest, OnlyAStoredProfileOfTheActiveServerThatMayEnter)
{
    signIn();
    EXPECT_TRUE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));

    struct Case
    {
        const char *profiles;
        bool routable;
    };
    // A registration request is refused whatever its status. Both key spellings, such as serverId
    // and server_id, are read, and padded values are trimmed. In the row starting with 3, the
    // non-object entry is tolerated, and the pending profile decides even though an approved
    // duplicate follows. Broken JSON, or an object in place of the array, gives false without
    // throwing.
    const Case cases[] = {
        { R"([{"id":"srv-1:7","serverId":"srv-1","authMode":"registration_request","status":"approved"}])", false },
        { R"([{"id":"srv-1:7","serverId":"srv-1","auth_mode":" registration_request ","status":"guest"}])", false },
        { R"([{"id":"srv-1:7","serverId":"srv-1","authMode":"user","status":"blocked"}])", false },
        { R"([{"id":"srv-1:7","serverId":"srv-2","status":"approved"}])", false },
        { R"([{"id":" srv-1:7 ","server_id":"srv-1","status":" guest "}])", true },
        { R"([3,{"id":"srv-1:7","serverId":"srv-1","status":"pending"},{"id":"srv-1:7","serverId":"srv-1","status":"approved"}])", false },
        { R"(not json)", false },
        { R"({"id":"srv-1:7"})", false },
    };
    for (const auto &c : cases) {
        setString(QStringLiteral("account_profiles"), QString::fromUtf8(c.profiles));
        EXPECT_EQ(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs), c.routable) << c.profiles;
    }

    signIn();
    setString(QStringLiteral("auth_mode"), QStringLiteral("registration"));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    signIn();
    // The profile is valid again, but 20 s is too short and signIn sets no refresh flag.
    setString(QStringLiteral("api_session_expires_at"), clock.nowUtc().addSecs(20).toString(Qt::ISODate));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs)) << "not recoverable without a refresh token";
}

TEST_F(RoutableAccountTest, StaleSignInClearingKeepsProfilesAndTellsTheRouter)
{
    signIn();
    setBool(QStringLiteral("must_change_password"), true);
    setBool(QStringLiteral("api_refresh_session_present"), true);
    // The spy is created after the setup, so it counts just the signals sent by the clearing.
    QSignalSpy changed(&SessionState::instance(), &SessionState::changed);

    // Passing false keeps the API token in secure storage. The later call without the argument
    // deletes it.
    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs, false));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(prefs.getBoolValue(QStringLiteral("is_user_login")));
    EXPECT_FALSE(prefs.getBoolValue(QStringLiteral("must_change_password")));
    EXPECT_FALSE(prefs.containsKey(QStringLiteral("auth_mode")));
    // The account choice is dropped while the active server stays, so a new sign-in can start from
    // the same server.
    EXPECT_EQ(CustomerAccountScope::activeAccountId(prefs), std::nullopt);
    EXPECT_EQ(secure(QStringLiteral("api_token")), QStringLiteral("t"));
    EXPECT_FALSE(BootstrapRouteGuard::hasRecoverableCustomerSession(prefs)) << "both flags now false";
    EXPECT_TRUE(string(QStringLiteral("account_profiles")).has_value());
    EXPECT_EQ(string(QStringLiteral("active_server_id")), QStringLiteral("srv-1"));

    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs));
    EXPECT_EQ(secure(QStringLiteral("api_token")), std::nullopt);
}

TEST_F(RoutableAccountTest, StartUpClearsASignInMarkThatCannotEnterKeepingTheSession)
{
    signIn();
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_TRUE(prefs.getBoolValue(QStringLiteral("is_user_login"))) << "a routable sign-in stays";

    // Only the profile status changes, which is enough to make the stored sign-in unroutable and
    // have its mark cleared.
    setString(QStringLiteral("account_profiles"), QStringLiteral(R"([{"id":"srv-1:7","serverId":"srv-1","status":"rejected"}])"));
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_FALSE(prefs.getBoolValue(QStringLiteral("is_user_login")));
    EXPECT_EQ(secure(QStringLiteral("api_token")), QStringLiteral("t"));
}
