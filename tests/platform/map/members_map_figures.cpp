// Figures of the members map (reported, never asserted): the tile index of 3 000 entries loaded
// (goal 50 ms or less), regrouping 500 pins per zoom step (goal 16 ms or less), and the frames of
// a full-window map panned and zoomed through cached tiles, p50 and p99 (goal 60 per second).
#include "map/kept_map_tiles.h"
#include "map/pin_clusters.h"
#include "map/tile_map_view.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zelmor::map {
namespace {

// Times three parts of the members map and prints the figures, recording some as test properties;
// a slow run fails nothing, as the assertions only check that the work took place. Tiles, where
// needed, are encoded in memory and put in a store first, so that the timed parts work from the
// cache. Each test collects milliseconds per run, step or frame and reduces them with
// percentile(). The frame test fills the shared store, because that is where the view looks for
// its tiles.
const QString benchTemplate = QStringLiteral("https://members-map.bench.invalid/{z}/{x}/{y}.png");

QByteArray tilePng(int seed)
{
    QImage image(tileSize, tileSize, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 50, 230));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

TEST(MembersMapFigures, IndexLoadOfThreeThousandTiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("tiles"));
    const QString index = dir.filePath(QStringLiteral("zelmor_map_tiles.json"));
    const QByteArray png = tilePng(1);
    {
        KeptMapTiles kept(folder, 3000, KeptMapTiles::staleSeconds, index);
        // The limit equals the number of tiles, so none is trimmed. Tile i lands in column i % 60
        // and row i / 60, so 125 is column 5, row 2, and all 3 000 addresses differ.
        for (int i = 0; i < 3000; ++i)
            kept.keep(QUrl(QStringLiteral("https://t.invalid/12/%1/%2.png").arg(i % 60).arg(i / 60)), png);
        kept.flush();
        ASSERT_EQ(kept.count(), 3000);
    }
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The constructor loads the index. The timer is read before the store's destructor runs,
        // so whatever that does is not counted.
        KeptMapTiles kept(folder, 3000, KeptMapTiles::staleSeconds, index);
        runs.push_back(timer.nsecsElapsed() / 1e6);
        ASSERT_EQ(kept.count(), 3000);
    }
    std::printf("[ bench ] tile index load, 3000 entries: median %.2f ms (goal <= 50 ms)\n", percentile(runs, 0.5));
    RecordProperty("index_load_ms", QString::number(percentile(runs, 0.5), 'f', 2).toStdString());
}

TEST(MembersMapFigures, RegroupingFiveHundredPinsPerZoomStep)
{
    auto *random = QRandomGenerator::global();
    std::vector<QPointF> world;
    // The pins lie in a square 0.02 of the world wide: about 20 px at zoom 2 but some 335 500 px
    // at zoom 16, so the steps run from one crowded clump to scattered pins.
    for (int i = 0; i < 500; ++i)
        world.emplace_back(random->bounded(1.0) * 0.02 + 0.51, random->bounded(1.0) * 0.02 + 0.33);
    std::vector<double> steps;
    for (int zoom = 2; zoom <= 16; ++zoom) {
        QElapsedTimer timer;
        timer.start();
        // Projecting the pins is timed along with the grouping, as a zoom step needs both.
        std::vector<QPointF> points;
        points.reserve(world.size());
        const double size = 256.0 * std::exp2(zoom);
        for (const QPointF &w : world)
            points.emplace_back(w.x() * size, w.y() * size);
        const auto groups = clusterPins(points, zoom);
        steps.push_back(timer.nsecsElapsed() / 1e6);
        ASSERT_FALSE(groups.empty());
    }
    std::printf("[ bench ] regroup 500 pins per zoom step: p50 %.3f ms, worst %.3f ms (goal <= 16 ms)\n", percentile(steps, 0.5),
        *std::max_element(steps.begin(), steps.end()));
    RecordProperty("recluster_500_worst_ms", QString::number(*std::max_element(steps.begin(), steps.end()), 'f', 3).toStdString());
}

TEST(MembersMapFigures, FullWindowPanAndZoomFrames)
{
    QQuickWindow window;
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Three windows wide and high leaves one spare on each side; the pan moves only about 156 px
    // across and 169 px up at zoom 12, so it stays inside. The neighbouring levels are there for
    // the zoom run.
    for (int z = 11; z <= 13; ++z)
        for (const PlacedTile &tile : tilesAround(52.2215, 5.2913, z, QSizeF(1280 * 3, 800 * 3)))
            KeptMapTiles::store().keep(tileUrl(benchTemplate, tile.key), tilePng(tile.key.x + tile.key.y));

    auto *map = new TileMapView(window.contentItem());
    map->setSize(QSizeF(1280, 800));
    map->setInteractive(true);
    map->setFallbackGrid(true);
    map->setNightLookName(QStringLiteral("map"));
    map->setUrlTemplate(benchTemplate);
    map->moveTo(52.2215, 5.2913, 12);
    window.grabWindow();
    // Past the fade-in, so every frame draws whole tiles.
    QTest::qWait(150);
    std::vector<double> pan;
    std::vector<double> zoom;
    QElapsedTimer timer;
    for (int i = 0; i < 90; ++i) {
        timer.restart();
        map->moveTo(52.2215 + 0.0004 * i, 5.2913 + 0.0006 * i, 12);
        window.grabWindow();
        pan.push_back(timer.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 60; ++i) {
        timer.restart();
        // Runs from 11.5 to about 12.48 and passes 12 at i = 30, so both scaled and whole-zoom
        // drawing are timed.
        map->setZoom(11.5 + i / 60.0);
        window.grabWindow();
        zoom.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("[ bench ] members map 1280x800 pan: p50 %.2f ms, p99 %.2f ms; zoom: p50 %.2f ms, p99 %.2f ms (goal <= 16.7 ms)\n",
        percentile(pan, 0.5), percentile(pan, 0.99), percentile(zoom, 0.5), percentile(zoom, 0.99));
    RecordProperty("pan_p99_ms", QString::number(percentile(pan, 0.99), 'f', 2).toStdString());
    RecordProperty("zoom_p99_ms", QString::number(percentile(zoom, 0.99), 'f', 2).toStdString());
    // Where a frame's time goes: the map's own drawing, against taking the window's picture with
    // nothing changed (the scene graph's frame and the copy out of it).
    QImage canvas(1280, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paintPan;
    std::vector<double> paintZoom;
    std::vector<double> unchanged;
    for (int i = 0; i < 60; ++i) {
        map->moveTo(52.2215 + 0.0004 * i, 5.2913 + 0.0006 * i, 12);
        // Started after the move, so only the painting counts, unlike in the pan frames above.
        timer.restart();
        QPainter painter(&canvas);
        map->paint(&painter);
        painter.end();
        paintPan.push_back(timer.nsecsElapsed() / 1e6);
        map->setZoom(11.5 + i / 60.0);
        timer.restart();
        painter.begin(&canvas);
        map->paint(&painter);
        painter.end();
        paintZoom.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        window.grabWindow();
        unchanged.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("[ bench ] of which the map's drawing: pan p50 %.2f ms, zoom p50 %.2f ms; the window's picture with the map drawn "
                "already p50 %.2f ms\n",
        percentile(paintPan, 0.5), percentile(paintZoom, 0.5), percentile(unchanged, 0.5));
    delete map;
}

} // namespace
} // namespace zelmor::map
