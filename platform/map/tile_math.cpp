/*
 * Converts between places on the globe and Web Mercator pixels, and turns a view into the tiles
 * that cover it. worldPixel() and placeOfWorldPixel() are inverses within the projection's limits,
 * and tilesAround() builds on the first to find the view's origin. The functions keep no state;
 * each tile key found can be passed to tileUrl().
 */
#include "map/tile_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelmor::map {

QPointF worldPixel(double latitude, double longitude, int zoom)
{
    const double lat = std::clamp(latitude, -85.0511287798, 85.0511287798) * std::numbers::pi / 180.0;
    const double world = std::ldexp(double(tileSize), zoom);
    const double x = (longitude + 180.0) / 360.0 * world;
    // The equator gives log(1) = 0 and so half of world; the clamped latitudes land on the top and
    // bottom edges.
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * world;
    return { x, y };
}

QPointF placeOfWorldPixel(QPointF pixel, int zoom)
{
    const double world = std::ldexp(double(tileSize), zoom);
    double longitude = pixel.x() / world * 360.0 - 180.0;
    // fmod keeps the sign, so a negative result needs 360 added: 190 becomes 10, then -170.
    longitude = std::fmod(longitude + 180.0, 360.0);
    if (longitude < 0)
        longitude += 360.0;
    longitude -= 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * std::clamp(pixel.y(), 0.0, world) / world);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return { latitude, longitude };
}

std::vector<PlacedTile> tilesAround(double latitude, double longitude, int zoom, QSizeF size)
{
    std::vector<PlacedTile> tiles;
    if (zoom < 0 || zoom > 22 || size.isEmpty())
        return tiles;
    const QPointF centre = worldPixel(latitude, longitude, zoom);
    const QPointF origin = centre - QPointF(size.width() / 2, size.height() / 2);
    const int count = 1 << zoom;
    const int firstX = int(std::floor(origin.x() / tileSize));
    // The 1e-9 keeps a view that ends exactly on a tile edge from taking in the next column.
    const int lastX = int(std::floor((origin.x() + size.width() - 1e-9) / tileSize));
    const int firstY = int(std::floor(origin.y() / tileSize));
    const int lastY = int(std::floor((origin.y() + size.height() - 1e-9) / tileSize));
    for (int ty = firstY; ty <= lastY; ++ty) {
        if (ty < 0 || ty >= count)
            continue;
        for (int tx = firstX; tx <= lastX; ++tx) {
            // In C++ -1 % 4 is -1, so count is added: column -1 becomes 3. The position keeps the
            // unwrapped tx, so one tile can appear several times in a wide view.
            const int wrapped = ((tx % count) + count) % count;
            tiles.push_back({ { zoom, wrapped, ty }, QPointF(tx * double(tileSize), ty * double(tileSize)) - origin });
        }
    }
    return tiles;
}

QUrl tileUrl(const QString &urlTemplate, const TileKey &key)
{
    const QString t = urlTemplate.trimmed();
    if (!t.contains(QLatin1String("{z}")) || !t.contains(QLatin1String("{x}")) || !t.contains(QLatin1String("{y}")))
        return {};
    QString filled = t;
    filled.replace(QLatin1String("{z}"), QString::number(key.z))
        .replace(QLatin1String("{x}"), QString::number(key.x))
        .replace(QLatin1String("{y}"), QString::number(key.y));
    const QUrl url(filled, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    return url;
}

} // namespace zelmor::map
