// Places in a conversation: the body written and read back, its summary and web link, the live
// card's wording, the distance arithmetic, one position read, the position of a call for help,
// and which shares the keeper holds for which account and conversation.

#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/place_messages.h"
#include "core/finder/finder_guidance.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"
#include "observability/reporting/coming_and_going.h"

#include "chat_store_fixture.h"

#include <gtest/gtest.h>

namespace zelmor::testing {
namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(PlaceMessages, WireSummaryAndLink)
{
    // Both numbers have few decimals, so the five written here are padding zeros and the expected
    // texts are exact. The body's first line is for the program, the second for a reader, and the
    // third is the link.
    const ChatLocationMessage place(52.5, -1.25);
    const QString base = ChatLocationMessage::webMapBase();
    EXPECT_TRUE(base.startsWith(QStringLiteral("https://")));
    EXPECT_EQ(place.mapUrl(), base + QStringLiteral("/?mlat=52.50000&mlon=-1.25000#map=17/52.50000/-1.25000"));
    EXPECT_EQ(place.wire(), QStringLiteral("ZELMOR-LOCATION 52.50000 -1.25000\nMy location: 52.50000, -1.25000\n") + place.mapUrl());
    EXPECT_EQ(place.summary(), u8("Location \xC2\xB7 52.50000, -1.25000"));
    // Rounded to five decimals as the standard formatting writes them, minus sign included.
    EXPECT_EQ(ChatLocationMessage(-0.000001, 179.999996).summary(), u8("Location \xC2\xB7 -0.00000, 180.00000"));

    for (const auto &[lat, lng] : { std::pair { 90.0, -180.0 }, { -33.868820, 151.209296 }, { 0.0, 0.0 } }) {
        const auto back = ChatLocationMessage::parse(ChatLocationMessage(lat, lng).wire());
        ASSERT_TRUE(back) << lat << "," << lng;
        // Half a unit of the fifth decimal is the most that writing and reading back may lose.
        EXPECT_NEAR(back->latitude(), lat, 0.000005);
        EXPECT_NEAR(back->longitude(), lng, 0.000005);
    }
}

TEST(PlaceMessages, ParseReadsOnlyTheFirstLineWithinBounds)
{
    // Latitude comes first and may reach 90 either way, longitude 180, both ends included. White
    // space before the marker is skipped and runs of tabs or spaces separate the numbers. Signs,
    // exponents and bare decimal points are read, but a decimal comma, nan, inf and hexadecimal
    // are refused, although C's strtod would take the last three.
    const struct
    {
        const char *body;
        std::optional<std::pair<double, double>> place;
    } rows[] = {
        { "ZELMOR-LOCATION 90 -180", std::pair { 90.0, -180.0 } },
        { "ZELMOR-LOCATION -90 180", std::pair { -90.0, 180.0 } },
        { "ZELMOR-LOCATION 90.00001 0", std::nullopt },
        { "ZELMOR-LOCATION 0 180.5", std::nullopt },
        { "  \n\tZELMOR-LOCATION 1.5 2.5", std::pair { 1.5, 2.5 } },
        { "zelmor-location 1.5 2.5", std::nullopt },
        { "ZELMOR-LOCATION 1.5", std::nullopt },
        { "ZELMOR-LOCATION\t1.5\t\t2.5 and more words", std::pair { 1.5, 2.5 } },
        { "ZELMOR-LOCATION\n52.5210,13.4060", std::nullopt }, // numbers on line 2
        { "ZELMOR-LOCATION 1e1 -2.5E-1", std::pair { 10.0, -0.25 } },
        { "ZELMOR-LOCATION +1. .5", std::pair { 1.0, 0.5 } },
        { "ZELMOR-LOCATION 1,5 2", std::nullopt },
        { "ZELMOR-LOCATION nan 2", std::nullopt },
        { "ZELMOR-LOCATION inf 2", std::nullopt },
        { "ZELMOR-LOCATION 0x1A 2", std::nullopt },
        { "ZELMOR-LOCATIONS 1 2", std::pair { 1.0, 2.0 } }, // the marker word is not compared further
        { "Meet me at ZELMOR-LOCATION 1 2", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &row : rows) {
        const auto place = ChatLocationMessage::parse(u8(row.body));
        ASSERT_EQ(place.has_value(), row.place.has_value()) << row.body;
        // The quick test must agree with the full parse on each row, or a message could be shown
        // as a place that cannot be read.
        EXPECT_EQ(ChatLocationMessage::looksLikeLocation(u8(row.body)), row.place.has_value()) << row.body;
        if (place) {
            EXPECT_DOUBLE_EQ(place->latitude(), row.place->first) << row.body;
            EXPECT_DOUBLE_EQ(place->longitude(), row.place->second) << row.body;
        }
    }
}

TEST(PlaceMessages, LiveCardWording)
{
    // Time left is rounded down to whole units: 3599 s is 59 minutes and 61 s is 1 minute. Hours
    // appear from 3600 s, with the minutes padded to two digits, and below 60 s the seconds are
    // counted.
    const struct
    {
        qint64 left;
        const char *text;
    } leftRows[] = { { 3660, "1 h 01 m left" }, { 28800, "8 h 00 m left" }, { 3600, "1 h 00 m left" }, { 3599, "59 minutes left" },
        { 120, "2 minutes left" }, { 61, "1 minute left" }, { 60, "1 minute left" }, { 59, "59 seconds left" }, { 1, "1 second left" },
        { 0, "0 seconds left" } };
    for (const auto &row : leftRows)
        EXPECT_EQ(livePlaceTimeLeft(row.left), u8(row.text)) << row.left;

    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    // Ages are rounded down too. 59 s is still a moment ago, one second short of a day is 23 h,
    // and 30 h counts as one day.
    const struct
    {
        qint64 ageSeconds;
        const char *text;
    } ageRows[] = { { 30, "Last known a moment ago" }, { 59, "Last known a moment ago" }, { 60, "Last known 1 min ago" },
        { 3599, "Last known 59 min ago" }, { 5 * 3600, "Last known 5 h ago" }, { 24 * 3600 - 1, "Last known 23 h ago" },
        { 30 * 3600, "Last known 1 days ago" }, { 49 * 3600, "Last known 2 days ago" } };
    for (const auto &row : ageRows) {
        LivePlace live;
        live.latitude = 1;
        live.longitude = 2;
        live.movedAt = now.addSecs(-row.ageSeconds);
        EXPECT_EQ(livePlaceLastKnown(live, now), u8(row.text)) << row.ageSeconds;
    }
    // A latitude without a longitude is no position, even when the time is known.
    LivePlace unplaced;
    unplaced.movedAt = now;
    unplaced.latitude = 1;
    EXPECT_EQ(livePlaceLastKnown(unplaced, now), QStringLiteral("No position was shared"));
}

TEST(PlaceMessages, DistanceBearingAndTheirWords)
{
    // One degree along a great circle of a sphere with radius 6371 km is about 111195 m.
    EXPECT_NEAR(distanceMetres(0, 0, 1, 0), 111195, 5);
    EXPECT_DOUBLE_EQ(distanceMetres(10, 20, 10, 20), 0);
    // The two longitudes are 1 degree apart, not 359, so the difference must wrap.
    EXPECT_NEAR(distanceMetres(0, 179.5, 0, -179.5), 111195, 5) << "across the antimeridian";
    // Bearings run clockwise from north, so west is 270 and not -90. Two equal points have no
    // direction and give 0.
    const struct
    {
        double lat2, lng2, bearing;
    } bearings[] = { { 1, 0, 0 }, { 0, 1, 90 }, { -1, 0, 180 }, { 0, -1, 270 }, { 0, 0, 0 } };
    for (const auto &row : bearings)
        EXPECT_NEAR(bearingDegrees(0, 0, row.lat2, row.lng2), row.bearing, 1e-9) << row.lat2 << "," << row.lng2;
    EXPECT_DOUBLE_EQ(normaliseDegrees(-30), 330);
    EXPECT_DOUBLE_EQ(normaliseDegrees(720), 0);
    // Adding 360 to -1e-15 rounds to exactly 360 in a double, which would leave the range from 0
    // up to but not including 360.
    EXPECT_LT(normaliseDegrees(-1e-15), 360);

    // The unit is chosen before rounding, so 999 rounds to the nearest ten but stays in metres as
    // 1000 m. Without a poor accuracy the step is 10 m, and 0 is shown as 10 m. An accuracy of 80
    // widens the step to 50 m: 140 becomes 150 and 10 becomes 50. An accuracy of exactly 50 still
    // uses steps of ten.
    const struct
    {
        double metres;
        std::optional<double> accuracy;
        const char *text;
    } labels[] = { { 1500, {}, "1.5 km" }, { 1534, {}, "1.5 km" }, { 1000, {}, "1.0 km" }, { 999, {}, "1000 m" }, { 14, {}, "10 m" },
        { 0, {}, "10 m" }, { 24, {}, "20 m" }, { 25, {}, "30 m" }, { 140, 80.0, "150 m" }, { 140, 50.0, "140 m" }, { 10, 80.0, "50 m" } };
    for (const auto &row : labels)
        EXPECT_EQ(FinderGuidance::distanceLabel(row.metres, row.accuracy), u8(row.text)) << row.metres;
}

// The platform's location as a test sets it.
class SetPermissions final : public PermissionPlatform
{
public:
    PermissionStatus status = PermissionStatus::unavailable;
    bool serviceOn = true;
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return status; }
    bool locationServiceEnabled() override { return serviceOn; }
};

// Positions as a test sets them; a fix that takes `fixTakesMs` of virtual time.
class SetPositions final : public DevicePositionSource
{
public:
    explicit SetPositions(Clock &clock)
        : _clock(clock)
    { }
    std::optional<DevicePosition> last;
    std::optional<DevicePosition> fix;
    qint64 fixTakesMs = 0;
    int fixesAsked = 0;
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return decltype(last)(last); }
    // Ignores the time limit it is given, so any waiting limit a test sees comes from the caller.
    // The call is counted before the delay, and `fix` is read after it, so a change made meanwhile
    // is what gets returned.
    QCoro::Task<std::optional<DevicePosition>> current(int) override
    {
        ++fixesAsked;
        if (fixTakesMs > 0)
            co_await _clock.delay(fixTakesMs);
        co_return decltype(fix)(fix); // a copy: GCC 12 moves from a member named in co_return
    }

private:
    Clock &_clock;
};

class Places : public ChatStoreFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, around the platform and the
        // position source.
        ChatStoreFixture::SetUp();
        auto platform = std::make_unique<SetPermissions>();
        // The raw pointer is taken before ownership moves to the platform holder, so the test can
        // still change the answers. The same is done for the positions below.
        permissions = platform.get();
        PlatformPermissions::setPlatform(std::move(platform));
        auto source = std::make_unique<SetPositions>(clock);
        positions = source.get();
        DevicePositionSource::setInstance(std::move(source));
    }
    void TearDown() override
    {
        // Fixes a test gave up on finish before their source goes.
        clock.advance(120'000);
        // The keeper is one shared instance, so shares left running would carry over into the next
        // test.
        LivePlaceKeeper::instance().stopAll();
        DevicePositionSource::setInstance(nullptr);
        PlatformPermissions::setPlatform(nullptr);
        ChatStoreFixture::TearDown();
    }
    // The fixture owns `prefs`, so the deleter does nothing. Whatever holds this pointer must not
    // outlive the test.
    std::shared_ptr<SharedPrefsStorageService> prefsPtr()
    {
        return { &prefs, [](auto *) {} };
    }

    SetPermissions *permissions = nullptr;
    SetPositions *positions = nullptr;
};

TEST_F(Places, OnePositionReadAnswersInTheViewsOrder)
{
    const DevicePosition here { 52.5, 13.4, 5 };
    const DevicePosition before { 40.0, -3.7, 0 };
    // The rows follow the order of the checks: service, permission, fresh fix, last known
    // position. The first three offer both a fix and a last position, so only the check under test
    // can stop the read. An unavailable permission system does not block it.
    const struct
    {
        const char *name;
        bool serviceOn;
        PermissionStatus status;
        std::optional<DevicePosition> fix;
        std::optional<DevicePosition> last;
        PlaceOutcome outcome;
        double latitude;
    } rows[] = {
        { "service off", false, PermissionStatus::granted, here, before, PlaceOutcome::off, 0 },
        { "denied", true, PermissionStatus::denied, here, before, PlaceOutcome::refused, 0 },
        { "denied for good", true, PermissionStatus::permanentlyDenied, here, before, PlaceOutcome::refused, 0 },
        { "a fix", true, PermissionStatus::granted, here, before, PlaceOutcome::ok, 52.5 },
        { "no permission system", true, PermissionStatus::unavailable, here, {}, PlaceOutcome::ok, 52.5 },
        { "no fix, a last one", true, PermissionStatus::granted, {}, before, PlaceOutcome::ok, 40.0 },
        { "nothing at all", true, PermissionStatus::granted, {}, {}, PlaceOutcome::failed, 0 },
    };
    for (const auto &row : rows) {
        permissions->serviceOn = row.serviceOn;
        permissions->status = row.status;
        positions->fix = row.fix;
        positions->last = row.last;
        const CurrentPlace place = runUntilDone(CurrentPlace::read());
        EXPECT_EQ(place.outcome, row.outcome) << row.name;
        // A latitude is present exactly when the outcome is ok, so 0 in the table means no place,
        // not the equator.
        EXPECT_EQ(place.latitude.has_value(), row.outcome == PlaceOutcome::ok) << row.name;
        EXPECT_DOUBLE_EQ(place.latitude.value_or(0), row.latitude) << row.name;
    }
}

TEST_F(Places, WhereTheyAreWaitsTwoOrEightSecondsForAFreshFix)
{
    permissions->status = PermissionStatus::granted;
    positions->fix = DevicePosition { 1, 2, 0 };
    // Longer than both waits, so neither of the first two calls can receive the fix.
    positions->fixTakesMs = 60'000;

    // Nothing known before: the fresh fix gets 8 s, then the call goes without a place.
    auto nothing = begin(whereTheyAre(prefsPtr(), clock));
    // One millisecond short of the limit it must still be waiting, and the next one ends it. This
    // pins the wait exactly.
    clock.advance(freshFixWaitMs - 1);
    EXPECT_FALSE(nothing.isDone());
    clock.advance(1);
    ASSERT_TRUE(nothing.isDone());
    const WhereTheyAre none = nothing.result();
    EXPECT_FALSE(none.lat);
    EXPECT_FALSE(none.live);

    // A remembered place: the fresh fix gets 2 s, then the remembered place goes, not live.
    runUntilDone(prefs.setDoubleValue(ComingAndGoing::lastLatKey, 48.85));
    runUntilDone(prefs.setDoubleValue(ComingAndGoing::lastLngKey, 2.35));
    runUntilDone(prefs.setStringValue(ComingAndGoing::lastPlaceAtKey, QStringLiteral("2026-01-15T11:00:00Z")));
    auto remembered = begin(whereTheyAre(prefsPtr(), clock));
    clock.advance(freshFixAfterFoundMs);
    ASSERT_TRUE(remembered.isDone());
    const WhereTheyAre before = remembered.result();
    EXPECT_EQ(before.lat, 48.85);
    EXPECT_EQ(before.at, QDateTime(QDate(2026, 1, 15), QTime(11, 0), Qt::UTC));
    EXPECT_FALSE(before.live);

    // A fix in time is live, with its own time.
    positions->fixTakesMs = 1500;
    positions->fix->at = QDateTime(QDate(2026, 1, 15), QTime(11, 59), Qt::UTC);
    auto fresh = begin(whereTheyAre(prefsPtr(), clock));
    clock.advance(1500);
    ASSERT_TRUE(fresh.isDone());
    const WhereTheyAre now = fresh.result();
    EXPECT_EQ(now.lat, 1);
    EXPECT_EQ(now.at, positions->fix->at);
    EXPECT_TRUE(now.live);

    // Refused: what was found, without asking for a fix.
    permissions->status = PermissionStatus::permanentlyDenied;
    const int asked = positions->fixesAsked;
    const WhereTheyAre refused = runUntilDone(whereTheyAre(prefsPtr(), clock));
    // The live answer above did not replace the stored place, so the refused call still finds
    // 48.85.
    EXPECT_EQ(refused.lat, 48.85);
    EXPECT_FALSE(refused.live);
    EXPECT_EQ(positions->fixesAsked, asked);
}

// A share that runs has 600 s left and an ended one has 0, so `sharing` and the remaining time
// agree. No position is set, because the keeper test needs none.
ChatMessage livePlaceMessage(qint64 id, bool mine, bool sharing)
{
    ChatMessage message;
    message.id = id;
    message.mine = mine;
    message.kind = QStringLiteral("live_location");
    LivePlace live;
    live.sharing = sharing;
    live.secondsLeft = sharing ? 600 : 0;
    message.liveLocation = live;
    return message;
}

TEST_F(Places, EachConversationReconcilesOnlyItsOwnShares)
{
    auto &keeper = LivePlaceKeeper::instance();
    const ChatConversation branch { ChatScope::branch, QStringLiteral("0") };
    const ChatConversation group { ChatScope::group, QStringLiteral("21") };

    // Message ids start at 1, so zero and negative ids are ignored rather than kept.
    keeper.keep(0, branch, prefsPtr());
    keeper.keep(-4, branch, prefsPtr());
    EXPECT_TRUE(keeper.keeping().isEmpty());

    // 7 is the user's own and running. 8 belongs to someone else and 9 has ended, so neither may
    // be kept.
    keeper.reconcile(
        branch, { livePlaceMessage(7, true, true), livePlaceMessage(8, false, true), livePlaceMessage(9, true, false) }, prefsPtr());
    EXPECT_EQ(keeper.keeping(), QList<qint64> { 7 }) << "only own shares that run";
    // Keeping a share that is already kept must not add it twice.
    keeper.keep(7, branch, prefsPtr());
    EXPECT_EQ(keeper.keeping(), QList<qint64> { 7 });

    // Another conversation's refresh leaves the branch's share running.
    keeper.reconcile(group, { livePlaceMessage(30, true, true) }, prefsPtr());
    EXPECT_EQ(keeper.keeping(), (QList<qint64> { 7, 30 }));
    // The branch no longer lists its share: that one stops, the group's goes on.
    keeper.reconcile(branch, {}, prefsPtr());
    EXPECT_EQ(keeper.keeping(), QList<qint64> { 30 });
    // A share that is still listed but no longer running stops as well, not just one missing from
    // the list.
    keeper.reconcile(group, { livePlaceMessage(30, true, false) }, prefsPtr());
    EXPECT_TRUE(keeper.keeping().isEmpty());

    // Nobody signed in: nothing is kept.
    runUntilDone(CustomerAccountScope::clearActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs)));
    // The list was empty before this call, so it proves that keep itself refuses without an active
    // account.
    keeper.keep(7, branch, prefsPtr());
    EXPECT_TRUE(keeper.keeping().isEmpty());
}

} // namespace
} // namespace zelmor::testing
