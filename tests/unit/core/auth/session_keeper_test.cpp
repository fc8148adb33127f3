/*
 * Checks how a login session is renewed before it runs out: when it counts as due, how ticks and
 * retries trigger a renewal, how simultaneous renewals share one request, and what happens with no
 * refresher attached. The fixture hands one refresher, built on the fake repository, to both the
 * renewal and the keeper. Tests write an expiry into the preferences, move the virtual clock, let
 * detached work settle and then read the fake's counters.
 */
#include "application/domain/repositories/account_session_refresher.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/auth/session_keeper.h"
#include "core/auth/session_renewal.h"
#include "core/helper/errors/errors.h"

#include "fake_account_repository.h"
#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::runUntilDone;

class KeeperTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        const auto refresher = std::make_shared<AccountSessionRefresher>(repository);
        SessionRenewal::attach(refresher);
        SessionKeeper::instance().attach(refresher);
        // The keeper is a singleton and the renewal is reached through static calls, so state from
        // an earlier test would carry over without these resets.
        SessionRenewal::resetForTests();
        SessionKeeper::instance().resetForTests();
    }
    void TearDown() override
    {
        SessionKeeper::instance().resetForTests();
        SessionKeeper::instance().attach(nullptr);
        SessionRenewal::attach(nullptr);
    }
    // Writes a session whose expiry is relative to the virtual clock, so advancing the clock later
    // shortens the time left.
    void session(qint64 expiresInSecs, bool refresh = true)
    {
        setBool(SessionKeys::apiSessionPresent, true);
        setBool(SessionKeys::apiRefreshSessionPresent, refresh);
        setString(SessionKeys::apiSessionExpiresAt, clock.nowUtc().addSecs(expiresInSecs).toString(Qt::ISODate));
    }
    void settle()
    {
        // The condition never holds, so the wait runs to its limit and gives detached coroutines
        // time to proceed.
        zelmor::testing::waitUntil([] { return false; }, 5);
    }
    std::shared_ptr<zelmor::testing::FakeAccountRepository> repository = std::make_shared<zelmor::testing::FakeAccountRepository>();
};

TEST_F(KeeperTest, DueOnlyWithinTenMinutesAndWithARefreshToken)
{
    // 599 s and 601 s lie on either side of the ten-minute limit of 600 s.
    session(599);
    EXPECT_TRUE(SessionKeeper::isDueSoon(prefs));
    session(601);
    EXPECT_FALSE(SessionKeeper::isDueSoon(prefs));
    // Ten seconds left would be due, but there is no refresh session to renew with.
    session(10, false);
    EXPECT_FALSE(SessionKeeper::isDueSoon(prefs));
}

TEST_F(KeeperTest, TicksRenewASessionThatExpiresSoonAndRetryOnce)
{
    session(700);
    SessionKeeper::instance().start(prefs);
    SessionKeeper::instance().start(prefs);
    settle();
    EXPECT_EQ(repository->refreshCalls, 0) << "not due at start";
    EXPECT_EQ(repository->policyCalls, 1);

    clock.advance(120'000); // now 580 s left
    settle();
    EXPECT_EQ(repository->refreshCalls, 1) << "one periodic timer, though started twice";

    // Failing renewals: one pending retry however many ticks fail.
    repository->onRefresh = zelmor::testing::FakeAccountRepository::throwing(std::make_exception_ptr(AccountRepositoryException(
        "down", "network_unavailable", CustomerErrorState::networkUnavailable, CustomerUserState::connectionUnavailable, true, false)));
    // The fake writes no new expiry itself, so the stored one, now 460 s away, is still due.
    clock.advance(120'000);
    settle();
    EXPECT_EQ(repository->refreshCalls, 2);
    EXPECT_TRUE(SessionKeeper::instance().hasRetryPending());
    clock.advance(20'000);
    settle();
    EXPECT_EQ(repository->refreshCalls, 3) << "the retry";
    EXPECT_TRUE(SessionKeeper::instance().hasRetryPending());
}

TEST_F(KeeperTest, RenewalIsSharedAndReadsARefusalRightAfterASuccessAsACrossing)
{
    session(3600);
    repository->refreshDelayMs = 50;
    // All three start before the clock moves, so they join the one refresh that ends at 50 ms.
    auto a = begin(SessionRenewal::renew());
    auto b = begin(SessionRenewal::renew());
    auto c = begin(SessionRenewal::renew());
    clock.advance(50);
    settle();
    EXPECT_EQ(repository->refreshCalls, 1);
    EXPECT_EQ(a.result(), SessionRenewalOutcome::renewed);
    EXPECT_EQ(c.result(), SessionRenewalOutcome::renewed);

    repository->refreshDelayMs = 0;
    repository->onRefresh = zelmor::testing::FakeAccountRepository::throwing(std::make_exception_ptr(AccountRepositoryException(
        "expired", "invalid_refresh", CustomerErrorState::sessionExpired, CustomerUserState::signInAgain, false, true)));
    // The refusal comes 10 s after the success and still reads as renewed. After another 30 s, 40
    // s from that success, the same error counts as refused.
    clock.advance(10'000);
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::renewed);
    clock.advance(30'000);
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::refused);

    repository->onRefresh = [] { return std::optional<AccountProfileEntity>(); };
    EXPECT_EQ(runUntilDone(SessionRenewal::renew()), SessionRenewalOutcome::unreachable) << "no active account";
}

TEST_F(KeeperTest, WithoutARefresherRenewalAndThePolicyReloadFailLoudlyInsteadOfRetrying)
{
    SessionRenewal::attach(nullptr);
    SessionKeeper::instance().attach(nullptr);
    // With 60 s left the session is due, so start attempts a renewal right away.
    session(60);
    EXPECT_THROW(runUntilDone(SessionRenewal::renew()), StateError);

    // The start's first renewal and policy reload run detached: their errors reach the zone.
    QStringList reported;
    GuardedZone::setHandler([&reported](std::exception_ptr error, const QStringList &, const QString &origin) {
        try {
            std::rethrow_exception(error);
        } catch (const StateError &) {
            reported << origin;
        } catch (...) { }
    });
    SessionKeeper::instance().start(prefs);
    settle();
    // The handler holds a reference to the local list, so it must be removed before the test
    // returns.
    GuardedZone::setHandler({});
    // One entry comes from the renewal and one from the policy reload.
    EXPECT_EQ(reported, (QStringList { QStringLiteral("session_keeper"), QStringLiteral("session_keeper") }));
    EXPECT_FALSE(SessionKeeper::instance().hasRetryPending()) << "no retry can help";

    // Awaited directly, the same errors reach the caller instead of the zone.
    EXPECT_THROW(runUntilDone(SessionKeeper::instance().renewIfDueSoon()), StateError);
    EXPECT_THROW(runUntilDone(SessionKeeper::instance().refreshPolicy()), StateError);
    EXPECT_EQ(repository->refreshCalls, 0);
    EXPECT_EQ(repository->policyCalls, 0);
}
