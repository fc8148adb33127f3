// The shared tile cache's rules (pictures only, stale after the period, at most so many files)
// and the night looks as colour matrices.
#include "map/kept_map_tiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelmor::map {
namespace {

// Drives the tile store with small pictures made in memory, so nothing is fetched. The store tests
// work in a temporary folder and read what was kept back through fresh(), count() and the folder
// itself; two of them pass in a clock they step by hand, so ages are exact to the second. The
// index reaches disk on flush() or when a store is destroyed, hence the inner scopes. The last two
// tests need no store.
QByteArray png(QColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only the column varies, so each x stands for a separate tile.
QUrl tile(int x)
{
    return QUrl(QStringLiteral("https://tiles.test/3/%1/2.png").arg(x));
}

TEST(KeptMapTiles, KeepsPicturesOnlyAndDropsTheOldestBeyondItsLimit)
{
    QTemporaryDir dir;
    qint64 now = 1000;
    KeptMapTiles kept(dir.filePath(QStringLiteral("zelmor_map_tiles")), 3, 3600, dir.filePath(QStringLiteral("zelmor_map_tiles.json")),
        [&now] { return now; });
    EXPECT_FALSE(kept.keep(tile(0), QByteArrayLiteral("<html><body>Busy</body></html>")));
    EXPECT_FALSE(kept.keep(tile(0), {}));
    EXPECT_EQ(kept.count(), 0) << "an error page is never kept";
    EXPECT_FALSE(kept.fresh(tile(0)));

    // Kept at times 1000 to 1004 with room for three, so dropping the oldest leaves tiles 2, 3 and
    // 4.
    for (int x = 0; x < 5; ++x) {
        ASSERT_TRUE(kept.keep(tile(x), png(Qt::green)));
        // Distinct times, so "oldest" means something.
        ++now;
    }
    EXPECT_EQ(kept.count(), 3) << "trimmed back once over the limit";
    EXPECT_EQ(QDir(kept.folder()).entryList({ QStringLiteral("*.tile") }).size(), 3);
    EXPECT_TRUE(kept.fresh(tile(4))) << "the newest stays";
    EXPECT_FALSE(kept.fresh(tile(0))) << "the oldest went";
    EXPECT_EQ(kept.fresh(tile(4))->pixelColor(1, 1), QColor(Qt::green));
}

TEST(KeptMapTiles, AStaleTileIsFetchedAgainAndTheIndexOutlivesTheStore)
{
    QTemporaryDir dir;
    qint64 now = 1'000'000;
    const auto clock = [&now] { return now; };
    const QString folder = dir.filePath(QStringLiteral("tiles"));
    // Nothing here creates the data folder, so the existence check below also shows that the store
    // makes it.
    const QString index = dir.filePath(QStringLiteral("data/zelmor_map_tiles.json"));
    {
        KeptMapTiles kept(folder, 10, 3600, index, clock);
        ASSERT_TRUE(kept.keep(tile(1), png(Qt::red)));
        ASSERT_TRUE(kept.keep(tile(2), png(Qt::blue)));
        now += 3600;
        EXPECT_TRUE(kept.fresh(tile(1))) << "exactly the stale period is still fresh";
    }
    ASSERT_TRUE(QFile::exists(index)) << "written when the store goes";
    // Shares the clock, so ages carry over: both tiles are 3600 s old here, and the second added
    // below makes 3601.
    KeptMapTiles again(folder, 10, 3600, index, clock);
    EXPECT_TRUE(again.indexWasSound());
    EXPECT_EQ(again.count(), 2);
    ASSERT_TRUE(again.fresh(tile(2)));
    EXPECT_EQ(again.fresh(tile(2))->pixelColor(1, 1), QColor(Qt::blue));
    now += 1;
    EXPECT_FALSE(again.fresh(tile(1))) << "older than the period: fetched again";
}

TEST(KeptMapTiles, ATornOrForeignIndexIsDiscardedWithItsFiles)
{
    // Cut-off text, an array at the root, a number where an object belongs: JSON that parses but
    // has the wrong shape is rejected like JSON that does not parse.
    for (const QByteArray &torn :
        { QByteArrayLiteral("{\"files\":{\"ab"), QByteArrayLiteral("[1,2]"), QByteArrayLiteral("{\"files\":3}"), QByteArrayLiteral("") }) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("tiles"));
        const QString index = dir.filePath(QStringLiteral("zelmor_map_tiles.json"));
        {
            KeptMapTiles kept(folder, 10, 3600, index);
            ASSERT_TRUE(kept.keep(tile(1), png(Qt::red)));
        }
        // Damaged only once the store above is gone, since it writes its index on destruction and
        // would replace these bytes.
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(torn);
        file.close();

        KeptMapTiles kept(folder, 10, 3600, index);
        EXPECT_FALSE(kept.indexWasSound()) << torn.constData();
        EXPECT_EQ(kept.count(), 0);
        EXPECT_FALSE(kept.fresh(tile(1)));
        EXPECT_TRUE(QDir(folder).entryList({ QStringLiteral("*.tile") }).isEmpty()) << "undatable files go";
        ASSERT_TRUE(kept.keep(tile(3), png(Qt::green)));
        kept.flush();
        KeptMapTiles after(folder, 10, 3600, index);
        EXPECT_TRUE(after.indexWasSound()) << "the fresh index was written whole";
        EXPECT_EQ(after.count(), 1);
    }
}

TEST(KeptMapTiles, IndexEntriesNamingOtherPathsAreIgnored)
{
    QTemporaryDir dir;
    const QString index = dir.filePath(QStringLiteral("i.json"));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON with two unusable entries: one name climbs out of the folder, the other has text
    // for its time. They are skipped one by one and the index still counts as sound.
    file.write(R"({"files":{"../../etc/passwd":1,"0123456789012345678901234567890123456789.tile":"x"}})");
    file.close();
    KeptMapTiles kept(dir.filePath(QStringLiteral("tiles")), 10, 3600, index);
    EXPECT_TRUE(kept.indexWasSound());
    EXPECT_EQ(kept.count(), 0);
}

TEST(KeptMapTiles, UserAgentIsAddedOnlyWhenAbsent)
{
    EXPECT_EQ(KeptMapTiles::requestHeaders({}).value("User-Agent"), KeptMapTiles::userAgent);
    EXPECT_TRUE(KeptMapTiles::userAgent.endsWith("(com.dravo.zelmor)"));
    // A lower-case name counts as present, while lookups in the result are case-sensitive, so the
    // last check shows that no second header was added.
    const auto own = KeptMapTiles::requestHeaders({ { "user-agent", "Mine/2" }, { "X-Key", "k" } });
    EXPECT_EQ(own.size(), 2);
    EXPECT_EQ(own.value("user-agent"), "Mine/2");
    EXPECT_FALSE(own.contains("User-Agent"));
}

TEST(KeptMapTiles, NightLooksAreTheirColourMatrices)
{
    QImage tile(1, 1, QImage::Format_ARGB32);
    // The expected values fit an offset less a share of the input. The map look takes 0.85, so 100
    // gives 213 - 85 = 128 in red; the sheet look takes 0.7 from 235, so 200 gives 235 - 140 = 95.
    // Alpha passes through unchanged.
    const struct
    {
        QRgb in;
        NightLook look;
        QRgb out;
    } rows[] = {
        { qRgba(255, 255, 255, 255), NightLook::map, qRgba(0, 5, 0, 255) }, // 213, 222, 210 less 216.7, held at 0
        { qRgba(0, 0, 0, 200), NightLook::map, qRgba(213, 222, 210, 200) },
        { qRgba(100, 100, 100, 255), NightLook::map, qRgba(128, 137, 125, 255) },
        { qRgba(0, 100, 200, 255), NightLook::sheet, qRgba(235, 165, 95, 255) },
        { qRgba(10, 20, 30, 40), NightLook::none, qRgba(10, 20, 30, 40) },
    };
    for (const auto &row : rows) {
        tile.setPixel(0, 0, row.in);
        const QRgb got = withNightLook(tile, row.look).pixel(0, 0);
        EXPECT_EQ(qRed(got), qRed(row.out)) << int(row.look);
        EXPECT_EQ(qGreen(got), qGreen(row.out)) << int(row.look);
        EXPECT_EQ(qBlue(got), qBlue(row.out)) << int(row.look);
        EXPECT_EQ(qAlpha(got), qAlpha(row.out)) << int(row.look);
    }
}

} // namespace
} // namespace zelmor::map
