/*
 * Checks how videos are named on disk, which size is chosen, how byte ranges are read and how the
 * folder of kept videos is filled and trimmed. `KeptVideos` works on real files in the fixture's
 * directory: `look()` brings what is on disk into the value that `watch()` hands out, so a file
 * placed by hand is not seen there until it is looked at. `VideoQuality` weighs the stored choice,
 * the measured speed and the connection kind, in that order. The measured speed sits in one
 * instance shared by the process, so tests that use it clear it first and last.
 */
#include "core/account_scope/account_scope_keys.h"
#include "core/chat/kept_videos.h"
#include "core/chat/video_quality.h"
#include "core/chat/video_while_it_arrives.h"
#include "core/network/connectivity_service.h"

#include "prefs_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;
using R = ConnectivityResult;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A connectivity source under the test's control. `change()` reports a new connection, while
// writing to `now` directly changes the answer to a later question without telling listeners.
class RoadsForVideos final : public ConnectivityService
{
public:
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override
    {
        // The throw sits inside a coroutine, so the caller meets it when awaiting the task.
        if (broken)
            throw StateError(QStringLiteral("cannot tell"));
        co_return now;
    }
    bool subscribe() override { return true; }
    void change(const QList<ConnectivityResult> &kinds)
    {
        // Stored before the signal, so a listener that asks again gets the new kinds.
        now = kinds;
        Q_EMIT connectivityChanged(kinds);
    }
    QList<ConnectivityResult> now;
    bool broken = false;
};

TEST(VideoNames, SlotsAndFilesNameEachOther)
{
    struct Case
    {
        qint64 id;
        VideoSize size;
        const char *slot;
    };
    // The last id is 2^53 + 1, which a double cannot hold; it would come back changed if the
    // number passed through one.
    for (const Case &c : { Case { 812, VideoSize::high, "812" }, Case { 812, VideoSize::small, "812s" },
             Case { 9'007'199'254'740'993, VideoSize::small, "9007199254740993s" } }) {
        EXPECT_EQ(KeptVideos::slotFor(c.id, c.size), QLatin1String(c.slot));
        // The slot is the file name up to its first dot, so a finished file and its `.part` lead
        // to the same slot.
        EXPECT_EQ(KeptVideos::slotOf(QStringLiteral("/cache/videos/") + QLatin1String(c.slot) + QStringLiteral(".mp4.part")),
            QLatin1String(c.slot));
        const auto back = VideoWhileItArrives::slotIn(QLatin1String(c.slot));
        // Needed before `back` is dereferenced below.
        ASSERT_TRUE(back.has_value()) << c.slot;
        EXPECT_EQ(back->first, c.id);
        EXPECT_EQ(back->second, c.size);
    }
    EXPECT_EQ(KeptVideos::slotOf(QStringLiteral("/x/812s.mp4")), QStringLiteral("812s"));
    // A dot in first place does not cut the name, or the slot would be empty.
    EXPECT_EQ(KeptVideos::slotOf(QStringLiteral("/x/.hidden")), QStringLiteral(".hidden"));
    EXPECT_EQ(KeptVideos::slotOf(QStringLiteral("noDot")), QStringLiteral("noDot"));
    // Only digits with an optional "s" name a slot.
    for (const char *bad : { "", "0", "s", "12x", "-5", "12ss", "../812", "812.mp4", "1234567890123456789012", " 812" })
        EXPECT_FALSE(VideoWhileItArrives::slotIn(QLatin1String(bad)).has_value()) << bad;
}

TEST(VideoNames, HowFarFollowsTheState)
{
    // The four values are the state, the bytes here, the total and whether the fetch failed. A
    // video that is here counts as 1 without a division.
    EXPECT_EQ(VideoState({ VideoHere::yes, 10, 10, false }).howFar(), 1.0);
    EXPECT_EQ(VideoState({ VideoHere::coming, 25, 100, false }).howFar(), 0.25);
    // 250 of 100 bytes would be 2.5 and is held to 1. With a total of 0 there is no fraction at
    // all, which is not the same as 0.
    EXPECT_EQ(VideoState({ VideoHere::coming, 250, 100, false }).howFar(), 1.0);
    EXPECT_FALSE(VideoState({ VideoHere::coming, 25, 0, false }).howFar().has_value());
    EXPECT_EQ(videoSizeLabel(VideoSize::small), QStringLiteral("Data saver"));
    EXPECT_EQ(videoSizeWord(VideoSize::small), QStringLiteral("small"));
}

TEST(HowFastIsThis, FoldsOnlySamplesThatSaySomething)
{
    // The instance outlives the test, so a speed left by another test would be mixed into the
    // first sample below.
    HowFastIsThis &speed = HowFastIsThis::instance();
    speed.forget();
    speed.sample(200'000, 2'000); // too few bytes
    speed.sample(1'000'000, 300); // too short
    EXPECT_FALSE(speed.bytesPerSecond().has_value());
    speed.sample(1'000'000, 1'000);
    // The first usable sample is taken as it is, since there is no earlier speed to weigh it
    // against.
    EXPECT_EQ(speed.bytesPerSecond(), 1'000'000);
    speed.sample(2'000'000, 1'000);
    // Later samples count for a quarter: (3 * 1,000,000 + 2,000,000) / 4 = 1,250,000.
    EXPECT_EQ(speed.bytesPerSecond(), 1'250'000);
    // 262,144 bytes in 400 ms sit exactly on both lower limits and are accepted.
    speed.sample(262'144, 400); // exactly the smallest sample: 655 360 B/s folded in
    EXPECT_EQ(speed.bytesPerSecond(), (3 * 1'250'000 + 655'360) / 4);
    speed.forget();
    EXPECT_FALSE(speed.bytesPerSecond().has_value());
}

TEST(LoopbackRanges, ReadOneRangeWithinTheFile)
{
    struct Case
    {
        const char *header;
        qint64 total;
        std::optional<std::pair<qint64, qint64>> range;
    };
    const qint64 ten = 10'000'000;
    using P = std::pair<qint64, qint64>;
    // Both ends of a range are inclusive, so the last byte is the total minus one. "-500" asks for
    // the last 500 bytes, 9,999,500 to 9,999,999, and a suffix longer than the file gives the
    // whole file. An end past the file is cut, whereas a start past it gives no range. The case
    // with 8,589,934,592, which is 2^33, fails if offsets are held in 32 bits.
    const Case cases[] = {
        { "bytes=0-", ten, P { 0, ten - 1 } },
        { "bytes=-500", ten, P { ten - 500, ten - 1 } },
        { "bytes=-0", ten, std::nullopt },
        { "bytes=-20000000", ten, P { 0, ten - 1 } },
        { "bytes=100-199", ten, P { 100, 199 } },
        { "  bytes=100-199  ", ten, P { 100, 199 } },
        { "bytes=9999000-20000000", ten, P { 9'999'000, ten - 1 } }, // cut at the last byte
        { "bytes=10000000-", ten, std::nullopt }, // begins beyond the end
        { "bytes=0-1,5-9", ten, std::nullopt }, // two ranges
        { "bytes=-", ten, std::nullopt },
        { "items=0-5", ten, std::nullopt },
        { "bytes=5-2", ten, std::nullopt },
        { "bytes=0-", 0, std::nullopt },
        { "", ten, std::nullopt },
        // Past 64 bits: a start beyond any file, an end cut at the last byte.
        { "bytes=99999999999999999999-", ten, std::nullopt },
        { "bytes=5-99999999999999999999", ten, P { 5, ten - 1 } },
        { "bytes=8589934592-8589934600", 8'589'934'601, P { 8'589'934'592, 8'589'934'600 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VideoWhileItArrives::rangeOf(QLatin1String(c.header), c.total), c.range) << c.header;
}

class VideoQualityTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // A speed left behind would outweigh the connection kind these tests set up.
        HowFastIsThis::instance().forget();
    }
    void TearDown() override { HowFastIsThis::instance().forget(); }
    std::shared_ptr<SharedPrefsStorageService> shared()
    {
        // The deleter does nothing because `prefs` belongs to the fixture. The pointer must not be
        // used after the test.
        return { &prefs, [](SharedPrefsStorageService *) {} };
    }

    // Declared before `quality`, which is built from it, and so destroyed after it.
    RoadsForVideos roads;
    VideoQuality quality { roads };
};

TEST_F(VideoQualityTest, ChoosesTheSizeByChoiceSpeedAndConnection)
{
    // Set before `begin()`, which asks for the current connection.
    roads.now = { R::wifi, R::mobile };
    runUntilDone(quality.begin(shared()));
    EXPECT_EQ(quality.choice(), VideoSizeChoice::auto_);
    EXPECT_EQ(quality.sizeFor(true), VideoSize::high); // Wi-Fi beside mobile data

    // Mobile data alone now, and no speed measured: the small copy is taken where the video has
    // one.
    roads.change({ R::mobile });
    EXPECT_EQ(quality.sizeFor(true), VideoSize::small);
    EXPECT_EQ(quality.sizeFor(false), VideoSize::high);

    // A measured speed wins over the connection kind, at 360 KiB/s exactly.
    HowFastIsThis::instance().sample(368'639, 1'000);
    // 360 KiB is 368,640 bytes, so 368,639 in one second is a single byte a second too slow.
    EXPECT_EQ(quality.sizeFor(true), VideoSize::small);
    // Both sides of the limit read the same in the text: about 368,640 * 8 = 2,949,120 bits a
    // second, shown as 2.9 Mb.
    EXPECT_EQ(VideoQuality::whyAuto(368'639, true), QStringLiteral("Data saver, at about 2.9 Mb a second."));
    // Without this the next sample would be averaged with the last one, (3 * 368,639 + 368,640) /
    // 4, and stay just under the limit.
    HowFastIsThis::instance().forget();
    HowFastIsThis::instance().sample(368'640, 1'000);
    roads.now = { R::wifi }; // not reported: the speed stands
    EXPECT_EQ(quality.sizeFor(true), VideoSize::high);
    EXPECT_EQ(VideoQuality::whyAuto(368'640, true), QStringLiteral("High, at about 2.9 Mb a second."));

    // A connection change back and forth clears the speed: the connection kind decides again.
    roads.change({ R::wifi });
    roads.change({ R::mobile });
    EXPECT_FALSE(HowFastIsThis::instance().bytesPerSecond().has_value());
    EXPECT_EQ(quality.sizeFor(true), VideoSize::small);

    EXPECT_EQ(VideoQuality::whyAuto(std::nullopt, true), QStringLiteral("High, until this connection has been measured."));
    // With one size there was nothing to choose, so the speed is left out of the text.
    EXPECT_EQ(VideoQuality::whyAuto(5'000'000, false), QStringLiteral("This video comes in one size."));
}

TEST_F(VideoQualityTest, TheChoiceIsStoredAndReadBack)
{
    struct Case
    {
        const char *stored;
        VideoSizeChoice choice;
    };
    // A stored word that is not known, and an empty one, both read as the automatic choice.
    for (const Case &c : { Case { "high", VideoSizeChoice::high }, Case { "small", VideoSizeChoice::small },
             Case { "auto", VideoSizeChoice::auto_ }, Case { "medium", VideoSizeChoice::auto_ }, Case { "", VideoSizeChoice::auto_ } }) {
        setString(VideoQualityKeys::videoSizeChoice, QLatin1String(c.stored));
        // A new object for each word, so the choice can come from storage and not from an earlier
        // pass of the loop.
        VideoQuality fresh(roads);
        runUntilDone(fresh.begin(shared()));
        EXPECT_EQ(fresh.choice(), c.choice) << c.stored;
    }
    runUntilDone(quality.choose(shared(), VideoSizeChoice::small));
    EXPECT_EQ(string(VideoQualityKeys::videoSizeChoice), QStringLiteral("small"));
    EXPECT_EQ(quality.sizeFor(true), VideoSize::small);
    EXPECT_EQ(quality.sizeFor(false), VideoSize::high); // no small copy: still the full size
    runUntilDone(quality.choose(shared(), VideoSizeChoice::high));
    roads.now = { R::mobile };
    // A second `begin()` reads the stored "high" and the mobile connection together; the user's
    // choice must win.
    runUntilDone(quality.begin(shared()));
    EXPECT_EQ(quality.sizeFor(true), VideoSize::high);
}

TEST_F(VideoQualityTest, AConnectionThatCannotBeReadCountsAsNotMobile)
{
    roads.broken = true;
    runUntilDone(quality.begin(shared()));
    // An unreadable connection stays unknown rather than being stored as false, and the failure
    // does not come out of `begin()`. Unknown then leads to the full size.
    EXPECT_FALSE(quality.mobileOnly().has_value());
    EXPECT_EQ(quality.sizeFor(true), VideoSize::high);
}

// Gives each test a real folder under the fixture's directory and an attached `KeptVideos`.
// `fileIn()` and `ageOf()` place files behind its back, as if left by an earlier run.
class KeptVideosTest : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        videos.attach({ &prefs, [](SharedPrefsStorageService *) {} });
    }
    QString fileIn(const QString &folder, const QString &name, qint64 size)
    {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: a large length costs no disk.
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }
    void ageOf(const QString &path, int minutesAgo)
    {
        // ReadWrite does not truncate, so the size given by `fileIn()` survives the change of
        // time.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime));
    }

    // Last use is compared with the files' times on disk: this clock starts 40 minutes ago.
    VirtualClock videoClock { QDateTime::currentDateTime().addSecs(-2400) };
    KeptVideos videos { videoClock, dir.filePath(QStringLiteral("videos")) };
};

TEST_F(KeptVideosTest, EachServerAndAccountHasItsOwnFolder)
{
    // `folder()` follows the active account at the time of the call; the same object answers
    // differently after this key changes.
    setString(AccountScopeKeys::activeAccountId, QStringLiteral("7"));
    const QString first = videos.folder();
    setString(AccountScopeKeys::activeAccountId, QStringLiteral("8"));
    const QString second = videos.folder();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(dir.filePath(QStringLiteral("videos/"))));
    // Asking for the folder also creates it, and the tests below rely on that when they put files
    // there.
    EXPECT_TRUE(QFileInfo(second).isDir());

    KeptVideos unattached(videoClock, dir.filePath(QStringLiteral("other")));
    EXPECT_THROW(unattached.folder(), StateError);
    EXPECT_THROW(runUntilDone(unattached.adopt(1, QStringLiteral("/x"))), StateError);
}

TEST_F(KeptVideosTest, WholeFilesAreFoundAndEmptyOnesAreNot)
{
    const QString folder = videos.folder();
    fileIn(folder, QStringLiteral("812.mp4"), 1000);
    // A finished name with no bytes does not count as a kept video, or playback would be given an
    // empty file.
    fileIn(folder, QStringLiteral("813.mp4"), 0);
    fileIn(folder, QStringLiteral("814s.mp4.part"), 40);
    EXPECT_EQ(runUntilDone(videos.fileFor(812, VideoSize::high)), folder + QStringLiteral("/812.mp4"));
    EXPECT_FALSE(runUntilDone(videos.fileFor(813, VideoSize::high)).has_value());
    EXPECT_FALSE(runUntilDone(videos.fileFor(0, VideoSize::high)).has_value());
    // The small copy was asked for and is missing, so the full one is given instead.
    EXPECT_EQ(runUntilDone(videos.eitherSizeOf(812, VideoSize::small)), folder + QStringLiteral("/812.mp4"));
    EXPECT_EQ(runUntilDone(videos.partFor(814, VideoSize::small)), folder + QStringLiteral("/814s.mp4.part"));
    EXPECT_FALSE(runUntilDone(videos.partFor(814, VideoSize::high)).has_value());

    runUntilDone(videos.look(812, VideoSize::high));
    EXPECT_EQ(videos.watch(812, VideoSize::high)->value(), (VideoState { VideoHere::yes, 1000, 1000, false }));
    runUntilDone(videos.look(813, VideoSize::high));
    // Looking at the empty file leaves the default state, the same as for a video that is not
    // there.
    EXPECT_EQ(videos.watch(813, VideoSize::high)->value(), VideoState {});
    // 1000 + 0 + 40: the unfinished download counts as held space too.
    EXPECT_EQ(runUntilDone(videos.bytesHeld()), 1040);
}

TEST_F(KeptVideosTest, NothingToFetchChangesNothing)
{
    // Id 0 and an address of blanks both end before a download begins, and the slot must not be
    // left showing one.
    EXPECT_FALSE(runUntilDone(
        videos.want({ &prefs, [](SharedPrefsStorageService *) {} }, 0, 10, QStringLiteral("/chat/attachment/0"), true, VideoSize::high))
                     .has_value());
    EXPECT_FALSE(
        runUntilDone(videos.want({ &prefs, [](SharedPrefsStorageService *) {} }, 5, 10, QStringLiteral("   "), true, VideoSize::high))
            .has_value());
    EXPECT_EQ(videos.watch(5, VideoSize::high)->value(), VideoState {});
    EXPECT_FALSE(videos.isDownloading(5, VideoSize::high));
}

TEST_F(KeptVideosTest, ASlotWithoutAFolderEndsFailedInsteadOfComingForEver)
{
    // An ordinary file stands where a parent folder is needed, so creating the video folder has to
    // fail.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    KeptVideos homeless(videoClock, blocker.fileName() + QStringLiteral("/videos"));
    homeless.attach({ &prefs, [](SharedPrefsStorageService *) {} });
    EXPECT_FALSE(runUntilDone(
        homeless.want({ &prefs, [](SharedPrefsStorageService *) {} }, 9, 4096, QStringLiteral("/chat/attachment/9"), true, VideoSize::high))
                     .has_value());
    // The state ends as not here and failed. It keeps the expected 4096 bytes.
    EXPECT_EQ(homeless.watch(9, VideoSize::high)->value(), (VideoState { VideoHere::no, 0, 4096, true }));
    EXPECT_EQ(runUntilDone(homeless.bytesHeld()), 0);
}

TEST_F(KeptVideosTest, TheTrimDeletesLeastRecentlyUsedWholeFilesAndLeavesDownloads)
{
    const QString folder = videos.folder();
    // 650 MiB of whole files and a 100 MiB download in progress.
    const QString oldest = fileIn(folder, QStringLiteral("1.mp4"), 30 * MiB);
    const QString older = fileIn(folder, QStringLiteral("2s.mp4"), 30 * MiB);
    const QString recent = fileIn(folder, QStringLiteral("3.mp4"), 290 * MiB);
    const QString part = fileIn(folder, QStringLiteral("4.mp4.part"), 100 * MiB);
    ageOf(oldest, 30);
    ageOf(older, 20);
    ageOf(recent, 10);
    ageOf(part, 60);
    // Looked at 40 minutes ago: older than the files' own times.
    runUntilDone(videos.look(1, VideoSize::high));
    runUntilDone(videos.look(2, VideoSize::small));
    ASSERT_EQ(videos.watch(1, VideoSize::high)->value().here, VideoHere::yes);
    // Used just now: the last to go although its file is the oldest on disk.
    videoClock.advance(2'401'000);
    // The clock has moved 2,401 seconds, one more than the 2,400 it was set back, so a use now is
    // later than the file times set above.
    const QString used = fileIn(folder, QStringLiteral("5.mp4"), 10 * MiB);
    ageOf(used, 90);
    // Asking for the file counts as a use, which outweighs its time on disk of 90 minutes ago.
    ASSERT_TRUE(runUntilDone(videos.fileFor(5, VideoSize::high)).has_value());

    // Adopting a 290 MiB video makes 650 MiB.
    const QString sent = fileIn(dir.path(), QStringLiteral("sent.mp4"), 290 * MiB);
    runUntilDone(videos.adopt(6, sent));
    // The trim may still be running when `adopt()` is done, hence the wait. It goes from the least
    // recently used upwards: 650 MiB less file 1 is 620, still too much, and less file 2 is 590,
    // where it stops. Waiting for the second deletion means the first has been made too.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(older); }));
    EXPECT_FALSE(QFileInfo::exists(oldest));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(used));
    EXPECT_TRUE(QFileInfo::exists(part));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/6.mp4")));
    // A trimmed video goes back to the default state, so nothing goes on showing it as kept.
    EXPECT_EQ(videos.watch(1, VideoSize::high)->value(), VideoState {});
    EXPECT_EQ(videos.watch(2, VideoSize::small)->value(), VideoState {});
    EXPECT_EQ(videos.watch(6, VideoSize::high)->value(), (VideoState { VideoHere::yes, 290 * MiB, 290 * MiB, false }));
    // 290 + 10 + 290 MiB of whole files remain, plus the 100 MiB download, which the trim leaves
    // alone although its file is the second oldest on disk.
    EXPECT_EQ(runUntilDone(videos.bytesHeld()), 590 * MiB + 100 * MiB);
}

TEST_F(KeptVideosTest, AdoptingKeepsWhatIsThereAndRefusesNothing)
{
    const QString folder = videos.folder();
    const QString sent = fileIn(dir.path(), QStringLiteral("sent.mp4"), 2000);
    const QString empty = fileIn(dir.path(), QStringLiteral("empty.mp4"), 0);
    fileIn(folder, QStringLiteral("40.mp4"), 100);
    // A file already in the slot wins: it keeps its 100 bytes, and its state is not touched
    // either.
    runUntilDone(videos.adopt(40, sent));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/40.mp4")).size(), 100);
    EXPECT_EQ(videos.watch(40, VideoSize::high)->value(), VideoState {});
    runUntilDone(videos.adopt(41, empty));
    runUntilDone(videos.adopt(0, sent));
    runUntilDone(videos.adopt(42, QStringLiteral(" ")));
    // An empty source, id 0 and a blank path each leave no trace, neither a file nor an error.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("40.mp4") });
    runUntilDone(videos.adopt(43, sent));
    // The source was offered twice before without being taken and can still be adopted here.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/43.mp4")).size(), 2000);
}

TEST_F(KeptVideosTest, ClearingAndTheChatClearResetEverySlot)
{
    const QString folder = videos.folder();
    fileIn(folder, QStringLiteral("50.mp4"), 100);
    fileIn(folder, QStringLiteral("51s.mp4.part"), 100);
    runUntilDone(videos.look(50, VideoSize::high));
    ASSERT_EQ(videos.watch(50, VideoSize::high)->value().here, VideoHere::yes);
    runUntilDone(videos.clear());
    // `clear()` removes unfinished downloads along with whole files.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(videos.watch(50, VideoSize::high)->value(), VideoState {});

    fileIn(folder, QStringLiteral("52.mp4"), 100);
    runUntilDone(videos.look(52, VideoSize::high));
    // Unlike `clear()`, this drops the states and leaves the disk as it is.
    videos.resetSlots();
    EXPECT_EQ(videos.watch(52, VideoSize::high)->value(), VideoState {});
    // The file stays: the account's videos are there when it signs in again.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/52.mp4")));
}

} // namespace
