#include "map/tile_map_view.h"

#include "trust/trust.h"

#include <QNetworkReply>
#include <QPainter>

#include <algorithm>

namespace zelmor::map {
namespace {

// A tile larger than this is not a map tile.
constexpr qint64 maxTileBytes = 512 * 1024;

} // namespace

TileMapView::TileMapView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
}

void TileMapView::setLatitude(double value)
{
    if (qFuzzyCompare(_latitude, value))
        return;
    _latitude = value;
    Q_EMIT viewChanged();
    fetchMissing();
    update();
}

void TileMapView::setLongitude(double value)
{
    if (qFuzzyCompare(_longitude, value))
        return;
    _longitude = value;
    Q_EMIT viewChanged();
    fetchMissing();
    update();
}

void TileMapView::setZoom(int value)
{
    if (_zoom == value)
        return;
    _zoom = value;
    Q_EMIT viewChanged();
    fetchMissing();
    update();
}

void TileMapView::setUrlTemplate(const QString &value)
{
    if (_urlTemplate == value)
        return;
    _urlTemplate = value;
    _tiles.clear();
    _asked.clear();
    Q_EMIT viewChanged();
    Q_EMIT loadedTilesChanged();
    fetchMissing();
    update();
}

void TileMapView::setNightFilter(bool value)
{
    if (_nightFilter == value)
        return;
    _nightFilter = value;
    Q_EMIT viewChanged();
    update();
}

void TileMapView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        fetchMissing();
}

void TileMapView::fetchMissing()
{
    if (_urlTemplate.isEmpty() || width() <= 0 || height() <= 0)
        return;
    for (const PlacedTile &tile : tilesAround(_latitude, _longitude, _zoom, size())) {
        const QString key = cacheKey(tile.key);
        if (_asked.contains(key))
            continue;
        const QUrl url = tileUrl(_urlTemplate, tile.key);
        if (!url.isValid())
            return;
        _asked.insert(key);
        if (!_network)
            _network = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setSslConfiguration(trust::clientTlsConfiguration());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = _network->get(request);
        const QString forTemplate = _urlTemplate;
        connect(reply, &QNetworkReply::finished, this, [this, reply, key, forTemplate] {
            reply->deleteLater();
            if (forTemplate != _urlTemplate || reply->error() != QNetworkReply::NoError)
                return;
            const QByteArray body = reply->read(maxTileBytes + 1);
            if (body.size() > maxTileBytes)
                return;
            QImage image;
            if (!image.loadFromData(body, "PNG"))
                return;
            _tiles.insert(key, image);
            Q_EMIT loadedTilesChanged();
            update();
        });
    }
}

QImage TileMapView::nightTile(const QImage &tile)
{
    // Inverted lightness, a little blue: streets stay readable on a dark card.
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int grey = qGray(p);
            const int v = 255 - grey;
            line[x]
                = qRgba(std::clamp(int(v * 0.55), 0, 255), std::clamp(int(v * 0.62), 0, 255), std::clamp(int(v * 0.75), 0, 255), qAlpha(p));
        }
    }
    return out;
}

void TileMapView::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (const PlacedTile &tile : tilesAround(_latitude, _longitude, _zoom, size())) {
        const auto found = _tiles.constFind(cacheKey(tile.key));
        if (found == _tiles.constEnd())
            continue;
        const QRectF target(tile.topLeft, QSizeF(tileSize, tileSize));
        painter->drawImage(target, _nightFilter ? nightTile(*found) : *found);
    }
}

} // namespace zelmor::map
