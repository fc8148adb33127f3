/*
 * Runs the account link on a virtual clock with a fake source of admissions, so back-off and
 * hand-over can be checked to the millisecond. Time moves when a test advances it, and the fake
 * notes when each request came in. Tests compare those times, or the count of session checks, with
 * what the link should have done by then.
 */
#include "core/live_state/account_live_link.h"

#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"

#include "coro_test.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Answers admissions after `delayMs` of virtual time with what the test sets.
class FakeAdmissions final : public LiveLinkAdmissions
{
public:
    explicit FakeAdmissions(Clock &clock)
        : clock(clock)
    { }
    QCoro::Task<LiveLinkAdmission> admit() override
    {
        // Noted before the wait, so a request that is still pending is already in the list.
        askedAtMs << clock.monotonicMs();
        if (delayMs > 0)
            co_await clock.delay(delayMs);
        // `answer` is read after the wait. With no delay the coroutine does not suspend and the
        // caller has its answer at once.
        co_return answer;
    }

    Clock &clock;
    LiveLinkAdmission answer;
    qint64 delayMs = 0;
    QList<qint64> askedAtMs;
};

// No socket connects in these tests: no live event arrives.
class SilentFeed final : public LiveStateFeed
{
public:
    bool handle(const QString &, const QJsonValue &) override { return false; }
    void refillNeeded(const QString &) override { }
};

class AccountLiveLinkTest : public ::testing::Test
{
protected:
    void SetUp() override { link.attach(remote, std::make_shared<SilentFeed>()); }
    void TearDown() override
    {
        // A stop waits for a running attempt, which may wait on virtual time.
        auto stopping = testing::begin(link.stop());
        // The stop has to begin before the clock moves, and the wait comes last: a pending
        // admission ends when virtual time passes, and nothing else here advances it. Ten seconds
        // exceeds the longest delay set in these tests, 1'000 ms.
        clock.advance(10'000);
        testing::runUntilDone(stopping);
    }

    // Declared first because the fake holds a reference to it and the link is built from it;
    // members are destroyed in reverse order, so the clock goes last.
    VirtualClock clock;
    std::shared_ptr<FakeAdmissions> remote = std::make_shared<FakeAdmissions>(clock);
    AccountLiveLink link { clock };
};

TEST(AccountLiveLinkAttach, StartingWithNothingAttachedThrowsAndLeavesTheLinkUnwanted)
{
    VirtualClock clock;
    AccountLiveLink link { clock };
    EXPECT_THROW(link.start(), StateError);
    EXPECT_FALSE(link.isStarted());
    EXPECT_FALSE(link.isOpening());
    // A minute passes to show that the failed start left no retry behind.
    clock.advance(60'000);
    EXPECT_FALSE(link.retryPending());
    EXPECT_THROW(link.attach(nullptr, std::make_shared<SilentFeed>()), ArgumentError);
}

TEST_F(AccountLiveLinkTest, WithoutASessionItLooksAgainEveryMinuteAndNeverAsksForAnAdmission)
{
    int tests = 0;
    link.start([&tests]() -> QCoro::Task<bool> {
        ++tests;
        co_return false;
    });
    EXPECT_EQ(tests, 1);
    // One millisecond short of the minute must not trigger a second look; the next millisecond
    // must.
    clock.advance(59'999);
    EXPECT_EQ(tests, 1);
    clock.advance(1);
    EXPECT_EQ(tests, 2);
    clock.advance(60'000);
    EXPECT_EQ(tests, 3);
    EXPECT_TRUE(remote->askedAtMs.isEmpty());
}

TEST_F(AccountLiveLinkTest, AnAdmissionWithoutAnAddressIsRetriedWithBackOff)
{
    remote->answer.token = QStringLiteral("token");
    link.start();
    clock.advance(2'000);
    clock.advance(5'000);
    clock.advance(10'000);
    // The waits grow by 2, 5 and 10 seconds: 0 + 2'000 = 2'000, + 5'000 = 7'000, + 10'000 =
    // 17'000.
    EXPECT_EQ(remote->askedAtMs, (QList<qint64> { 0, 2'000, 7'000, 17'000 }));
    EXPECT_FALSE(link.hasSocket());
}

TEST_F(AccountLiveLinkTest, ChannelSocketConnectingDuringTheAdmissionLeavesNoSocket)
{
    remote->answer.token = QStringLiteral("token");
    remote->answer.signalingUrl = QStringLiteral("wss://127.0.0.9:1/rtc/signaling");
    remote->delayMs = 1'000;
    link.start();
    // The admission asked for at 0 is still waiting here. Its answer at 1'000 has a usable
    // address, yet it must open no socket and plan no retry.
    link.yieldToChannelSocket();
    clock.advance(1'000);
    EXPECT_FALSE(link.hasSocket());
    EXPECT_FALSE(link.retryPending());
    EXPECT_FALSE(link.isOpening());
    // The channel socket drops: an attempt at once, no back-off.
    link.takeOverFromChannelSocket();
    EXPECT_EQ(remote->askedAtMs, (QList<qint64> { 0, 1'000 }));
    // A take-over without a yield before does nothing.
    link.takeOverFromChannelSocket();
    EXPECT_EQ(remote->askedAtMs.size(), 2);
}

TEST_F(AccountLiveLinkTest, OriginAndPathOfTheAdmittedAddress)
{
    struct Case
    {
        const char *url;
        const char *origin;
        const char *path;
    };
    // A missing port is filled in from the scheme (443 for wss, 80 for ws) and a missing path
    // becomes /rtc/signaling. A port or path that is given stays, as does the scheme.
    for (const Case &c : { Case { "wss://panel.example", "wss://panel.example:443", "/rtc/signaling" },
             Case { "https://panel.example:8443/own/path", "https://panel.example:8443", "/own/path" },
             Case { "ws://panel.example", "ws://panel.example:80", "/rtc/signaling" } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AccountLiveLink::originOf(QUrl(QString::fromLatin1(c.url))), QUrl(QString::fromLatin1(c.origin)));
        EXPECT_EQ(AccountLiveLink::pathOf(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.path));
    }
}

} // namespace
} // namespace zelmor
