// Figures of the tile map (reported, never asserted): the place card's first draw from cached
// tiles (goal 50 ms or less) and the frames of a page-sized map panned with the night look (goal
// 60 per second, under 16.7 ms each).
#include "map/kept_map_tiles.h"
#include "map/tile_map_view.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace zelmor::map {
namespace {

const QString benchTemplate = QStringLiteral("https://tiles.bench.invalid/{z}/{x}/{y}.png");

// Keeps real-sized tiles for every tile a view of `size` around the place shows at `zoom`.
void keepTilesAround(double latitude, double longitude, int zoom, QSizeF size)
{
    for (const PlacedTile &tile : tilesAround(latitude, longitude, zoom, size)) {
        QImage image(tileSize, tileSize, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((tile.key.x * 37 + tile.key.y * 11) % 360, 60, 230));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        KeptMapTiles::store().keep(tileUrl(benchTemplate, tile.key), bytes);
    }
}

double milliseconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

TEST(TileMapBench, CardFirstDrawFromCachedTilesAndPagePanFrames)
{
    keepTilesAround(52.52, 13.405, 16, QSizeF(232 * 2, 148 * 2));
    keepTilesAround(52.52, 13.405, 16, QSizeF(420 * 3, 800 * 3));

    QQuickWindow window;
    window.resize(420, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer timer;
    timer.start();
    auto *card = new TileMapView(window.contentItem());
    card->setSize(QSizeF(232, 148));
    card->setZoom(15.5);
    card->setLatitude(52.52);
    card->setLongitude(13.405);
    card->setUrlTemplate(benchTemplate);
    const QImage first = window.grabWindow();
    const double firstDraw = milliseconds(timer);
    EXPECT_GT(card->loadedTiles(), 0) << "the tiles came from the cache";
    EXPECT_FALSE(first.isNull());
    std::printf("[ bench ] place card first draw from cached tiles: %.1f ms (goal <= 50 ms), %d tiles\n", firstDraw, card->loadedTiles());
    delete card;

    auto *page = new TileMapView(window.contentItem());
    page->setSize(QSizeF(420, 800));
    page->setInteractive(true);
    page->setNightLookName(QStringLiteral("map"));
    page->setUrlTemplate(benchTemplate);
    page->moveTo(52.52, 13.405, 16);
    window.grabWindow();
    const int frames = 120;
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        page->moveTo(52.52 + 0.00002 * i, 13.405 + 0.00003 * i, 16);
        window.grabWindow();
    }
    const double perFrame = milliseconds(timer) / frames;
    std::printf("[ bench ] place page pan, night look: %.2f ms per frame (%.0f fps; goal 60)\n", perFrame, 1000.0 / perFrame);
    RecordProperty("card_first_draw_ms", QString::number(firstDraw, 'f', 1).toStdString());
    RecordProperty("page_pan_ms_per_frame", QString::number(perFrame, 'f', 2).toStdString());
}

} // namespace
} // namespace zelmor::map
