// Accounts end to end against the simulated panel: server setup, sign-in, guest entry,
// registration request, refresh, the update client's 401 renewal, switch, sign-out and removal.
#include "application/data/data_sources/account/customer_session_store.h"
#include "application/data/data_sources/account/password_change_service.h"
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/repositories/account_repository_impl.h"
#include "application/data/repositories/server_profile_repository_impl.h"
#include "application/domain/repositories/account_session_refresher.h"
#include "core/account/account_local_data_source.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_renewal.h"
#include "core/auth/session_state.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/navigation/stored_route_guard.h"
#include "core/network/auth_interceptor.h"
#include "core/network/customer_http_policy.h"
#include "core/network/customer_retry_interceptor.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"
#include "panel_fixture.h"
#include "recorded_account_neighbours.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::PanelFixture;
using zelmor::testing::RecordedAccountNeighbours;
using zelmor::testing::runUntilDone;

namespace {

// Request paths in the panel's log are full, while the update client asks for paths relative to
// its base address. Counting "/config" therefore compares against "/api/customer/v1/config", and
// queued answers need the same full form to match.
const QString kApi = QStringLiteral("/api/customer/v1");

// Fetches the log anew on each call and counts entries whose method and path both equal the
// arguments exactly. Counts run on through a test and are not reset between steps, so a later
// expectation includes the earlier requests.
int countRequests(const QString &method, const QString &path)
{
    int n = 0;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
        const auto o = entry.toObject();
        if (o.value("method").toString() == method && o.value("path").toString() == kApi + path)
            ++n;
    }
    return n;
}

// Wires the real repositories, data sources and interceptors to the panel over a store in a
// temporary directory. Members that need no panel address are built in their declarations, in an
// order where later ones use earlier ones. The client, the remote source and the account
// repository wait for SetUp, which knows the address. A 401 on the client can reach the repository
// again through SessionRenewal and the attached refresher, so renewal is tested over the same
// stored session that sign-in wrote.
class AccountsOnPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters here: the panel starts a fresh test, the preferences are initialised
        // before the first write, and the panel's host is on the allowed list before its setup
        // document is verified.
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        runUntilDone(prefs.init());
        runUntilDone(prefs.setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));

        client = HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase));
        client->addInterceptor(std::make_shared<AuthInterceptor>(prefs));
        const auto &delays = CustomerHttpPolicy::retryDelaysMs;
        client->addInterceptor(std::make_shared<CustomerRetryInterceptor>(client, 2, std::vector<qint64>(delays.begin(), delays.end())));
        remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(client, prefs);
        repository = std::make_shared<AccountRepositoryImpl>(
            accounts, remote, servers, prefs, std::make_shared<CustomerSessionStore>(prefs), neighbours);
        sl().registerSingleton<AccountRepository>(repository);
        // SessionRenewal is reached through static calls, so this is the link from a refused
        // request back to this fixture's repository.
        SessionRenewal::attach(std::make_shared<AccountSessionRefresher>(repository));
        // Forgets renewals made by an earlier test. A recent renewal changes how a refusal is
        // taken, as the second test shows, so leftovers would make results depend on the test
        // order.
        SessionRenewal::resetForTests();

        // Server setup: verify the panel's signed document, then save it as the active server.
        const auto verified = runUntilDone(serverRepository.validateServer(panel.origin.toString()));
        // Saves what the verified document says, not values typed into the test. The id that comes
        // back is later expected as the prefix of account ids.
        const auto server
            = runUntilDone(serverRepository.saveServer(verified.apiBaseUrl(), verified.displayName(), verified.rtcSignalingUrl()));
        serverId = server.id;
        // A fatal failure in SetUp makes the test framework skip the test body, so no sign-in is
        // tried without an active server. TearDown still runs.
        ASSERT_TRUE(BootstrapRouteGuard::hasTrustedActiveBootstrap(prefs));
    }
    void TearDown() override
    {
        // The refresher shares ownership of the repository and is held outside the fixture.
        // Detaching it first keeps a later renewal from reaching a repository whose store is about
        // to be destroyed with the fixture.
        SessionRenewal::attach(nullptr);
        sl().reset();
        runUntilDone(PanelFixture::reset());
    }
    // Gives an empty optional when nothing is stored, so signed-out checks compare with
    // std::nullopt and token checks compare two optionals directly.
    std::optional<QString> secure(const QString &key) { return runUntilDone(prefs.getSecureStringValue(key)); }
    // What the sign-in screen adds after the repository let the user in.
    void markSignedIn(const QString &mode)
    {
        runUntilDone(prefs.setBoolValue(SessionKeys::isUserLogin, true));
        runUntilDone(prefs.setStringValue(SessionKeys::authMode, mode));
    }

    QTemporaryDir dir;
    // Secure values stay in memory and the rest goes to p.ini. The directory is declared first, so
    // it exists when the path is formed and is deleted after the preferences are destroyed.
    SharedPrefsStorageService prefs { std::make_unique<InMemorySecureKeyStore>(), dir.filePath("p.ini") };
    std::shared_ptr<HttpClient> client;
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    // One recorder is shared by both local data sources and the repository, so its list shows the
    // order of events across them.
    std::shared_ptr<RecordedAccountNeighbours> neighbours = std::make_shared<RecordedAccountNeighbours>();
    std::shared_ptr<AccountLocalDataSourceImpl> accounts
        = std::make_shared<AccountLocalDataSourceImpl>(prefs, neighbours, std::make_shared<LocalStore>());
    std::shared_ptr<ServerProfileLocalDataSourceImpl> servers = std::make_shared<ServerProfileLocalDataSourceImpl>(prefs, neighbours);
    // Server ids come from this callback: a new UUID in its 36-character form without braces.
    ServerProfileRepositoryImpl serverRepository { servers, std::make_shared<EndpointProfileBootstrapDataSource>(),
        [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); } };
    std::shared_ptr<AccountRepositoryImpl> repository;
    QString serverId;
};

} // namespace

TEST_F(AccountsOnPanel, SignInRenewalSwitchAndSignOut)
{
    // No server is named. The prefix check on the id shows that the account was bound to the
    // server saved in SetUp.
    const auto op = runUntilDone(repository->login(std::nullopt, "operator", "operator-pass-1"));
    ASSERT_TRUE(op.canEnterApp());
    EXPECT_TRUE(op.id.startsWith(serverId + ":"));
    EXPECT_EQ(op.host, PanelFixture::info().customerDomain) << "a server on its own port keeps it";
    markSignedIn("logged_in");
    EXPECT_TRUE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::mustChangePassword));
    const auto firstRefresh = secure(SessionKeys::apiRefreshToken);
    // Without a first token, the later "not equal" check would pass for whatever the renewal
    // stored, so its presence is required here.
    ASSERT_TRUE(firstRefresh.has_value());
    EXPECT_TRUE(prefs.getStringValue(CustomerFeaturePolicySnapshot::configKey).has_value()) << "configuration cached at sign-in";
    EXPECT_TRUE(neighbours->told.contains("live link")) << neighbours->told.join(" | ").toStdString();
    EXPECT_TRUE(neighbours->told.contains("audit login succeeded")) << neighbours->told.join(" | ").toStdString();

    // A 401 on the update client: one renewal (the refresh token rotates), one re-send.
    runUntilDone(PanelFixture::unauthorizedNext(kApi + "/config"));
    const auto answer = runUntilDone(client->get("/config"));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(countRequests("POST", "/session/refresh"), 1);
    EXPECT_EQ(countRequests("GET", "/config"), 4) << "sign-in's load, the refused one, the renewal's load and the re-send";
    EXPECT_NE(secure(SessionKeys::apiRefreshToken), firstRefresh);

    // Three requests refused at once share one renewal.
    runUntilDone(PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "method", "GET" }, { "path", kApi + "/config" } } },
        { "status", 401 }, { "error", QJsonObject { { "shape", "object" }, { "code", "session_expired" } } }, { "times", 3 } }));
    // begin starts a request without waiting for its answer, so the three are under way together.
    // Finishing each in turn would let the first renewal complete before the second request was
    // sent, and nothing would be shared.
    auto a = begin(client->get("/config"));
    auto b = begin(client->get("/config"));
    auto c = begin(client->get("/config"));
    EXPECT_EQ(runUntilDone(a).statusCode, 200);
    EXPECT_EQ(runUntilDone(b).statusCode, 200);
    EXPECT_EQ(runUntilDone(c).statusCode, 200);
    // One renewal came from the single 401 above and one from this group, which makes 2. A renewal
    // per refused request would have made 4.
    EXPECT_EQ(countRequests("POST", "/session/refresh"), 2);

    // A second account, then back: each keeps its own session.
    const QString operatorToken = *secure(SessionKeys::apiToken);
    const auto field = runUntilDone(repository->login(std::nullopt, "field.agent", "field-pass-1"));
    ASSERT_TRUE(field.canEnterApp());
    EXPECT_NE(secure(SessionKeys::apiToken), operatorToken);
    runUntilDone(repository->switchAccount(op.id));
    EXPECT_EQ(secure(SessionKeys::apiToken), operatorToken);
    EXPECT_EQ(runUntilDone(repository->getAccounts()).size(), 2);

    // The policy refresh reloads the configuration with the stored token.
    runUntilDone(prefs.removeKey(CustomerFeaturePolicySnapshot::configKey));
    // The cached configuration was removed just before. Otherwise the copy from sign-in would
    // satisfy the next check even if nothing had been loaded.
    runUntilDone(repository->refreshCustomerPolicy());
    EXPECT_TRUE(prefs.getStringValue(CustomerFeaturePolicySnapshot::configKey).has_value());

    // Emptied so that the first three entries below belong to the sign-out and not to the earlier
    // sign-ins or the switch.
    neighbours->told.clear();
    runUntilDone(repository->logoutAccount(op.id));
    EXPECT_EQ(countRequests("POST", "/auth/logout"), 1);
    // Checks the order as well as the content: the audit entry comes before the sign-out is
    // announced, and live state stops after it. Further entries may follow.
    EXPECT_EQ(neighbours->told.mid(0, 3), (QStringList { "audit logout requested", "signed out", "live state stopped" }));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt);
    EXPECT_EQ(accounts->getActiveAccount(), std::nullopt);
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));

    runUntilDone(repository->deleteAccount(field.id));
    // Signing out kept the operator in the list, so there were still two accounts before the
    // removal and one is left after it.
    EXPECT_EQ(runUntilDone(repository->getAccounts()).size(), 1);
}

// Goes through the ways in one after another on the same store. The accounts pile up in the list,
// which the count at the end relies on.
TEST_F(AccountsOnPanel, EveryWayInAndARefusedRefresh)
{
    // A forced password change is stored by the repository itself.
    const auto fresh = runUntilDone(repository->login(std::nullopt, "new.user", "initial-pass-1"));
    ASSERT_TRUE(fresh.canEnterApp());
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::mustChangePassword));

    const auto pending = runUntilDone(repository->login(std::nullopt, "pending.user", "pending-pass-1"));
    EXPECT_FALSE(pending.canEnterApp());
    EXPECT_EQ(pending.status, AccountStatus::pending);
    EXPECT_EQ(accounts->getActiveAccount()->id, fresh.id) << "a refused sign-in of another account leaves the active one";

    EXPECT_TRUE(runUntilDone(repository->isGuestAccessAllowed()));
    const auto guest = runUntilDone(repository->guestLogin());
    EXPECT_TRUE(guest.canEnterApp());
    EXPECT_EQ(guest.loginEmail, QStringLiteral("guest"));

    const auto request = runUntilDone(repository->signup("new.person@test.example", " New Person ", "secret-pass-1"));
    EXPECT_FALSE(request.canEnterApp());
    // The spaces around the name passed in are gone in the stored request.
    EXPECT_EQ(request.displayName, QStringLiteral("New Person"));
    EXPECT_EQ(secure(SessionKeys::apiToken), std::nullopt) << "a registration request stores no session";

    // Signed in again, the server ends the session for good: the refresh signs out locally.
    const auto op = runUntilDone(repository->login(std::nullopt, "operator", "operator-pass-1"));
    markSignedIn("logged_in");
    // Queues a 401 for the refresh request itself, with a code that says the credentials are no
    // longer accepted. It is called again before each renewal that is to be refused.
    const auto refuseNextRefresh = [] {
        runUntilDone(PanelFixture::queueAnswer(
            QJsonObject { { "match", QJsonObject { { "method", "POST" }, { "path", kApi + "/session/refresh" } } }, { "status", 401 },
                { "error", QJsonObject { { "shape", "object" }, { "code", "invalid_credentials" } } } }));
    };
    // Created after the sign-ins, so it counts changes caused by the renewals below and nothing
    // earlier.
    QSignalSpy sessionChanged(&SessionState::instance(), &SessionState::changed);

    // Right after a renewal, a refusal is taken as two renewals crossing: nobody is signed out.
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::renewed);
    refuseNextRefresh();
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::renewed);
    ASSERT_TRUE(accounts->getActiveAccount().has_value());
    EXPECT_EQ(accounts->getActiveAccount()->id, op.id);
    EXPECT_TRUE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    EXPECT_EQ(sessionChanged.count(), 0);

    // Clears the memory of the renewal just made. The same refusal that was passed over above is
    // now taken at its word.
    SessionRenewal::resetForTests();
    refuseNextRefresh();
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::refused);
    EXPECT_EQ(sessionChanged.count(), 1) << "the router is told";
    EXPECT_EQ(accounts->getActiveAccount(), std::nullopt);
    EXPECT_EQ(secure(SessionKeys::apiRefreshToken), std::nullopt);
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs));
    // The five are new.user, pending.user, the guest, the registration request and the operator.
    // The forced sign-out ended a session but removed no entry.
    EXPECT_EQ(accounts->getAccounts().size(), 5) << op.id.toStdString() << " stays listed";
}

// A user the server makes change the password is held at the change route; the new password,
// sent through the update client, lets them on to the talk route.
TEST_F(AccountsOnPanel, AForcedPasswordChangeLetsTheUserOnToTheTalkRoute)
{
    const auto fresh = runUntilDone(repository->login(std::nullopt, "new.user", "initial-pass-1"));
    ASSERT_TRUE(fresh.canEnterApp());
    markSignedIn("logged_in");
    // The guard works on the same preferences that the password service writes, so one guard
    // instance gives a different answer once the flag is cleared.
    auto guard = std::make_shared<StoredRouteGuard>(prefs);
    AppRouter router(nullptr);
    router.setGuard(guard);
    // redirect returns the route to go to instead, or an empty string when the requested route may
    // be opened.
    EXPECT_EQ(router.redirect(QUrl("/ptt")), "/change_password");

    PasswordChangeService service(client, prefs);
    EXPECT_EQ(runUntilDone(service.change("short", "short")).outcome, PasswordChangeOutcome::tooShort);
    EXPECT_EQ(router.redirect(QUrl("/ptt")), "/change_password");
    EXPECT_EQ(runUntilDone(service.change("brand-new-pass-2", "brand-new-pass-2")).outcome, PasswordChangeOutcome::changed);
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::mustChangePassword));
    EXPECT_EQ(router.redirect(QUrl("/ptt")), "");
    // Both attempts reached the panel, the short one included, so "too short" here was found with
    // the server asked and not by a local check alone.
    EXPECT_EQ(countRequests("POST", "/auth/password"), 2);

    // The panel took it: the new password signs in, the old one no longer does.
    EXPECT_TRUE(runUntilDone(repository->login(std::nullopt, "new.user", "brand-new-pass-2")).canEnterApp());
    // Wrong credentials throw, unlike the pending user in the test above, who comes back as an
    // account that may not enter.
    EXPECT_THROW(runUntilDone(repository->login(std::nullopt, "new.user", "initial-pass-1")), AccountRepositoryException);
}
