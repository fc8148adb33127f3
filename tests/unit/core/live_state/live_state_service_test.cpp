/*
 * Feeds live events to the service and checks three results: whether handle() accepted the event,
 * which changes were published and which profile hooks ran. Events pass a gate that remembers ids
 * and the last sequence number, so the order of sends within a test matters. Published changes
 * collect in `heard`, and the event loop has to run before that list is read. A service that
 * replaces another starts with an empty gate and needs its own connection to `heard`.
 */
#include "core/live_state/live_state_service.h"

#include "core/account_scope/customer_account_scope.h"

#include "prefs_fixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

class RecordingProfile final : public LiveProfileNeighbours
{
public:
    void somebodyChangedTheirPicture(qint64 personId) override { pictures << personId; }
    // Own picture changes share the list with other people's, marked -1, so one list shows the
    // order of both.
    void ownPictureChanged() override { pictures << -1; }
    void ownProfileChanged() override { ++ownChanges; }
    QList<qint64> pictures;
    int ownChanges = 0;
};

QJsonValue envelope(const QString &eventId, std::optional<qint64> sequence, QJsonObject data = {})
{
    QJsonObject o { { QStringLiteral("event_id"), eventId }, { QStringLiteral("data"), data } };
    // Without a number the key is left out altogether, not written as null.
    if (sequence)
        o.insert(QStringLiteral("sequence"), *sequence);
    return o;
}

class LiveStateServiceTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the service is given a pointer to its prefs.
        PrefsFixture::SetUp();
        service = std::make_unique<LiveStateService>(profile, &prefs);
        // The service is also the context object, so the connection ends with it. A test that
        // builds another service and wants to read `heard` has to connect again.
        QObject::connect(service.get(), &LiveStateFeed::changes, service.get(), [this](const LiveStateChange &c) { heard << c; });
    }
    QList<LiveStateAction> actions()
    {
        // Delivers changes that are still queued before the list is read.
        QCoreApplication::processEvents();
        QList<LiveStateAction> out;
        for (const auto &c : heard)
            out << c.action;
        return out;
    }
    bool send(const QString &id, std::optional<qint64> sequence, const QString &operation = QStringLiteral("added"))
    {
        // The channel id is padded with spaces on purpose; the test below expects it back as
        // "ch-1".
        return service->handle(QStringLiteral("live:membership-changed"),
            envelope(
                id, sequence, { { QStringLiteral("operation"), operation }, { QStringLiteral("channel_id"), QStringLiteral(" ch-1 ") } }));
    }

    std::shared_ptr<RecordingProfile> profile = std::make_shared<RecordingProfile>();
    std::unique_ptr<LiveStateService> service;
    QList<LiveStateChange> heard;
};

using A = LiveStateAction;

TEST_F(LiveStateServiceTest, GateDropsRepeatsAndStaleAndTurnsAGapIntoARefill)
{
    struct Case
    {
        const char *name;
        QList<std::pair<QString, std::optional<qint64>>> events;
        QList<bool> handled;
        QList<A> published;
    };
    // In the gap row 8 arrives where 7 was due: it is accepted, but published as a refill in place
    // of its own action, and 9 then counts as next in line. In the stale row "b" with 3 falls
    // behind 7 and is dropped without its id being kept, so "b" with 8 still gets through. Two
    // events with an empty id are not repeats of each other.
    const QList<Case> cases {
        { "same id twice (both sockets in a hand-over)", { { "e1", 5 }, { "e1", 5 } }, { true, false }, { A::channelGained } },
        { "gap 5, 6, 8 then 9", { { "a", 5 }, { "b", 6 }, { "c", 8 }, { "d", 9 } }, { true, true, true, true },
            { A::channelGained, A::channelGained, A::refillNeeded, A::channelGained } },
        { "same sequence, other id", { { "a", 5 }, { "b", 5 } }, { true, false }, { A::channelGained } },
        { "stale id is not remembered", { { "a", 7 }, { "b", 3 }, { "b", 8 } }, { true, false, true },
            { A::channelGained, A::channelGained } },
        { "first number after start is no gap", { { "a", 40 } }, { true }, { A::channelGained } },
        { "no sequence, no id: always applied", { { "", std::nullopt }, { "", std::nullopt } }, { true, true },
            { A::channelGained, A::channelGained } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new service, so no id or number from the row before can affect it.
        service = std::make_unique<LiveStateService>(profile, &prefs);
        QObject::connect(service.get(), &LiveStateFeed::changes, service.get(), [this](const LiveStateChange &ch) { heard << ch; });
        heard.clear();
        QList<bool> handled;
        for (const auto &[id, seq] : c.events)
            handled << send(id, seq);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(actions(), c.published);
    }
    // The refill carries the event that revealed the gap, without a channel id.
    service = std::make_unique<LiveStateService>(profile, &prefs);
    QObject::connect(service.get(), &LiveStateFeed::changes, service.get(), [this](const LiveStateChange &ch) { heard << ch; });
    heard.clear();
    send("x", 1);
    // Jumping from 1 to 3 skips 2, so this event is published as the refill.
    send("y", 3);
    QCoreApplication::processEvents();
    // Stops the test here if a change is missing, since the lines below index into the list.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[1].event.eventId, QStringLiteral("y"));
    EXPECT_FALSE(heard[1].channelId.has_value());
    EXPECT_EQ(heard[0].channelId, QStringLiteral("ch-1"));
}

TEST_F(LiveStateServiceTest, ReadsEnvelopesTolerantly)
{
    const auto sequenceOf = [](const QByteArray &json) {
        // The parse result is dereferenced unchecked, so the texts passed in must be objects that
        // the parser accepts.
        return tryParseLiveEvent(QStringLiteral("live:message"), QJsonDocument::fromJson(json).object())->sequence;
    };
    EXPECT_EQ(sequenceOf(R"({"sequence": 12})"), 12);
    // A sequence that is text or a fraction counts as absent; the event itself still parses.
    EXPECT_FALSE(sequenceOf(R"({"sequence": "12"})").has_value());
    EXPECT_FALSE(sequenceOf(R"({"sequence": 12.5})").has_value());
    // A payload that is not an object and an unknown event name are both refused, and the list of
    // actions at the end shows they published nothing.
    EXPECT_FALSE(service->handle(QStringLiteral("live:message"), QJsonArray { 1, 2 }));
    EXPECT_FALSE(service->handle(QStringLiteral("live:message"), QStringLiteral("text")));
    EXPECT_FALSE(service->handle(QStringLiteral("live:unknown"), QJsonObject {}));
    // An unknown operation of a known event is still accepted, and asks for a refill since the
    // change can't be named.
    EXPECT_TRUE(send("z", std::nullopt, QStringLiteral("something_else")));
    EXPECT_TRUE(service->handle(QStringLiteral("live:channel-changed"), envelope("c", std::nullopt, { { "operation", "disabled" } })));
    EXPECT_EQ(actions(), (QList<A> { A::refillNeeded, A::channelLost }));
    EXPECT_EQ(liveStateActionName(A::groupChatsMoved), QStringLiteral("LiveStateAction.groupChatsMoved"));
}

TEST_F(LiveStateServiceTest, AlertsAreKeyedByWakeIdAndNeverMoveTheSequence)
{
    const QString alert = QStringLiteral("live:alert");
    EXPECT_TRUE(service->handle(alert, envelope("e1", 50, { { "wake_id", 7 }, { "title", "Help" } })));
    // Dropped although its event id and sequence are new: wake id "7" as text is the same key as
    // the number 7.
    EXPECT_FALSE(service->handle(alert, envelope("e2", 51, { { "wake_id", "7" } })));
    // Without a wake id there is nothing to compare, so both of these identical alerts are raised.
    EXPECT_TRUE(service->handle(alert, envelope("", std::nullopt, {})));
    EXPECT_TRUE(service->handle(alert, envelope("", std::nullopt, {})));
    // Still 0 after an alert numbered 50, so the next ordinary event can't look stale or show a
    // gap because of an alert.
    EXPECT_EQ(service->gate().lastSequence(), 0);
    EXPECT_EQ(actions(), (QList<A> { A::alertRaised, A::alertRaised, A::alertRaised }));
}

TEST_F(LiveStateServiceTest, ProfileHooksRunForPictureAndProfileChanges)
{
    // One event naming both the name and the picture touches the profile and the own picture.
    service->handle(QStringLiteral("live:account-changed"), envelope("p1", 1, { { "changed", QJsonArray { "name", "picture" } } }));
    // The user id comes as text here and must still reach the hook as the number 42.
    service->handle(QStringLiteral("live:members-changed"), envelope("p2", 2, { { "operation", "avatar" }, { "user_id", "42" } }));
    service->handle(QStringLiteral("live:members-changed"), envelope("p3", 3, { { "operation", "joined" }, { "user_id", 43 } }));
    // Two entries for three events: "joined" is no picture change. value(1) gives 0 when the entry
    // is missing, so a short list fails the check and does not crash.
    EXPECT_EQ(profile->pictures.size(), 2);
    EXPECT_EQ(profile->pictures.value(1), 42);
    EXPECT_EQ(profile->ownChanges, 1);
}

// After another account signs in, or the user switches account or server, that account's own
// (lower) sequence numbers must be applied.
TEST_F(LiveStateServiceTest, GateStartsAfreshForAnotherAccountAndOnSignIn)
{
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs), QStringLiteral("1")));
    service = std::make_unique<LiveStateService>(profile, &prefs);
    EXPECT_TRUE(send("a", 900));
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs), QStringLiteral("2")));
    // 3 is far below 900, yet it is applied with no call to resetGate(): the change of active
    // account alone starts the gate anew.
    EXPECT_TRUE(send("b", 3));
    EXPECT_TRUE(send("c", 4));
    // The account stays the same here, so nothing but this call tells the gate that numbering
    // restarts; otherwise 1 would fall behind 4.
    service->resetGate();
    EXPECT_TRUE(send("d", 1)) << "a new sign-in numbers from the start";
    EXPECT_TRUE(send("a", 2)) << "ids of an earlier sign-in are forgotten";
}

} // namespace
} // namespace zelmor
