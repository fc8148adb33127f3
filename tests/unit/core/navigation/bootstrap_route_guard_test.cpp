/*
 * Checks the rules that decide from stored preferences whether someone may enter as signed in, and
 * what is removed when they may not. The fixture writes a complete sign-in, then each test spoils
 * one part of it and asks the guard again or runs a clearing. Ordinary preferences, secure keys
 * and the process-wide SessionState all take part: a clearing changes the first two and announces
 * itself through the third. The start-up tests go through GlobalConfig, which uses the same checks
 * before anything is shown.
 */
#include "application/presentation/screens/startup/global_config.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/account_scope/stored_account_profiles.h"
#include "core/auth/session_state.h"
#include "core/navigation/bootstrap_route_guard.h"

#include "core/config/server_choice_keys.h"
#include "prefs_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

// Can be called again within a test to restore what it writes, including the default profile and
// the hour of validity. It does not reset the password-change mark or the refresh session flag, so
// a test that sets those keeps them.
class RoutableAccountTest : public zelmor::testing::PrefsFixture
{
protected:
    // A signed-in approved user of srv-1 with a session that lasts an hour.
    void signIn(const QString &profiles = QStringLiteral(R"([{"id":"srv-1:7","serverId":"srv-1","authMode":"user","status":"ACCEPTED"}])"))
    {
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), QStringLiteral("srv-1:7")));
        setBool(SessionKeys::isUserLogin, true);
        setString(SessionKeys::authMode, QStringLiteral("logged_in"));
        setBool(SessionKeys::apiSessionPresent, true);
        setString(SessionKeys::apiSessionExpiresAt, clock.nowUtc().addSecs(3600).toString(Qt::ISODate));
        setSecure(SessionKeys::apiToken, QStringLiteral("t"));
        setString(StoredAccountProfiles::preferenceKey, profiles);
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
    // Server and mode are accepted under both spellings of their keys, and spaces around id, mode
    // and status are ignored. A registration request stays out whatever its status, and a profile
    // without a mode can still enter. In the row with a stray 3, the number is skipped, and the
    // pending entry keeps the account out although an approved one with the same id follows.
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
        // The profile list alone is rewritten, so the session and the active account stay valid
        // and the result depends on the profile.
        setString(StoredAccountProfiles::preferenceKey, QString::fromUtf8(c.profiles));
        EXPECT_EQ(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs), c.routable) << c.profiles;
    }

    // Puts the valid profile back first, since the last row above left an unusable one that would
    // make the next check fail for the wrong reason.
    signIn();
    setString(SessionKeys::authMode, QStringLiteral("registration"));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    signIn();
    // The session has 20 seconds left and is already refused, where an hour was accepted: a
    // session about to end needs a refresh to count.
    setString(SessionKeys::apiSessionExpiresAt, clock.nowUtc().addSecs(20).toString(Qt::ISODate));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs)) << "not recoverable without a refresh token";
}

TEST_F(RoutableAccountTest, StaleSignInClearingKeepsProfilesAndTellsTheRouter)
{
    signIn();
    // Set so the clearing has something to remove; a password change left pending would otherwise
    // follow the next sign-in.
    setBool(SessionKeys::mustChangePassword, true);
    setBool(SessionKeys::apiRefreshSessionPresent, true);
    QSignalSpy changed(&SessionState::instance(), &SessionState::changed);

    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs, false));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::mustChangePassword));
    EXPECT_FALSE(prefs.containsKey(SessionKeys::authMode));
    EXPECT_EQ(CustomerAccountScope::activeAccountId(prefs), std::nullopt);
    // Passing false signs out in the preferences but leaves the secure token where it is.
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t"));
    EXPECT_FALSE(BootstrapRouteGuard::hasRecoverableCustomerSession(prefs)) << "both flags now false";
    // The saved profiles and the chosen server outlive the clearing, so the person can sign in
    // again without setting them up anew.
    EXPECT_TRUE(string(StoredAccountProfiles::preferenceKey).has_value());
    EXPECT_EQ(string(ServerChoiceKeys::activeServerId), QStringLiteral("srv-1"));

    // Without the argument the secure keys are cleared as well, even though the sign-in itself is
    // already gone.
    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
}

// The clearing's session change reruns the router's redirect, which asks for a clearing again
// while the first still runs: that one signs nobody out a second time and fires no second change,
// but a wish to clear the secure keys too is kept.
TEST_F(RoutableAccountTest, AClearingAskedWhileOneRunsAddsOnlyTheSecureKeys)
{
    signIn();
    int changes = 0;
    // The connection has no receiver object and captures a local, while SessionState outlives the
    // test, so it has to be disconnected by hand.
    QMetaObject::Connection again = QObject::connect(&SessionState::instance(), &SessionState::changed, [&] {
        // Just the first change asks again; without this condition the kept wish's own change
        // would start another clearing.
        if (++changes == 1)
            runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs, true));
    });
    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs, false));
    QObject::disconnect(again);
    // The outer clearing fires the first change, and the request nested in it returns without one.
    // The wish for the secure keys then runs after the outer clearing and fires the second.
    EXPECT_EQ(changes, 2) << "the nested request changed nothing itself; the kept wish ran once after";
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);

    // Nothing running: a clearing runs in full again.
    signIn();
    // The count starts over after signing in, so it covers the next clearing alone and shows that
    // no wish was left behind by the earlier run.
    changes = 0;
    again = QObject::connect(&SessionState::instance(), &SessionState::changed, [&] { ++changes; });
    runUntilDone(BootstrapRouteGuard::clearStaleSignIn(prefs, false));
    QObject::disconnect(again);
    EXPECT_EQ(changes, 1);
}

TEST_F(RoutableAccountTest, StartUpClearsASignInMarkThatCannotEnterKeepingTheSession)
{
    signIn();
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin)) << "a routable sign-in stays";

    // The session is still valid here and the rejected profile alone bars the way, so the sign-in
    // mark goes while the token is kept.
    setString(StoredAccountProfiles::preferenceKey, QStringLiteral(R"([{"id":"srv-1:7","serverId":"srv-1","status":"rejected"}])"));
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t"));
}

// Signed-in flags kept while the tokens were not (a key store that holds them in memory only): the
// start ends the sign-in and remembers to say so; a refresh token alone still brings it back.
TEST_F(RoutableAccountTest, StartUpEndsASignInWhoseSecretsAreGone)
{
    signIn();
    setBool(SessionKeys::apiRefreshSessionPresent, true);
    // Removes the secret but leaves the flag that says a session is present, which is the mismatch
    // this test is about.
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    setSecure(SessionKeys::apiRefreshToken, QStringLiteral("r"));
    // The session counts as lost when both secrets are gone; the refresh token set above is enough
    // to keep it.
    EXPECT_FALSE(runUntilDone(BootstrapRouteGuard::storedSessionLost(prefs)));
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin)) << "the refresh token can renew the session";
    EXPECT_FALSE(SessionState::instance().takeSessionEnded());

    runUntilDone(prefs.removeSecureKey(SessionKeys::apiRefreshToken));
    // The routable check reads the flags and not the secure store, so it still says yes here.
    // Start-up therefore has to ask storedSessionLost as well, or it would let in a person who has
    // no token.
    ASSERT_TRUE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs)) << "the flags alone still claim a session";
    QSignalSpy changes(&SessionState::instance(), &SessionState::changed);
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    // Both session flags must go with the sign-in, since leaving either would keep claiming a
    // session that has no secret behind it.
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::apiSessionPresent));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::apiRefreshSessionPresent));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    EXPECT_EQ(changes.count(), 1);
    // Taking the mark also resets it, so the notice is given once and is not left in the shared
    // SessionState for a later test.
    EXPECT_TRUE(SessionState::instance().takeSessionEnded());
    EXPECT_FALSE(SessionState::instance().takeSessionEnded()) << "said once";

    // Nobody signed in: nothing to end.
    runUntilDone(GlobalConfig::clearStoredSignInThatCannotEnter(prefs));
    EXPECT_FALSE(SessionState::instance().takeSessionEnded());
}
