/*
 * Checks how stored account and server profiles are read, and how the signed-in session moves when
 * the account or server changes. The session in use lies under unscoped preference and secure
 * keys; a switch puts it under keys scoped to the outgoing account and brings back what the
 * incoming account had there. The fixtures share one set of preferences with the data sources, so
 * a test writes a key, runs a call to its end and reads keys back. A recording neighbour counts
 * requests to clear toasts and ranks, and the LocalStore holds the rows that sign-out and removal
 * touch.
 */
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "core/account/account_local_data_source.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/account_scope/stored_account_profiles.h"
#include "core/database/local_store.h"

#include "../database/database_test_support.h"
#include "core/config/server_choice_keys.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/talk_on_this_channel.h"
#include "prefs_fixture.h"
#include "recorded_account_neighbours.h"

#include <QJsonDocument>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// The id joins server and user with a colon, "srv-1:a" for user a, and the tests pass that same
// form to logoutAccount and deleteAccount. Leaving out the token makes a profile that brings no
// session of its own, which shows whether a switch found a saved one.
AccountProfileEntity profile(const QString &server, const QString &user, std::optional<QString> token = std::nullopt)
{
    AccountProfileEntity p;
    p.id = server + u':' + user;
    p.serverId = server;
    p.userId = user;
    p.displayName = QStringLiteral("Name ") + user;
    p.status = AccountStatus::approved;
    p.token = std::move(token);
    return p;
}

const QString srv = QStringLiteral("srv-1");

} // namespace

TEST(AccountProfileEntity, ReadsOlderKeysAndLenientStatusWords)
{
    struct Case
    {
        const char *json;
        AccountStatus status;
    };
    // The first element uses the older server_id key and has no status, which reads as pending. "
    // BANNED " shows that a status word is trimmed and compared without regard to case before it
    // is mapped, here to blocked.
    const Case cases[] = {
        { R"({"id":"a","server_id":"s","display_name":"Ann"})", AccountStatus::pending },
        { R"({"id":"a","serverId":"s","status":" BANNED "})", AccountStatus::blocked },
        { R"({"id":"a","serverId":"s","status":"accepted"})", AccountStatus::approved },
        { R"({"id":"a","serverId":"s","status":"duplicate_device"})", AccountStatus::duplicate },
        { R"({"id":"a","serverId":"s","status":"Guest"})", AccountStatus::guest },
    };
    for (const auto &c : cases) {
        const auto p = StoredAccountProfiles::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(p.status, c.status) << c.json;
        EXPECT_EQ(p.serverId, QStringLiteral("s"));
    }
    // An element without an id or a server still gives up its display name, so fromJson itself
    // does not reject it.
    EXPECT_EQ(
        StoredAccountProfiles::fromJson(QJsonDocument::fromJson(R"({"display_name":"Ann"})").object()).displayName, QStringLiteral("Ann"));

    // Entry depends on the status and the auth mode together. Pending with the registration mode
    // is refused, guest with the same mode is still refused, and guest with the user mode gets in.
    AccountProfileEntity registration = profile(QStringLiteral("s"), QStringLiteral("r1"));
    registration.authMode = AccountProfileEntity::registrationAuthMode;
    EXPECT_FALSE(registration.canEnterApp());
    registration.status = AccountStatus::guest;
    EXPECT_FALSE(registration.canEnterApp()) << "the stored list's rule: a registration request never enters, even marked guest";
    registration.authMode = AccountProfileEntity::userAuthMode;
    EXPECT_TRUE(registration.canEnterApp());

    // The token and mustChangePassword are set here so that their absence after the round trip
    // means something: the token is not written to the JSON, and the flag comes back false
    // although it was true. The creation time has whole seconds in UTC and must come back equal.
    AccountProfileEntity withToken = profile(QStringLiteral("s"), QStringLiteral("u1"), QStringLiteral("tok"));
    withToken.mustChangePassword = true;
    withToken.createdAt = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    const auto json = StoredAccountProfiles::toJson(withToken);
    EXPECT_FALSE(json.contains(QStringLiteral("token")));
    const auto back = StoredAccountProfiles::fromJson(json);
    EXPECT_EQ(back.token, std::nullopt);
    EXPECT_FALSE(back.mustChangePassword);
    EXPECT_EQ(back.createdAt, withToken.createdAt);
}

// Runs the account data source on the fixture's preferences with srv-1 as the active server. Tests
// compare the unscoped keys, which belong to whoever is signed in, with the keys from scoped(),
// which belong to one named account.
class AccountStoreTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setString(ServerChoiceKeys::activeServerId, srv);
    }
    // Builds the key under which an account's copy is kept. For user b the scope is
    // "srv-1::srv-1:b", because the account part is the full profile id and not the bare user
    // name.
    QString scoped(const QString &key, const QString &user) const
    {
        return CustomerAccountScope::scopedKey(key, CustomerAccountScope::scopeId(srv, srv + u':' + user));
    }
    // Members are initialised in the order they are declared, so store and neighbours must stay
    // above accounts, which takes both in its initialiser.
    std::shared_ptr<LocalStore> store = std::make_shared<LocalStore>();
    std::shared_ptr<zelmor::testing::RecordedAccountNeighbours> neighbours = std::make_shared<zelmor::testing::RecordedAccountNeighbours>();
    AccountLocalDataSourceImpl accounts { prefs, neighbours, store };
};

// Fills the unscoped keys as account a would leave them, switches to b, and then checks three
// places: the unscoped keys, b's scope and a's scope. The panel code is the exception that must
// outlive the switch, since it belongs to the coming sign-in and not to a.
TEST_F(AccountStoreTest, ANewAccountInheritsNothingOfTheOutgoingOne)
{
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a"))));
    setSecure(SessionKeys::apiRefreshToken, QStringLiteral("r-a"));
    setString(AppPermissions::prefsKey, QStringLiteral("{\"a\":true}"));
    setString(PttSessionKeys::activeChannelId, QStringLiteral("ch-a"));
    setBool(SessionKeys::apiRefreshSessionPresent, true);
    runUntilDone(prefs.setIntValue(SessionKeys::uploadLimitMb, 12));
    // What the sign-in page typed for the next sign-in.
    setString(ServerChoiceKeys::activeCustomerPanelCode, QStringLiteral("B7"));

    // B has no saved scope yet, so its token can only come from the profile handed in, and
    // whatever a left under the unscoped keys has to be gone.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));

    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-b"));
    EXPECT_EQ(secure(SessionKeys::apiRefreshToken), std::nullopt);
    EXPECT_EQ(string(AppPermissions::prefsKey), std::nullopt);
    EXPECT_EQ(string(PttSessionKeys::activeChannelId), std::nullopt);
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::apiRefreshSessionPresent));
    EXPECT_FALSE(prefs.containsKey(SessionKeys::uploadLimitMb)) << "A's upload grant stays with A";
    EXPECT_EQ(secure(scoped(SessionKeys::apiRefreshToken, QStringLiteral("b"))), std::nullopt);
    EXPECT_EQ(string(ServerChoiceKeys::activeCustomerPanelCode), QStringLiteral("B7"));
    // The outgoing account's state went into its own scope.
    EXPECT_EQ(secure(scoped(SessionKeys::apiRefreshToken, QStringLiteral("a"))), QStringLiteral("r-a"));
    EXPECT_EQ(string(scoped(AppPermissions::prefsKey, QStringLiteral("a"))), QStringLiteral("{\"a\":true}"));

    // Switching back brings A's state back, and B's stays in B's scope.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"))));
    EXPECT_EQ(secure(SessionKeys::apiRefreshToken), QStringLiteral("r-a"));
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-a"));
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Name a"));
    EXPECT_EQ(prefs.getIntValue(SessionKeys::uploadLimitMb), 12);
    EXPECT_EQ(secure(scoped(SessionKeys::apiToken, QStringLiteral("b"))), QStringLiteral("t-b"));

    // The same account again keeps what its directory taught.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a3"))));
    runUntilDone(accounts.clearActiveAccount());
    EXPECT_FALSE(prefs.containsKey(SessionKeys::uploadLimitMb));
    // The toasts went at each switch and at the sign-out, not at the first sign-in.
    EXPECT_EQ(neighbours->told.count(QStringLiteral("clear toasts")), 3);
    // People, names and ranks of the directory: at the first sign-in, each switch and the sign-out.
    EXPECT_EQ(neighbours->told.count(QStringLiteral("clear ranks")), 4);
}

// The channel list an account synced holds its own permissions: after a switch, the other
// account's list never decides whether this one may talk.
TEST_F(AccountStoreTest, EachAccountTalksByItsOwnCachedChannelList)
{
    // The argument replaces %1 with a bare true or false, so can_speak is a JSON boolean and not a
    // quoted string.
    const auto cacheWhere = [](bool canSpeak) {
        return QStringLiteral(R"({"channels": [{"channel_id": "ch-dispatch", "name": "Dispatch", "permissions": {"can_listen": true,
            "can_speak": %1, "can_send_sos": true, "can_view_map": true, "can_whisper": true, "recording_allowed": false}}],
            "policy_revision": 1})")
            .arg(canSpeak ? QStringLiteral("true") : QStringLiteral("false"));
    };
    // What the cached list says of talking on Dispatch (none: no list, the server decides).
    const auto mayTalkOnDispatch = [&]() -> std::optional<bool> {
        const auto channel = joinedChannel(prefs, QStringLiteral("ch-dispatch"));
        return channel ? std::optional<bool>(channel->permissions.canSpeak) : std::nullopt;
    };
    // B synced once and may not talk on Dispatch; then A signs in and may.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));
    setString(ChannelListKeys::customerChannelCache, cacheWhere(false));
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a"))));
    EXPECT_EQ(string(ChannelListKeys::customerChannelCache), std::nullopt) << "A starts without B's list";
    setString(ChannelListKeys::customerChannelCache, cacheWhere(true));
    // The comparison is with an optional, so a missing list fails here instead of passing for a
    // permission.
    EXPECT_EQ(mayTalkOnDispatch(), true);

    // No list is written after this switch, so the answer can only come from the one saved in b's
    // scope.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"))));
    EXPECT_EQ(mayTalkOnDispatch(), false) << "B's press is decided by B's permissions";

    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"))));
    EXPECT_EQ(mayTalkOnDispatch(), true);
    runUntilDone(accounts.clearActiveAccount());
    EXPECT_EQ(string(ChannelListKeys::customerChannelCache), std::nullopt) << "signed out: no list left";
}

// With no active account there is no scope to which the left-over refresh token could be saved. It
// has to be dropped, otherwise b would hold its own access token beside a's refresh token.
TEST_F(AccountStoreTest, LeftOverSessionWithoutActiveAccountIsNotHandedToTheNextOne)
{
    // A stale sign-in cleared without its secure keys: no active account, A's refresh token left.
    setSecure(SessionKeys::apiRefreshToken, QStringLiteral("r-a"));
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));
    EXPECT_EQ(secure(SessionKeys::apiRefreshToken), std::nullopt);
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-b"));
}

TEST_F(AccountStoreTest, ASavedSessionWinsOverTheProfileTokenOnASwitch)
{
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a"))));
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));
    // The profile brings t-a2, but a's scope still holds t-a from the first sign-in, and the saved
    // session is the one restored. The profile's token counts when the scope has none, as it did
    // on the first two calls.
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a2"))));
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-a")) << "the sign-in stores its new session afterwards";
}

TEST_F(AccountStoreTest, SignOutAndRemoval)
{
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a"))));
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));
    // Saving a profile does not make it active: srv-1:b is still the signed-in account for the
    // sign-out that follows.
    runUntilDone(accounts.saveAccount(profile(QStringLiteral("srv-2"), QStringLiteral("b"))));
    EXPECT_EQ(StoredAccountProfiles::read(prefs).size(), 3) << "the same id on another server is another entry";

    // Signing out removes the session from both places, the unscoped keys and b's scope, but
    // leaves the profile. Three profiles are stored, yet getAccounts gives 2, a and b of the
    // active server, without the one of srv-2.
    runUntilDone(accounts.logoutAccount(srv + QStringLiteral(":b")));
    EXPECT_EQ(accounts.getActiveAccount(), std::nullopt);
    EXPECT_EQ(accounts.getAccounts().size(), 2) << "the profile stays to be offered again";
    EXPECT_EQ(secure(scoped(SessionKeys::apiToken, QStringLiteral("b"))), std::nullopt);
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);

    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("c"), QStringLiteral("t-c"))));
    // Removing the active account hands over to a and restores t-a from its scope. An ordinary
    // switch would first save the outgoing session, and here that would bring back the scoped keys
    // of the account just deleted.
    runUntilDone(accounts.deleteAccount(srv + QStringLiteral(":c")));
    ASSERT_TRUE(accounts.getActiveAccount().has_value());
    EXPECT_EQ(accounts.getActiveAccount()->id, srv + QStringLiteral(":a")) << "the first remaining account takes over";
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-a"));
    EXPECT_EQ(secure(scoped(SessionKeys::apiToken, QStringLiteral("c"))), std::nullopt)
        << "the removed account's session is not saved back";
}

// The store handed in is the one sign-out and removal clean: only the leaving account's rows.
TEST_F(AccountStoreTest, SignOutAndRemovalCleanTheLocalDataOfThatAccountOnly)
{
    using zelmor::testing::onWorker;
    // The rows are written through the same LocalStore that the data source holds, so the test
    // sees exactly the database that sign-out and removal work on.
    const auto db = runUntilDone(store->database());
    // Rows go in from parent to child, the server, then its accounts, then their sessions, because
    // each refers to an id of the one before. The account ids have the server:user form of
    // profile(), which is how the calls below find them.
    onWorker<void>(db, [](SqliteConnection &c) {
        c.execute("INSERT INTO customer_servers (id, display_name, api_base_url, rtc_signaling_url, created_at, updated_at) "
                  "VALUES ('srv-1', 'One', 'https://a', 'wss://a', 1, 1)");
        c.execute(
            "INSERT INTO accounts (id, customer_server_id, display_name, auth_mode, approval_status, created_at, updated_at) "
            "VALUES ('srv-1:a', 'srv-1', 'A', 'password', 'approved', 1, 1), ('srv-1:b', 'srv-1', 'B', 'password', 'approved', 1, 1)");
        c.execute("INSERT INTO account_sessions (id, account_id, revoked_at, created_at) VALUES ('sa', 'srv-1:a', NULL, 1), "
                  "('sb', 'srv-1:b', NULL, 1)");
    });
    // A session counts as open while revoked_at is NULL. The order by id makes the list comparable
    // as a whole, and a revoked row and a deleted row look the same to this query.
    const auto openSessions = [&db] {
        return onWorker<QStringList>(db, [](SqliteConnection &c) {
            QStringList ids;
            for (const SqlRow &row : c.query("SELECT id FROM account_sessions WHERE revoked_at IS NULL ORDER BY id"))
                ids << row.value(QStringLiteral("id")).toString();
            return ids;
        });
    };
    const auto storedAccounts
        = [&db] { return onWorker<qint64>(db, [](SqliteConnection &c) { return zelmor::testing::count(c, QStringLiteral("accounts")); }); };
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("a"), QStringLiteral("t-a"))));
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));

    // Sign-out ends b's open session but keeps both account rows; the removal after it takes b's
    // row away as well. Session sa of account a stays open through both.
    runUntilDone(accounts.logoutAccount(srv + QStringLiteral(":b")));
    EXPECT_EQ(openSessions(), QStringList { QStringLiteral("sa") });
    EXPECT_EQ(storedAccounts(), 2);

    runUntilDone(accounts.deleteAccount(srv + QStringLiteral(":b")));
    EXPECT_EQ(storedAccounts(), 1);
    EXPECT_EQ(openSessions(), QStringList { QStringLiteral("sa") });
}

TEST_F(AccountStoreTest, ADamagedStoredElementLocksNobodyOut)
{
    // The number 7 is not an object and is skipped, while the good element beside it is still
    // listed. Adding b afterwards must keep a, so the count goes from 1 to 2.
    setString(StoredAccountProfiles::preferenceKey, QStringLiteral(R"([7,{"id":"srv-1:a","serverId":"srv-1","status":"approved"}])"));
    ASSERT_EQ(accounts.getAccounts().size(), 1);
    runUntilDone(accounts.setActiveAccount(profile(srv, QStringLiteral("b"), QStringLiteral("t-b"))));
    EXPECT_EQ(accounts.getAccounts().size(), 2);

    // Element x has a creation date that cannot be parsed and is left out on its own; y after it
    // is still read.
    setString(ServerChoiceKeys::serverProfiles,
        QStringLiteral(R"([{"id":"x","createdAt":"yesterday"},{"id":"y","name":"Y","baseUrl":"https://y.example/api/customer/v1",)"
                       R"("socketUrl":"wss://y.example/rtc/signaling","createdAt":"2026-01-01T00:00:00Z","trustedBootstrap":true,)"
                       R"("trustExpiresAt":"2026-02-01T00:00:00Z","lastUsedAt":null}])"));
    ServerProfileLocalDataSourceImpl servers(prefs, std::make_shared<zelmor::testing::RecordedAccountNeighbours>());
    ASSERT_EQ(servers.getServers().size(), 1);
    EXPECT_EQ(servers.getServers().first().id, QStringLiteral("y"));
}

// Servers and accounts work on the same preferences and report to the same neighbour, so a change
// of server can be seen in the active account, and the told list collects the calls of both.
class ServerStoreTest : public zelmor::testing::PrefsFixture
{
protected:
    // Trust is counted from the clock's time at the moment of the call, so building the same
    // server again later would give it a later expiry.
    ServerProfileModel server(const QString &id, qint64 trustSecs)
    {
        ServerProfileModel p;
        p.id = id;
        p.name = id;
        p.baseUrl = QStringLiteral("https://%1.example/api/customer/v1").arg(id);
        p.socketUrl = QStringLiteral("wss://%1.example/rtc/signaling").arg(id);
        p.createdAt = clock.nowUtc();
        p.trustedBootstrap = true;
        p.trustExpiresAt = clock.nowUtc().addSecs(trustSecs);
        return p;
    }
    std::shared_ptr<zelmor::testing::RecordedAccountNeighbours> neighbours = std::make_shared<zelmor::testing::RecordedAccountNeighbours>();
    ServerProfileLocalDataSourceImpl servers { prefs, neighbours };
    AccountLocalDataSourceImpl accounts { prefs, neighbours, std::make_shared<LocalStore>() };
};

TEST_F(ServerStoreTest, ExpiredTrustIsNotOfferedAndSwitchingServersSwitchesAccounts)
{
    // The two servers differ in how long their trust lasts, 60 and 3600 seconds, which lets one
    // expire at the end while the other stays.
    runUntilDone(servers.saveServers({ server(QStringLiteral("one"), 60), server(QStringLiteral("two"), 3600) }));
    runUntilDone(servers.setActiveServer(server(QStringLiteral("one"), 60)));
    EXPECT_EQ(string(ServerChoiceKeys::activeBaseUrl), QStringLiteral("https://one.example/api/customer/v1"));
    runUntilDone(accounts.setActiveAccount(profile(QStringLiteral("one"), QStringLiteral("a"), QStringLiteral("t-one"))));

    // The count is compared with its value after the sign-in, so how often the sign-in itself
    // cleared the ranks does not matter to the checks.
    const auto cleared = [&] { return neighbours->told.count(QStringLiteral("clear ranks")); };
    const qsizetype signedIn = cleared();

    // To a server never used: no account, no session.
    runUntilDone(servers.setActiveServer(server(QStringLiteral("two"), 3600)));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
    EXPECT_EQ(accounts.getActiveAccount(), std::nullopt);
    EXPECT_EQ(cleared(), signedIn + 1) << "the other server's directory goes";

    // And back: the account of that server returns with its session, and nothing of the way.
    runUntilDone(servers.setActiveServer(server(QStringLiteral("one"), 60)));
    EXPECT_EQ(secure(SessionKeys::apiToken), QStringLiteral("t-one"));
    ASSERT_TRUE(servers.getActiveServer().has_value());
    EXPECT_EQ(cleared(), signedIn + 2);
    // The same server again keeps it.
    runUntilDone(servers.setActiveServer(server(QStringLiteral("one"), 60)));
    EXPECT_EQ(cleared(), signedIn + 2);

    // 61'000 milliseconds are 61 seconds, past the 60 of server one and well within the 3600 of
    // server two. The list therefore keeps one entry, and the active server is gone although its
    // id is still stored.
    clock.advance(61'000);
    EXPECT_EQ(servers.getServers().size(), 1);
    EXPECT_EQ(servers.getActiveServer(), std::nullopt) << "active_server_id still names it, but its trust ran out";
}
