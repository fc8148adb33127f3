#pragma once

#include "map/tile_math.h"

#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QQuickPaintedItem>
#include <QSet>

namespace zelmor::map {

// A fixed map: the tiles of `urlTemplate` around one point at one zoom, drawn in place. It takes
// no input; markers are child items placed over its centre.
class TileMapView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY viewChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY viewChanged)
    Q_PROPERTY(int zoom READ zoom WRITE setZoom NOTIFY viewChanged)
    // "https://host/{z}/{x}/{y}.png"; tiles are fetched only from http(s) templates.
    Q_PROPERTY(QString urlTemplate READ urlTemplate WRITE setUrlTemplate NOTIFY viewChanged)
    // Darkens and cools each tile for a dark background.
    Q_PROPERTY(bool nightFilter READ nightFilter WRITE setNightFilter NOTIFY viewChanged)
    // Tiles drawn so far.
    Q_PROPERTY(int loadedTiles READ loadedTiles NOTIFY loadedTilesChanged)

public:
    explicit TileMapView(QQuickItem *parent = nullptr);

    [[nodiscard]] double latitude() const { return _latitude; }
    void setLatitude(double value);
    [[nodiscard]] double longitude() const { return _longitude; }
    void setLongitude(double value);
    [[nodiscard]] int zoom() const { return _zoom; }
    void setZoom(int value);
    [[nodiscard]] QString urlTemplate() const { return _urlTemplate; }
    void setUrlTemplate(const QString &value);
    [[nodiscard]] bool nightFilter() const { return _nightFilter; }
    void setNightFilter(bool value);
    [[nodiscard]] int loadedTiles() const { return int(_tiles.size()); }

    void paint(QPainter *painter) override;

    // The fixed colour matrix of the night look, applied to one tile.
    static QImage nightTile(const QImage &tile);

Q_SIGNALS:
    void viewChanged();
    void loadedTilesChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void fetchMissing();
    static QString cacheKey(const TileKey &key) { return QStringLiteral("%1/%2/%3").arg(key.z).arg(key.x).arg(key.y); }

    double _latitude = 0;
    double _longitude = 0;
    int _zoom = 6;
    QString _urlTemplate;
    bool _nightFilter = false;
    QNetworkAccessManager *_network = nullptr;
    QHash<QString, QImage> _tiles;
    QSet<QString> _asked;
};

} // namespace zelmor::map
