/*
 * Checks voice messages from recording to playback, together with the texts and gestures around
 * them. Playback runs against a fake engine and fake files: a press fetches a file, opens it and
 * plays it, and the test then plays the engine's part by reporting positions and the end.
 * Recording runs against a fake microphone on a virtual clock, so a hold lasts exactly as long as
 * the test says. Much of this work goes through coroutines and queued events, so the tests let
 * events run before they look at the outcome. The logs are shared pointers and can be read after
 * the fake that wrote them is gone.
 */
#include "application/presentation/screens/chat/widgets/hold_to_speak.h"
#include "core/chat/thread_top_bar.h"
#include "core/chat/voice_files.h"
#include "core/chat/voice_levels.h"
#include "core/chat/voice_playback.h"
#include "core/chat/voice_store.h"
#include "core/services/audio/voice_recorder.h"
#include "core/time/clock.h"

#include "coro_test.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace zelmor {
namespace {

using testing::runUntilDone;
using testing::waitUntil;

// --- Level digits and the small texts -----------------------------------------------------------

TEST(VoiceLevels, BarsFromLoudness)
{
    // The result has 56 digits, scaled between the quietest and the loudest value: 10 and 60 fill
    // 28 bars each, as 0 and 9. A spread under 1 counts as flat and gives 4 throughout, where
    // scaling it would blow up noise and equal values would divide by zero.
    const QList<std::pair<QList<double>, QString>> cases = {
        { {}, QString() },
        { { 30 }, QString(56, u'4') }, // one value: a flat recording
        { { 30, 30.5, 30.9 }, QString(56, u'4') }, // differing by less than 1
        { { 10, 60 }, QString(28, u'0') + QString(28, u'9') },
    };
    for (const auto &[values, digits] : cases)
        EXPECT_EQ(barsFrom(values), digits) << values.size();

    // A rising recording: 112 values, two per slice, from quiet to loud.
    QList<double> rising;
    for (int i = 0; i < 112; ++i)
        rising << i;
    const QString digits = barsFrom(rising);
    ASSERT_EQ(digits.size(), 56);
    EXPECT_EQ(digits.front(), u'0');
    EXPECT_EQ(digits.back(), u'9');
    // Digits sort like their numbers, so this shows that no slice drops below the one before it.
    EXPECT_TRUE(std::is_sorted(digits.begin(), digits.end()));
}

TEST(VoiceLevels, ReadingAndFittingDigits)
{
    // Characters that are not digits are skipped; they neither end the reading nor leave a zero
    // behind.
    EXPECT_EQ(readLevels(QStringLiteral("9a3 1")), (QList<int> { 9, 3, 1 }));
    EXPECT_TRUE(readLevels(QStringLiteral("no digits")).isEmpty());

    EXPECT_EQ(fitBars({ 1, 5, 9 }, 6), (QList<int> { 1, 1, 5, 5, 9, 9 })) << "stretching repeats each digit";
    EXPECT_EQ(fitBars({ 0, 9, 0, 9 }, 2), (QList<int> { 5, 5 })) << "shrinking averages neighbours (4.5 rounds up)";
    EXPECT_EQ(fitBars({ 3, 4 }, 2), (QList<int> { 3, 4 }));
    EXPECT_TRUE(fitBars({ 3, 4 }, 0).isEmpty());
    EXPECT_TRUE(fitBars({}, 20).isEmpty());
    QList<int> fiftySix;
    for (int i = 0; i < 56; ++i)
        fiftySix << i % 10;
    const QList<int> forty = fitBars(fiftySix, 40);
    ASSERT_EQ(forty.size(), 40);
    EXPECT_EQ(forty[0], 1) << "digits 0 and 1 averaged: 0.5 rounds away from zero";

    // One bar per 5 units of width, kept between 6 and 64: 100 gives 20, 20 would give 4 and gets
    // 6, 400 would give 80 and gets 64. No width gives no bars, without the lower limit.
    const QList<std::pair<double, int>> widths = { { 100, 20 }, { 20, 6 }, { 400, 64 }, { 0, 0 }, { -5, 0 } };
    for (const auto &[width, bars] : widths)
        EXPECT_EQ(voiceBarCount(width), bars) << width;
}

TEST(VoiceLevels, ClockSpeedAndWhen)
{
    // Parts of a second are dropped, so 599,999 ms is still 9:59. Negative times read as zero, and
    // the text stops at 24 hours: 172,800,000 ms are 2,880 minutes but show as 1440:00.
    const QList<std::pair<qint64, QString>> clocks
        = { { 65'900, "1:05" }, { -3000, "0:00" }, { 0, "0:00" }, { 172'800'000, "1440:00" }, { 599'999, "9:59" } };
    for (const auto &[ms, text] : clocks)
        EXPECT_EQ(voiceClock(ms), text) << ms;

    const QList<std::pair<double, QString>> speeds = { { 1.0, "1X" }, { 2.0, "2X" }, { 0.5, "0.5X" }, { 1.5, "1.5X" }, { 1.7, "1.7X" } };
    for (const auto &[speed, text] : speeds)
        EXPECT_EQ(speedLabel(speed), text) << speed;

    // The date decides and not the hours passed: 23:50 is under ten hours before 9:15 and still
    // reads as yesterday.
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 15));
    const QList<std::pair<std::optional<QDateTime>, QString>> whens = {
        { std::nullopt, "" }, { QDateTime(QDate(2026, 3, 10), QTime(0, 5)), "at 00:05" },
        { QDateTime(QDate(2026, 3, 9), QTime(23, 50)), "yesterday at 23:50" },
        { QDateTime(QDate(2026, 3, 7), QTime(8, 0)), "on 2026/03/07" },
        { QDateTime(QDate(2026, 3, 11), QTime(8, 0)), "at 08:00" }, // later than now reads as today
    };
    for (const auto &[at, text] : whens)
        EXPECT_EQ(whenItWasSaid(at, now), text);
}

// --- The player ---------------------------------------------------------------------------------

struct EngineLog
{
    int made = 0;
    QStringList opened;
    QStringList calls;
    QSet<QString> undecodable;
};

// Records the player's orders and makes no sound. It does not move or finish on its own: the test
// reports progress with `at()` and events with `say()`.
class FakeEngine final : public VoiceEngine
{
public:
    explicit FakeEngine(std::shared_ptr<EngineLog> log)
        : log(std::move(log))
    {
        // `this->` is required: the parameter of the same name has already been moved from and is
        // null here.
        ++this->log->made;
    }
    QCoro::Task<> open(QString path) override
    {
        log->opened << path;
        // Noted in `opened` before this throw, so a file that fails to decode still shows as
        // tried.
        if (log->undecodable.contains(path))
            throw std::runtime_error("does not decode");
        // The length becomes known on opening. A test that wants it unknown has to reset it
        // afterwards.
        _whole = 4000;
        co_return;
    }
    void setSpeed(double speed) override { log->calls << QStringLiteral("speed %1").arg(speed); }
    void play() override { log->calls << QStringLiteral("play"); }
    void pause() override { log->calls << QStringLiteral("pause"); }
    void seek(qint64 ms) override { log->calls << QStringLiteral("seek %1").arg(ms); }
    void dispose() override { log->calls << QStringLiteral("dispose"); }
    std::optional<qint64> whole() const override { return _whole; }
    void say(VoiceEngineState state) { Q_EMIT stateChanged(state); }
    void at(qint64 ms) { Q_EMIT positionChanged(ms); }

    std::shared_ptr<EngineLog> log;
    std::optional<qint64> _whole;
};

// Stands in for the download of voice files. Each call to `fetch()` is noted, failed ones
// included, so the tests can tell a repeated fetch from a file reused through `readyFile()`.
class FakeFiles final : public VoiceFiles
{
public:
    QCoro::Task<std::optional<QString>> fetch(qint64 messageId, QString) override
    {
        fetched << messageId;
        if (missing.contains(messageId))
            co_return std::nullopt;
        const QString path = QStringLiteral("/voice/%1.voice").arg(messageId);
        ready[messageId] = path;
        co_return path;
    }
    std::optional<QString> readyFile(qint64 messageId) const override
    {
        const auto it = ready.find(messageId);
        return it == ready.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QList<qint64> fetched;
    QSet<qint64> missing;
    std::map<qint64, QString> ready;
};

// The default length equals the one the fake engine reports. The address differs from the local
// path that `FakeFiles` gives, so opening the address by mistake would show in the log.
VoiceTrack track(qint64 id, qint64 length = 4000)
{
    VoiceTrack t;
    t.messageId = id;
    t.address = QStringLiteral("https://panel.test/chat/attachment/%1").arg(id);
    t.who = QStringLiteral("Sam");
    t.length = length;
    return t;
}

class VoicePlaybackTest : public ::testing::Test
{
protected:
    FakeEngine *engine() const { return made; }
    // The player's steps after a press are not complete when `pressed()` returns; running the
    // pending events brings them to rest.
    void settle() { QCoreApplication::processEvents(); }

    // The clock, the files, the log and `made` come before `player`, whose constructor and engine
    // factory refer to them, so they also outlive it.
    VirtualClock clock;
    FakeFiles files;
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    FakeEngine *made = nullptr;
    VoicePlayback player { files,
        [this] {
            auto e = std::make_unique<FakeEngine>(log);
            // A borrowed pointer to the engine the player owns. It dangles once `close()` has run,
            // until the next press makes a new engine.
            made = e.get();
            return e;
        },
        clock };
    QList<VoiceTrack> four { track(1), track(2), track(3), track(4) };
};

TEST_F(VoicePlaybackTest, TheSecondOfFourPlaysTwoThreeAndFourEachFromItsFetchedFile)
{
    player.pressed(four[1], four);
    settle();
    EXPECT_EQ(player.currentId(), 2);
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.loading());
    EXPECT_EQ(files.fetched, (QList<qint64> { 2, 3 })) << "its own file, then the next one ahead";

    // The end of one message starts the next in the list, whose file was fetched while the one
    // before was playing.
    engine()->say(VoiceEngineState::finished);
    settle();
    EXPECT_EQ(player.currentId(), 3);
    engine()->say(VoiceEngineState::finished);
    settle();
    EXPECT_EQ(player.currentId(), 4);
    EXPECT_EQ(files.fetched, (QList<qint64> { 2, 3, 4 })) << "each fetched once, ahead of its turn";
    EXPECT_EQ(log->opened, (QStringList { "/voice/2.voice", "/voice/3.voice", "/voice/4.voice" }));

    engine()->at(3900);
    engine()->say(VoiceEngineState::finished);
    settle();
    EXPECT_EQ(player.currentId(), 4) << "the last one stays current";
    EXPECT_EQ(player.position(), 0);
    EXPECT_FALSE(player.playing());
    // With nothing after it the player goes back to the start and pauses, so the last message is
    // ready to be heard again.
    EXPECT_EQ(log->calls.mid(log->calls.size() - 2), (QStringList { "seek 0", "pause" }));
    // One engine serves the whole list; a new message is opened in it.
    EXPECT_EQ(log->made, 1);
}

TEST_F(VoicePlaybackTest, PressingThePlayingOnePausesItAndAgainResumes)
{
    player.pressed(four[0], four);
    settle();
    engine()->at(1500);
    // No `settle()` is needed after this press, since pausing takes effect at once. Resuming does
    // need one.
    player.pressed(four[0], four);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(log->calls.last(), QStringLiteral("pause"));
    player.pressed(four[0], four);
    settle();
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.position(), 1500) << "resumes where it was";
    EXPECT_EQ(log->calls.last(), QStringLiteral("play"));

    // Within the last 250 ms it plays from the start.
    engine()->at(3800);
    player.pause();
    player.toggle();
    settle();
    EXPECT_EQ(player.position(), 0);
    EXPECT_TRUE(log->calls.contains(QStringLiteral("seek 0")));
}

TEST_F(VoicePlaybackTest, ListsWithoutThePressedMessage)
{
    // Message 9 has no list around it, so the player makes a list of one.
    player.pressed(track(9), {});
    settle();
    EXPECT_EQ(player.tracks().size(), 1) << "an empty list plays that one message";
    EXPECT_EQ(player.currentId(), 9);

    player.pressed(track(7), four);
    settle();
    EXPECT_EQ(player.currentId(), 1) << "a list that lacks it plays from its first";
}

TEST_F(VoicePlaybackTest, ProgressDraggingAndClose)
{
    // Both sources of a length are taken away: the track says 0 here, and the engine's value is
    // reset below, after opening has set it.
    player.pressed(track(5, 0), {});
    settle();
    engine()->_whole.reset();
    EXPECT_EQ(player.whole(), 0);
    EXPECT_EQ(player.through(), 0) << "no length: no progress";
    player.holdAt(1.4);
    EXPECT_EQ(player.through(), 1.0) << "a held drag shows, clamped";
    // Counting the calls proves that no seek was sent, because the log would look the same as
    // before.
    const int before = int(log->calls.size());
    player.letGo();
    EXPECT_EQ(log->calls.size(), before) << "letting go without a length seeks nowhere";
    EXPECT_FALSE(player.held());

    engine()->_whole = 8000;
    engine()->at(2000);
    // 2000 of 8000 ms. While a drag is held its own place is shown instead, and the sound moves
    // when the finger lets go, here to 0.5 * 8000 = 4000.
    EXPECT_DOUBLE_EQ(player.through(), 0.25);
    player.holdAt(0.5);
    EXPECT_DOUBLE_EQ(player.through(), 0.5);
    EXPECT_EQ(player.position(), 2000) << "the sound keeps its place while the finger is down";
    player.letGo();
    EXPECT_EQ(log->calls.last(), QStringLiteral("seek 4000"));

    player.setSpeed(1.5);
    EXPECT_EQ(player.speedText(), QStringLiteral("1.5X"));
    player.close();
    // Checked without `settle()`: closing must clear the track before control returns.
    EXPECT_FALSE(player.hasCurrent()) << "the views lose the track at once";
    EXPECT_FALSE(player.hasEngine());
    EXPECT_TRUE(log->calls.endsWith(QStringLiteral("dispose")));
    player.pressed(track(6), {});
    settle();
    EXPECT_EQ(log->made, 2) << "the next press makes a new engine";
    EXPECT_TRUE(log->calls.contains(QStringLiteral("speed 1.5"))) << "the speed carries over";
}

TEST_F(VoicePlaybackTest, NothingIsStreamedAndABadFileLeavesThePlayButton)
{
    // Message 1 cannot be fetched. The player must come to rest with the message still current, so
    // that its button can be pressed again.
    files.missing = { 1 };
    player.pressed(four[0], four);
    settle();
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.loading());
    EXPECT_TRUE(log->opened.isEmpty()) << "a fetch that failed is not streamed from its address";
    EXPECT_EQ(player.currentId(), 1);

    files.missing.clear();
    player.toggle();
    settle();
    EXPECT_TRUE(player.playing()) << "a later press fetches again";

    // This file is fetched but will not open, a different failure from a missing one with the same
    // outcome for the button.
    log->undecodable = { QStringLiteral("/voice/3.voice") };
    player.pressed(four[2], four);
    settle();
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.loading());
    EXPECT_EQ(player.currentId(), 3);
    EXPECT_EQ(files.fetched.last(), 4) << "the fetch ahead still runs";
}

// Several bars may exist at a time and one of them draws: the seat with the highest number, and
// among equals the one taken last.
TEST(VoiceBarSeats, TheHighestAndThenTheLatestDraws)
{
    int heardByFirst = 0;
    VoiceBarSeat home(0, [&] { ++heardByFirst; });
    EXPECT_TRUE(home.draws());
    {
        VoiceBarSeat thread(1, [] {});
        EXPECT_FALSE(home.draws());
        EXPECT_TRUE(thread.draws());
        // A seat taken or given up changes `draws()` immediately, while the callbacks come later
        // from the event loop.
        EXPECT_EQ(heardByFirst, 0) << "told after the frame, never inside it";
        ASSERT_TRUE(waitUntil([&] { return heardByFirst == 1; }, 2000));
        VoiceBarSeat again(1, [] {});
        EXPECT_TRUE(again.draws()) << "the later of equals draws";
        EXPECT_FALSE(thread.draws());
    }
    // Both inner seats left with the block, so the first one draws again without asking.
    EXPECT_TRUE(home.draws());
    // The exact count is left open; at least two more notices must follow the first.
    EXPECT_TRUE(waitUntil([&] { return heardByFirst >= 3; }, 2000));
}

// --- The top strip's rules ----------------------------------------------------------------------

TEST(ThreadTopBar, PinTitlesLinesAndMarks)
{
    EXPECT_EQ(titleFor(0), QStringLiteral("Pinned message"));
    EXPECT_EQ(titleFor(2), QStringLiteral("Previous message #2"));

    const auto withMedia = [](const char *kind, const char *name) {
        ChatMessage m;
        m.media = ChatMedia {};
        m.media->kind = QString::fromLatin1(kind);
        m.media->name = QString::fromLatin1(name);
        return m;
    };
    ChatMessage words;
    // Spaces at the ends go and a line break becomes a single space, so the text fits on one line.
    words.body = QStringLiteral("  Gate B\nnow \n");
    // A file is named by its own name where it has one. A kind that is not known reads like a
    // message with no content, as "Message".
    const QList<std::pair<ChatMessage, QString>> lines = { { words, "Gate B now" }, { withMedia("image", ""), "Photo" },
        { withMedia("video", ""), "Video" }, { withMedia("voice", ""), "Voice message" }, { withMedia("file", "plan.pdf"), "plan.pdf" },
        { withMedia("file", ""), "File" }, { withMedia("sticker", ""), "Message" }, { ChatMessage {}, "Message" } };
    for (const auto &[message, line] : lines)
        EXPECT_EQ(oneLineOf(message), line);

    // At most 6 segments are drawn, so with 7 pins the indexes 5 and 6 share the last one. An
    // index beyond the pins is held to the last segment: 9 of 3 gives 2.
    const QList<std::tuple<int, int, int>> marks = { { 0, 1, 0 }, { 2, 3, 2 }, { 6, 7, 5 }, { 5, 7, 5 }, { 9, 3, 2 } };
    for (const auto &[index, pins, segment] : marks)
        EXPECT_EQ(pinSegmentOf(index, pins), segment) << index << " of " << pins;
    EXPECT_EQ(pinSegments(7), 6);
    // No pins still gives one segment, so a caller dividing by the count does not divide by zero.
    EXPECT_EQ(pinSegments(0), 1);

    // The strip has a margin at its ends: x = 10 of 120 still counts as the start, 60 is the
    // middle, and a touch far past the end is held to 1. A strip 20 wide leaves no room between
    // the margins and gives 0.
    const QList<std::tuple<double, double, double>> along
        = { { 0, 120, 0 }, { 10, 120, 0 }, { 60, 120, 0.5 }, { 500, 120, 1 }, { 5, 20, 0 } };
    for (const auto &[x, width, fraction] : along)
        EXPECT_DOUBLE_EQ(fractionAlong(x, width), fraction) << x << " in " << width;
    EXPECT_DOUBLE_EQ(shownProgress(0), 0.02) << "a sliver while the length is unknown";
}

TEST(ThreadTopBar, SwipeToReply)
{
    struct Case
    {
        bool mine;
        QList<double> moves;
        bool replies;
        int ticks;
        double furthest;
    };
    // Replying needs 56 units in the bubble's own direction, and 55.9 falls short. The offset is a
    // distance, so an own bubble moved by -60 reports 60. In the case with two ticks the finger is
    // at 60, then 50, then 60 again, passing the mark twice on the way out.
    const QList<Case> cases = {
        { false, { 30, 25.9 }, false, 0, 55.9 }, { false, { 30, 26 }, true, 1, 56 }, { false, { 60, 60 }, true, 1, 78 }, // stops at 78
        { false, { 60, -10, 10 }, true, 2, 60 }, // out, back, out: two ticks
        { true, { -60 }, true, 1, 60 }, // own bubbles move left
        { true, { 60 }, false, 0, 0 }, // the other way only brings it back to rest
    };
    for (const Case &c : cases) {
        SwipeToReplyState swipe(c.mine);
        int ticks = 0;
        double furthest = 0;
        for (double dx : c.moves) {
            // `moveBy()` is true just for the move that passes the mark, not for further moves
            // beyond it.
            ticks += swipe.moveBy(dx) ? 1 : 0;
            furthest = std::max(furthest, swipe.offset());
        }
        EXPECT_DOUBLE_EQ(furthest, c.furthest);
        EXPECT_EQ(ticks, c.ticks);
        // Read before the offset, because letting go also puts the bubble back to rest.
        EXPECT_EQ(swipe.release(), c.replies);
        EXPECT_EQ(swipe.offset(), 0);
    }
}

// --- Hold to speak ------------------------------------------------------------------------------

struct MicLog
{
    QStringList started;
    int released = 0;
    qint64 permissionWaitMs = 0;
    qint64 stopWaitMs = 0;
    bool open = false;
};

class FakeMic final : public AudioRecorder
{
public:
    FakeMic(std::shared_ptr<MicLog> log, Clock &clock)
        : log(std::move(log))
        , clock(clock)
    { }
    QCoro::Task<bool> hasPermission() override
    {
        // With no wait set, the delay is skipped, so a press completes without the clock being
        // moved.
        if (log->permissionWaitMs > 0)
            co_await clock.delay(log->permissionWaitMs);
        co_return true;
    }
    QCoro::Task<> start(QString path) override
    {
        log->started << path;
        log->open = true;
        // A real file is written, since the tests check on disk whether a discarded recording is
        // removed.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("sound");
        co_return;
    }
    QCoro::Task<QString> stop() override
    {
        // The microphone counts as open until the wait is over, like a device that is slow to
        // close.
        if (log->stopWaitMs > 0)
            co_await clock.delay(log->stopWaitMs);
        log->open = false;
        co_return log->started.last();
    }
    double amplitudeDbfs() override { return -20; }
    void release() override
    {
        log->open = false;
        ++log->released;
    }
    std::shared_ptr<MicLog> log;
    Clock &clock;
};

class HoldToSpeakTest : public ::testing::Test
{
protected:
    // Holds for `ms` with the finger at `dx` when it lets go; what was handed on.
    QList<QVariantList> hold(qint64 ms, double dx = 0)
    {
        // The press is run to its end before time moves, so the recording has started and the hold
        // is measured from there.
        runUntilDone(control.pressAsync());
        clock.advance(ms);
        control.moveTo(dx, 0);
        control.release();
        QCoreApplication::processEvents();
        // The list is not emptied between holds: a second call in the same test also returns what
        // was handed on earlier.
        return spoken;
    }

    // The clock and the log are declared ahead of `control`, whose recorder keeps using them.
    VirtualClock clock;
    ScopedClock scoped { clock };
    std::shared_ptr<MicLog> log = std::make_shared<MicLog>();
    HoldToSpeak control { std::make_unique<VoiceRecorder>([this] { return std::make_unique<FakeMic>(log, clock); }, &clock), clock };
    QList<QVariantList> spoken;
    QMetaObject::Connection c
        = QObject::connect(&control, &HoldToSpeak::spoken, &control, [this](const QString &file, qint64 ms, const QString &levels) {
              spoken << QVariantList { file, ms, levels };
          });
};

TEST_F(HoldToSpeakTest, AHeldRecordingIsHandedOnWithItsLengthAndLevels)
{
    const auto sent = hold(2500);
    ASSERT_EQ(sent.size(), 1);
    const QString file = sent[0][0].toString();
    EXPECT_EQ(sent[0][1].toLongLong(), 2500);
    // The digits have the fixed length that `barsFrom()` gives for any recording with levels.
    EXPECT_EQ(sent[0][2].toString().size(), 56) << "the recorder's levels were heard";
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("said-")));
    EXPECT_TRUE(QFile::exists(file));
    // The mask picks the rights that must be absent, so the owner's own rights do not matter here.
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther), 0)
        << "recordings are made in a folder only the user may enter";
    EXPECT_NE(QFileInfo(file).path(), QDir::tempPath());
    EXPECT_FALSE(control.recording());
}

TEST_F(HoldToSpeakTest, TooShortOrSlidAwayIsThrownAway)
{
    EXPECT_TRUE(hold(900).isEmpty());
    // The recording really began, so the missing file below was deleted and not simply never made.
    ASSERT_EQ(log->started.size(), 1);
    EXPECT_FALSE(QFile::exists(log->started[0])) << "no file is left";

    runUntilDone(control.pressAsync());
    clock.advance(1500);
    // The distance from the press decides, in a straight line and in any direction: 91 cancels, 89
    // does not. At 60 across and 60 down it is the root of 7200, about 84.9, so a finger that
    // comes back takes the cancelling back.
    control.moveTo(91, 0);
    EXPECT_TRUE(control.cancelling());
    EXPECT_EQ(control.pillText(), QStringLiteral("Release to cancel"));
    control.moveTo(60, 60); // 84.9 away: back in
    EXPECT_FALSE(control.cancelling());
    EXPECT_EQ(control.pillText(), QStringLiteral("0:01"));
    control.moveTo(0, 91);
    control.release();
    QCoreApplication::processEvents();
    // 1500 ms is long enough to send, so it is the distance that throws this one away.
    EXPECT_TRUE(spoken.isEmpty());
    EXPECT_FALSE(QFile::exists(log->started[1]));

    EXPECT_EQ(hold(1500, 89).size(), 1) << "89 px away still sends";
}

// The length is the hold's, up to the let-go: a recorder slow to close (a busy machine) neither
// makes a short press long enough to send nor lengthens a sent one.
TEST_F(HoldToSpeakTest, ARecorderSlowToStopAddsNothingToTheHold)
{
    // If the 400 ms were counted, the short press would come to 1300 ms and be sent, as another
    // test sends 1200 ms.
    log->stopWaitMs = 400;
    for (const qint64 held : { 900, 2500 }) {
        runUntilDone(control.pressAsync());
        clock.advance(held);
        control.release();
        // Lets the pending stop finish. It comes after the release, so it must not show in the
        // length.
        clock.advance(400);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(spoken.size(), 1) << "the 900 ms press is too short however long the recorder takes";
    EXPECT_EQ(spoken[0][1].toLongLong(), 2500);
}

TEST_F(HoldToSpeakTest, ALetGoWhileTheMicrophoneOpensClosesIt)
{
    // Both the control and the recorder ask for the microphone: 300 ms each.
    log->permissionWaitMs = 300;
    // Not awaited, unlike in `hold()`: the permission answer needs the clock to move, which
    // happens below.
    control.press();
    clock.advance(100);
    control.release(); // before the control's own answer came back
    // 800 ms in total, past both waits, so a start that was merely late would have shown itself by
    // now.
    clock.advance(700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->started.isEmpty()) << "nothing is started for a press already gone";
    EXPECT_FALSE(control.busy());

    control.press();
    // The control has its answer at 300 ms and the recorder waits until 600, so 450 falls between
    // the two.
    clock.advance(450);
    control.release(); // while the recorder is being started
    clock.advance(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(log->started.size(), 1) << "the recorder started after the let-go";
    // The start could no longer be held back, so the control has to stop the recorder and delete
    // its file once it has started.
    EXPECT_FALSE(log->open) << "the microphone does not stay open without a held press";
    EXPECT_FALSE(QFile::exists(log->started[0]));
    EXPECT_FALSE(control.busy());
    EXPECT_TRUE(spoken.isEmpty());

    // The next press records as usual.
    log->permissionWaitMs = 0;
    // The interrupted presses must leave nothing behind that blocks a new one.
    EXPECT_EQ(hold(1200).size(), 1);
}

TEST(VoiceFiles, RecordingFilesAreNeverShared)
{
    // The name is claimed by creating the file at once. That is why the second call finds it taken
    // and adds "-2", although nothing has been recorded.
    const QString a = newRecordingFile(QStringLiteral("sos-77"));
    const QString b = newRecordingFile(QStringLiteral("sos-77"));
    EXPECT_NE(a, b) << "a taken name is not opened again";
    EXPECT_TRUE(a.endsWith(QStringLiteral("/sos-77.m4a")));
    EXPECT_TRUE(b.endsWith(QStringLiteral("/sos-77-2.m4a")));
    // A file left behind would count as taken and change the names the next call gets.
    QFile::remove(a);
    QFile::remove(b);
}

} // namespace
} // namespace zelmor
