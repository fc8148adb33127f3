// The shared tile cache's rules (pictures only, stale after the period, at most so many files)
// and the night looks as colour matrices.
#include "map/kept_map_tiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace zelmor::map {
namespace {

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

QUrl tile(int x)
{
    return QUrl(QStringLiteral("https://tiles.test/3/%1/2.png").arg(x));
}

TEST(KeptMapTiles, KeepsPicturesOnlyAndDropsTheOldestBeyondItsLimit)
{
    QTemporaryDir dir;
    KeptMapTiles kept(dir.filePath(QStringLiteral("zelmor_map_tiles")), 3, 3600);
    EXPECT_FALSE(kept.keep(tile(0), QByteArrayLiteral("<html><body>Busy</body></html>")));
    EXPECT_FALSE(kept.keep(tile(0), {}));
    EXPECT_EQ(kept.count(), 0) << "an error page is never kept";
    EXPECT_FALSE(kept.fresh(tile(0)));

    for (int x = 0; x < 5; ++x) {
        ASSERT_TRUE(kept.keep(tile(x), png(Qt::green)));
        // Distinct times, so "oldest" means something.
        QThread::msleep(15);
    }
    EXPECT_EQ(kept.count(), 3) << "trimmed back once over the limit";
    EXPECT_TRUE(kept.fresh(tile(4))) << "the newest stays";
    EXPECT_FALSE(kept.fresh(tile(0))) << "the oldest went";
    EXPECT_EQ(kept.fresh(tile(4))->pixelColor(1, 1), QColor(Qt::green));
}

TEST(KeptMapTiles, AStaleTileIsFetchedAgain)
{
    QTemporaryDir dir;
    KeptMapTiles kept(dir.path(), 10, 3600);
    ASSERT_TRUE(kept.keep(tile(1), png(Qt::red)));
    ASSERT_TRUE(kept.fresh(tile(1)));
    for (const QString &name : QDir(dir.path()).entryList({ QStringLiteral("*.tile") })) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3601), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(kept.fresh(tile(1)));
}

TEST(KeptMapTiles, NightLooksAreTheirColourMatrices)
{
    QImage tile(1, 1, QImage::Format_ARGB32);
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
