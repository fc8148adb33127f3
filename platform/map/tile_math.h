#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <vector>

namespace zelmor::map {

// Web Mercator tiles of 256 pixels, as "/{z}/{x}/{y}.png" tile servers number them.
inline constexpr int tileSize = 256;

struct TileKey
{
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey &) const = default;
};

struct PlacedTile
{
    TileKey key;
    // The tile's top-left corner in the view.
    QPointF topLeft;
};

// The point's position in world pixels at `zoom` (0..2^zoom*256 on both axes); latitude is held
// within the projection's ±85.0511°.
QPointF worldPixel(double latitude, double longitude, int zoom);

// The place at world pixel `pixel` of `zoom`: {latitude, longitude}, the longitude wrapped into
// -180..180.
QPointF placeOfWorldPixel(QPointF pixel, int zoom);

// The tiles that cover a view of `size` centred on the point, with where each is drawn. Columns
// wrap around the antimeridian; rows beyond the poles are left out.
std::vector<PlacedTile> tilesAround(double latitude, double longitude, int zoom, QSizeF size);

// The template with {z}, {x} and {y} filled in; an invalid URL when the template lacks any of
// them or is not http(s).
QUrl tileUrl(const QString &urlTemplate, const TileKey &key);

} // namespace zelmor::map
