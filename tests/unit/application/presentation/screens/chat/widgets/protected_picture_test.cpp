// Protected and timed pictures: the seconds a countdown shows and how its ring looks; the viewer
// counting down on virtual time, ending once, closing on a screenshot and holding the screen's
// protection only while it is open; the bubble's badge; which pictures and videos this client
// may show or keep.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/widgets/protected_picture.h"
#include "core/security/screen_security.h"
#include "core/time/clock.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// One fixed UTC instant feeds both the virtual clocks and the deadlines, so every expected number
// of seconds is exact and independent of the machine's own time and zone.
const QDateTime start(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

// Partial seconds are dropped, not rounded: 15,900 ms ahead gives 15, and 900 ms ahead already
// gives 0. A missing, invalid or past deadline gives 0, never a negative number, and anything
// beyond 86,400 s is held at that value.
TEST(TimedRing, SecondsLeftAreCutTowardZeroAndKeptWithinADay)
{
    const struct
    {
        const char *name;
        std::optional<QDateTime> deadline;
        int expected;
    } cases[] = {
        { "no deadline", std::nullopt, 0 },
        { "an invalid deadline", QDateTime(), 0 },
        { "in the past", start.addSecs(-5), 0 },
        { "15.9 s ahead", start.addMSecs(15'900), 15 },
        { "0.9 s ahead", start.addMSecs(900), 0 },
        { "exactly a day", start.addSecs(86'400), 86'400 },
        { "two days ahead", start.addDays(2), 86'400 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(secondsLeftUntil(c.deadline, start), c.expected) << c.name;
}

TEST(TimedRing, LabelsFractionsAndColours)
{
    const struct
    {
        int left;
        int total;
        const char *label;
        double fraction;
        QColor colour;
    } cases[] = {
        { 59, 60, "59", 59.0 / 60, QColor::fromRgba(0xFF4CD787) },
        { 60, 120, "1m", 0.5, QColor(0xFF, 0x98, 0x00) }, // half is no longer above half
        { 61, 100, "2m", 0.61, QColor::fromRgba(0xFF4CD787) }, { 75, 300, "2m", 0.25, QColor(0xFF, 0x98, 0x00) },
        { 6, 30, "6", 0.2, QColor(0xF4, 0x43, 0x36) }, { 15, 30, "15", 0.5, QColor(0xFF, 0x98, 0x00) },
        { 86'400, 30, "1440m", 1.0, QColor::fromRgba(0xFF4CD787) }, { 0, 30, "0", 0.0, QColor(0xF4, 0x43, 0x36) },
        { 10, 0, "10", 0.0, QColor(0xF4, 0x43, 0x36) }, // no total: nothing lit
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ringLabel(c.left), QString::fromLatin1(c.label)) << c.left;
        // The fraction is compared with a tolerance of a few rounding steps, because values such
        // as 59/60 and 0.61 have no exact binary form.
        EXPECT_DOUBLE_EQ(ringFraction(c.left, c.total), c.fraction) << c.left << "/" << c.total;
        EXPECT_EQ(ringColour(ringFraction(c.left, c.total)), c.colour) << c.left << "/" << c.total;
    }
}

// Each test opens a viewer on the fixture's clock and reads two counters: refreshes for an expiry,
// closes for any request to leave. Keeping them apart lets a test tell an expiry from a
// screenshot, which closes without refreshing.
class Viewer : public ::testing::Test
{
protected:
    // ScreenSecurity is one object for the whole process, so a reason still held after a test
    // would be seen by the next one. Releasing it here gives each test the same starting point.
    void TearDown() override { ScreenSecurity::instance().release(QStringLiteral("chat-photo")); }
    std::unique_ptr<ProtectedPictureViewer> open(ProtectedPictureInputs in)
    {
        // Any onRefresh the caller put in the inputs is replaced by the counter. The inputs must
        // be set before start(), since the countdown and the capture protection depend on them.
        in.onRefresh = [this] { ++refreshes; };
        // The close callback adds one and then returns true through the comma operator. Both
        // callbacks capture the fixture, so a viewer must not outlive it; the tests keep theirs as
        // locals.
        auto viewer = std::make_unique<ProtectedPictureViewer>(clock, ScreenCaptureWatch::instance(), [this] { return ++closes, true; });
        viewer->setInputs(std::move(in));
        viewer->start();
        return viewer;
    }
    // Passing no deadline is a case of its own: the viewer then counts ttlSeconds from its
    // opening. With a deadline, ttlSeconds serves as the ring's total instead.
    static ProtectedPictureInputs timed(std::optional<QDateTime> expiresAt, int ttl)
    {
        ProtectedPictureInputs in;
        in.timed = true;
        in.expiresAt = std::move(expiresAt);
        in.ttlSeconds = ttl;
        return in;
    }

    VirtualClock clock { start };
    int refreshes = 0;
    int closes = 0;
};

// The deadline sets the seconds left and the time to live sets the full ring, so 15 s left of 30
// opens at exactly half, which is already orange.
TEST_F(Viewer, CountsDownToTheDeadlineThenRefreshesAndClosesOnce)
{
    auto viewer = open(timed(start.addSecs(15), 30));
    EXPECT_EQ(viewer->title(), QStringLiteral("Self-destructing photo"));
    EXPECT_EQ(viewer->secondsLeft(), 15);
    EXPECT_EQ(ringColour(ringFraction(viewer->secondsLeft(), viewer->totalSeconds())), QColor(0xFF, 0x98, 0x00)) << "starts at half";
    // Drawing the first frame ends the viewer only when no time is left, so here it must change
    // nothing.
    viewer->firstFrame();
    EXPECT_EQ(refreshes, 0) << "time is left";
    clock.advance(1000);
    EXPECT_EQ(viewer->secondsLeft(), 14);
    // Nine seconds have now passed in two steps of different length: 15 - 9 = 6, and 6 / 30 = 0.2
    // turns the ring red. The count follows the clock, not the number of advances.
    clock.advance(8000);
    EXPECT_EQ(viewer->secondsLeft(), 6);
    EXPECT_EQ(ringColour(ringFraction(6, 30)), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(refreshes, 0);
    // The last 6 s reach the deadline exactly. Reaching zero is enough to end; no further tick is
    // needed.
    clock.advance(6000);
    EXPECT_TRUE(viewer->expired());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(closes, 1);
    // A refusal arriving afterwards ends nothing twice, and no tick is left.
    viewer->pictureRefused();
    clock.advance(5000);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(closes, 1);
    // With no timer pending, nothing is left that could fire later and end the viewer again.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// The clock moves a minute before the opening, so a count wrongly taken from the clock's start
// would already be over. Measured from the opening, nothing happens at 9 s and the end comes at 10
// s.
TEST_F(Viewer, WithoutADeadlineItCountsTheTimeToLiveFromTheOpening)
{
    clock.advance(60'000);
    auto viewer = open(timed(std::nullopt, 10));
    EXPECT_EQ(viewer->secondsLeft(), 10);
    clock.advance(9000);
    EXPECT_EQ(refreshes, 0);
    clock.advance(1000);
    EXPECT_EQ(refreshes, 1);
}

// Opening with a deadline 3 s in the past shows 0 but does not end at once: the end waits for
// firstFrame(). A second first-frame call finds the viewer already ended and adds no refresh.
TEST_F(Viewer, APassedDeadlineEndsAfterTheFirstFrame)
{
    auto viewer = open(timed(start.addSecs(-3), 30));
    EXPECT_EQ(viewer->secondsLeft(), 0);
    EXPECT_EQ(refreshes, 0) << "not before it was drawn";
    viewer->firstFrame();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(closes, 1);
    viewer->firstFrame();
    EXPECT_EQ(refreshes, 1);
}

// Two days are 172,800 s, but the viewer starts from the capped 86,400, and 86,400 / 60 gives the
// label of 1440 minutes.
TEST_F(Viewer, AFarDeadlineShowsADayAndCountsFromThere)
{
    auto viewer = open(timed(start.addDays(2), 30));
    EXPECT_EQ(viewer->secondsLeft(), 86'400);
    EXPECT_EQ(ringLabel(viewer->secondsLeft()), QStringLiteral("1440m"));
}

TEST_F(Viewer, ForbiddenCaptureHoldsTheProtectionWhileOpenAndAScreenshotClosesIt)
{
    auto &security = ScreenSecurity::instance();
    ProtectedPictureInputs in;
    in.allowCapture = false;
    auto viewer = open(in);
    EXPECT_TRUE(security.activeReasons().contains(QStringLiteral("chat-photo")));
    EXPECT_EQ(viewer->title(), QString()) << "not timed";
    // Emitting the watch's signal by hand plays the part of a screenshot. The watch is a shared
    // instance, so every viewer still listening to it would react.
    emit ScreenCaptureWatch::instance().screenshotsChanged();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(refreshes, 0) << "a screenshot is no expiry";
    EXPECT_EQ(clock.pendingTimers(), 0) << "an untimed viewer never counts";
    // Destroying the viewer must do two things: give back its protection reason and drop its
    // connection to the shared watch, whose later signals would otherwise reach a dead object.
    viewer.reset();
    EXPECT_FALSE(security.activeReasons().contains(QStringLiteral("chat-photo")));
    emit ScreenCaptureWatch::instance().screenshotsChanged();
    EXPECT_EQ(closes, 1) << "the listener went with the viewer";

    // Capture allowed: no protection, screenshots ignored.
    auto allowed = open(ProtectedPictureInputs {});
    EXPECT_FALSE(security.activeReasons().contains(QStringLiteral("chat-photo")));
    emit ScreenCaptureWatch::instance().screenshotsChanged();
    EXPECT_EQ(closes, 1);
}

// All four combinations run, and only the one with both permission and callback may offer saving.
TEST_F(Viewer, SaveIsOfferedOnlyWhenKeepingIsAllowedAndASaveIsGiven)
{
    int saved = 0;
    for (const bool mayKeep : { false, true }) {
        for (const bool given : { false, true }) {
            ProtectedPictureInputs in;
            in.mayKeep = mayKeep;
            if (given)
                in.onSave = [&saved] { ++saved; };
            auto viewer = open(in);
            EXPECT_EQ(viewer->offersSave(), mayKeep && given) << mayKeep << given;
            // save() is called even when it is not offered. The final total of 1 therefore shows
            // both that the other three calls do nothing, including those without a callback, and
            // that the permitted one gets through.
            viewer->save();
        }
    }
    EXPECT_EQ(saved, 1);
}

// The badge takes its inputs through setters and begins on start(). The first half lets one run
// out; the second removes one while it is still ticking.
TEST(TimedBadge, TicksToItsEndOnceAndStopsWhenRemoved)
{
    VirtualClock clock(start);
    auto badge = std::make_unique<TimedPhotoCountdown>(clock);
    int ended = 0;
    QObject::connect(badge.get(), &TimedPhotoCountdown::expired, badge.get(), [&ended] { ++ended; });
    badge->setExpiresAt(start.addSecs(3));
    badge->setTtlSeconds(30);
    badge->start();
    EXPECT_EQ(badge->left(), 3);
    clock.advance(3000);
    EXPECT_EQ(badge->left(), 0);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(badge->ticking());
    // New inputs do not start an ended countdown again.
    badge->setExpiresAt(start.addSecs(60));
    // Deadlines are absolute: 60 s after the start with 3 s already gone leaves 57. The number is
    // brought up to date although the ticking stays off.
    EXPECT_EQ(badge->left(), 57);
    EXPECT_FALSE(badge->ticking());

    auto scrolled = std::make_unique<TimedPhotoCountdown>(clock);
    scrolled->setTtlSeconds(75);
    scrolled->start();
    // With no deadline set, the 75 s time to live is what is left at the opening, and the label
    // rounds it up to two minutes.
    EXPECT_EQ(ringLabel(scrolled->left()), QStringLiteral("2m")) << "from the opening without a deadline";
    EXPECT_TRUE(scrolled->ticking());
    scrolled.reset();
    // The clock counts the timers of both badges, so this also confirms that the ended one, which
    // still exists, holds none.
    EXPECT_EQ(clock.pendingTimers(), 0) << "a removed badge leaves no timer";
}

// A deadline alone is enough to work out the number shown, but the ticking also needs a time to
// live.
TEST(TimedBadge, WithoutATimeToLiveItShowsOnceAndNeverTicks)
{
    VirtualClock clock(start);
    TimedPhotoCountdown badge(clock);
    badge.setExpiresAt(start.addSecs(59));
    badge.start();
    EXPECT_EQ(ringLabel(badge.left()), QStringLiteral("59"));
    EXPECT_FALSE(badge.ticking());
    EXPECT_EQ(clock.pendingTimers(), 0);
    // The same inputs again change nothing; a time to live starts the ticking.
    badge.setExpiresAt(start.addSecs(59));
    EXPECT_FALSE(badge.ticking());
    // start() has already been called, so setting the time to live is enough to begin ticking
    // towards the deadline 59 s away.
    badge.setTtlSeconds(60);
    EXPECT_TRUE(badge.ticking());
}

// Capture permission sits in two places, on the message and on its media record. Passing no
// mediaCapture leaves the message without a record, which is different from a record that forbids
// capture.
ChatMessage picture(bool mine, bool timed, bool canCapture, std::optional<bool> mediaCapture)
{
    ChatMessage m;
    m.id = 7;
    m.mine = mine;
    m.hasImage = true;
    m.isTimed = timed;
    m.canCapture = canCapture;
    if (mediaCapture) {
        m.media = ChatMedia {};
        m.media->allowCapture = *mediaCapture;
    }
    return m;
}

// An own picture is shown even when timed and forbidden in both places. Each refused row differs
// from "allowed on both" in exactly one value, so a failure points at the rule that broke. A
// missing media record does not count as a refusal.
TEST(MayShowPhoto, OwnAlwaysOthersOnlyUntimedWithCaptureAllowedOnMessageAndMedia)
{
    const struct
    {
        const char *name;
        ChatMessage message;
        bool expected;
    } cases[] = {
        { "own timed, capture forbidden", picture(true, true, false, false), true },
        { "theirs, allowed, no media", picture(false, false, true, std::nullopt), true },
        { "theirs, allowed on both", picture(false, false, true, true), true },
        { "theirs, timed", picture(false, true, true, true), false },
        { "theirs, the message forbids capture", picture(false, false, false, true), false },
        { "theirs, the media forbids capture", picture(false, false, true, false), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(mayShowPhotoHere(c.message), c.expected) << c.name;
}

// Without a media record only the timed flag decides: an untimed message may be kept, a timed one
// may not. This also means the check must look at the message before reading the optional record.
TEST(MayKeepVideo, OnlyUnprotectedVideosThatMayBeSavedAndCaptured)
{
    // Builds a video with default permissions, which the "plain" row shows to be keepable, and
    // then lets the row alter one thing. Each refusal therefore has a single cause.
    const auto video = [](auto change) {
        ChatMessage m;
        m.media = ChatMedia {};
        m.media->kind = QStringLiteral("video");
        change(m);
        return m;
    };
    const struct
    {
        const char *name;
        ChatMessage message;
        bool expected;
    } cases[] = {
        { "plain", video([](ChatMessage &) {}), true },
        { "no media record",
            [] {
                ChatMessage m;
                return m;
            }(),
            true },
        { "timed", video([](ChatMessage &m) { m.isTimed = true; }), false },
        { "timed without media",
            [] {
                ChatMessage m;
                m.isTimed = true;
                return m;
            }(),
            false },
        { "view once", video([](ChatMessage &m) { m.media->protection = MediaProtection::viewOnce; }), false },
        { "expires on open", video([](ChatMessage &m) { m.media->protection = MediaProtection::expiresOnOpen; }), false },
        { "no saving", video([](ChatMessage &m) { m.media->allowSave = false; }), false },
        { "no capture", video([](ChatMessage &m) { m.media->allowCapture = false; }), false },
        { "phones only", video([](ChatMessage &m) { m.media->mobileOnly = true; }), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatThreadPort::mayKeepVideo(c.message), c.expected) << c.name;
}

} // namespace
} // namespace zelmor
