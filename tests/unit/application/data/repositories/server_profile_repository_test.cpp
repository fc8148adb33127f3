/*
 * Exercises verifying a server, saving it and making it the active one, with the real local data
 * source over the fixture's preferences. The remote check is a fake that accepts any host for one
 * hour of the fixture's clock, so moving the clock lets a verification run out. Order matters
 * throughout: a save is accepted only for the server validated just before it, and the server
 * saved last is the active one until another is chosen.
 */
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/data/repositories/server_profile_repository_impl.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/customer_contract/customer_trusted_hosts.h"

#include "core/config/server_choice_keys.h"
#include "prefs_fixture.h"
#include "recorded_account_neighbours.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

class FakeBootstrap : public ServerBootstrapRemoteDataSource
{
public:
    explicit FakeBootstrap(Clock &clock)
        : _clock(clock)
    { }
    QCoro::Task<ServerBootstrapModel> validateServer(QString selector) override
    {
        // Everything is derived from the host asked for, including two allowed domains: the host
        // itself and the same host with "rtc." in front. The verification ends 3600 seconds after
        // the clock's current time.
        co_return ServerBootstrapModel(true, selector, QStringLiteral("https://%1/api/customer/v1/").arg(selector),
            QStringLiteral("wss://%1/rtc/signaling").arg(selector), _clock.nowUtc().addSecs(3600),
            QStringList { selector, QStringLiteral("rtc.") + selector });
    }

private:
    // Held by reference, so the fixture's clock must outlive this object; moving that clock shifts
    // the expiry of later validations.
    Clock &_clock;
};

} // namespace

class ServerRepositoryTest : public zelmor::testing::PrefsFixture
{
protected:
    ServerProfileEntity validateAndSave(const QString &host)
    {
        const auto verified = runUntilDone(repository.validateServer(host));
        return runUntilDone(repository.saveServer(verified.apiBaseUrl(), verified.displayName(), verified.rtcSignalingUrl()));
    }
    std::shared_ptr<ServerProfileLocalDataSourceImpl> servers
        = std::make_shared<ServerProfileLocalDataSourceImpl>(prefs, std::make_shared<zelmor::testing::RecordedAccountNeighbours>());
    // Counted up by the id maker below, which hands out id-1, id-2 and so on. A server that got a
    // second id would therefore be noticed.
    int ids = 0;
    ServerProfileRepositoryImpl repository { servers, std::make_shared<FakeBootstrap>(clock),
        [this] { return QStringLiteral("id-%1").arg(++ids); } };
};

TEST_F(ServerRepositoryTest, SavesOnlyWhatWasJustVerified)
{
    const auto a = validateAndSave(QStringLiteral("a.example"));
    EXPECT_EQ(a.baseUrl, QStringLiteral("https://a.example/api/customer/v1")) << "one trailing slash dropped";
    EXPECT_EQ(string(ServerChoiceKeys::activeServerId), a.id);

    // The verification now on hand is for a.example, so the b.example values must be refused
    // although they are well formed.
    runUntilDone(repository.validateServer(QStringLiteral("a.example")));
    try {
        runUntilDone(repository.saveServer(
            QStringLiteral("https://b.example/api/customer/v1/"), QStringLiteral("b"), QStringLiteral("wss://b.example/rtc/signaling")));
        ADD_FAILURE() << "saved a server that was not verified";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Verified customer bootstrap is required."));
    }
    // 3,601,000 ms is 3601 seconds, one more than the fake grants. The values saved next are the
    // verified ones, so time alone is the reason for the refusal.
    clock.advance(3'601'000);
    try {
        runUntilDone(repository.saveServer(QStringLiteral("https://a.example/api/customer/v1/"), QStringLiteral("a.example"),
            QStringLiteral("wss://a.example/rtc/signaling")));
        ADD_FAILURE() << "saved after the verified trust ran out";
    } catch (const StateError &) { }
}

TEST_F(ServerRepositoryTest, ASavedAgainServerKeepsItsIdAndItsAccounts)
{
    const auto first = validateAndSave(QStringLiteral("a.example"));
    // The account is filed under the server's id. If saving again made a new id, the lookup
    // through again.id below would not find it.
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, first.id, first.id + QStringLiteral(":7")));
    validateAndSave(QStringLiteral("b.example"));

    // a.example's trust runs out, and b.example is saved again meanwhile.
    clock.advance(3'601'000);
    validateAndSave(QStringLiteral("b.example"));
    const auto again = validateAndSave(QStringLiteral("a.example"));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.createdAt, first.createdAt);
    EXPECT_EQ(CustomerAccountScope::activeAccountIdForServer(prefs, again.id), first.id + QStringLiteral(":7"));
    // The server stood before b.example until now; saving it again puts it behind instead of
    // updating it in place.
    EXPECT_EQ(servers->getServers().last().id, first.id) << "moved to the end";
}

// The document's allowed domains travel with the saved server: an answer may name a signalling
// host of its own among them, and switching back to a stored server brings its list back.
TEST_F(ServerRepositoryTest, TheAllowedDomainsOfTheActiveServerAreStored)
{
    validateAndSave(QStringLiteral("a.example"));
    EXPECT_EQ(prefs.getStringListValue(CustomerTrustedHosts::allowedDomainsKey),
        (QStringList { QStringLiteral("a.example"), QStringLiteral("rtc.a.example") }));
    EXPECT_TRUE(CustomerTrustedHosts::fromPrefs(prefs).admitsSignalingUrl(QStringLiteral("wss://rtc.a.example/rtc/signaling")));

    // Saving b.example makes it active and replaces the stored domains, so the signalling host of
    // a.example is no longer admitted.
    const auto b = validateAndSave(QStringLiteral("b.example"));
    EXPECT_FALSE(CustomerTrustedHosts::fromPrefs(prefs).admitsSignalingUrl(QStringLiteral("wss://rtc.a.example/rtc/signaling")));

    // The first profile is a.example, saved before b.example. Its domains were kept with it, so
    // setActiveServer can restore them without another validation.
    ServerProfileModel a = servers->getServers().first();
    EXPECT_EQ(a.allowedDomains, (QStringList { QStringLiteral("a.example"), QStringLiteral("rtc.a.example") }));
    runUntilDone(servers->setActiveServer(a));
    EXPECT_TRUE(CustomerTrustedHosts::fromPrefs(prefs).admitsSignalingUrl(QStringLiteral("wss://rtc.a.example/rtc/signaling")));
    EXPECT_NE(b.id, a.id);
}
