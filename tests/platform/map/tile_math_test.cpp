/*
 * Checks the arithmetic that places map tiles: a latitude and longitude become a pixel in a world
 * 256 pixels wide at zoom 0 and twice as wide at each further zoom, and that pixel becomes the
 * centre of a view to fill with tiles. worldPixel is tested against fixed numbers first, then
 * serves as the reference for where tilesAround puts its tiles. The last test turns a tile key
 * into an address.
 */
#include "map/tile_math.h"

#include <QRectF>
#include <gtest/gtest.h>

#include <cmath>

using namespace zelmor::map;

TEST(TileMath, WorldPixelsFollowWebMercator)
{
    const struct
    {
        double lat, lon;
        int zoom;
        double x, y;
    } cases[] = {
        { 0, 0, 0, 128, 128 },
        { 0, -180, 1, 0, 256 },
        { 0, 180, 1, 512, 256 },
        // Beyond the projection's edge the latitude is held at ±85.0511°.
        { 89.9, 0, 0, 128, 0 },
        { -89.9, 0, 0, 128, 256 },
        // 51.5°N 0.1°W at zoom 6: tile (31, 21) as tile servers number it.
        { 51.5, -0.1, 6, 31.982 * 256, 21.284 * 256 },
    };
    for (const auto &c : cases) {
        const QPointF p = worldPixel(c.lat, c.lon, c.zoom);
        EXPECT_NEAR(p.x(), c.x, 3) << c.lat << "," << c.lon;
        EXPECT_NEAR(p.y(), c.y, 3) << c.lat << "," << c.lon;
    }
}

TEST(TileMath, TilesAroundAPointCoverTheViewAndPutThePointInTheMiddle)
{
    const QSizeF view(300, 140);
    // The point lies near x 8187, so the view's left edge is near 8037. Column 31 starts at 7936
    // and is drawn about 101 pixels left of that edge.
    const auto tiles = tilesAround(51.5, -0.1, 6, view);
    ASSERT_FALSE(tiles.empty());
    const QPointF centre = worldPixel(51.5, -0.1, 6);
    QRectF covered;
    for (const auto &t : tiles) {
        EXPECT_EQ(t.key.z, 6);
        // Where the tile is drawn matches its place in the world.
        EXPECT_NEAR(t.topLeft.x(), t.key.x * 256.0 - (centre.x() - view.width() / 2), 1e-6);
        EXPECT_NEAR(t.topLeft.y(), t.key.y * 256.0 - (centre.y() - view.height() / 2), 1e-6);
        covered |= QRectF(t.topLeft, QSizeF(256, 256));
    }
    EXPECT_TRUE(covered.contains(QRectF(QPointF(0, 0), view)));
    // The point's own tile sits under the view's centre.
    bool centreTile = false;
    for (const auto &t : tiles)
        centreTile |= QRectF(t.topLeft, QSizeF(256, 256)).contains(QPointF(view.width() / 2, view.height() / 2))
            && t.key == TileKey { 6, int(centre.x()) / 256, int(centre.y()) / 256 };
    EXPECT_TRUE(centreTile);
}

TEST(TileMath, ColumnsWrapAtTheAntimeridianAndRowsStopAtThePoles)
{
    // At zoom 2 the world is 1024 pixels wide and this centre is near 1023.7. The view reaches
    // about 1223.7, past column 3, so the next column must come back as 0, not 4.
    const auto east = tilesAround(0, 179.9, 2, QSizeF(400, 200));
    bool wrapped = false;
    for (const auto &t : east) {
        EXPECT_GE(t.key.x, 0);
        EXPECT_LT(t.key.x, 4);
        wrapped |= t.key.x == 0;
    }
    EXPECT_TRUE(wrapped);
    for (const auto &t : tilesAround(85, 0, 1, QSizeF(300, 600))) {
        EXPECT_GE(t.key.y, 0);
        EXPECT_LT(t.key.y, 2);
    }
    EXPECT_TRUE(tilesAround(0, 0, 6, QSizeF(0, 100)).empty());
}

TEST(TileMath, TileUrlsFillTheTemplateAndRefuseAnythingButHttp)
{
    EXPECT_EQ(tileUrl(QStringLiteral("https://tiles.example.com/maps/tiles/{z}/{x}/{y}.png"), { 6, 31, 21 }),
        QUrl(QStringLiteral("https://tiles.example.com/maps/tiles/6/31/21.png")));
    // The key is sound, so the template alone must cause the refusal, which shows as an invalid
    // QUrl.
    for (const char *bad :
        { "file:///home/u/{z}/{x}/{y}.png", "https://tiles.example.com/{z}/{x}.png", "", "{z}/{x}/{y}.png", "javascript:{z}{x}{y}" })
        EXPECT_FALSE(tileUrl(QString::fromLatin1(bad), { 1, 0, 0 }).isValid()) << bad;
}
