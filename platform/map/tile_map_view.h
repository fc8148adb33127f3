#pragma once

#include "map/kept_map_tiles.h"
#include "map/tile_math.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QQuickPaintedItem>
#include <QSet>
#include <QVariantList>

#include <functional>

namespace zelmor::map {

// A slippy map: the tiles of `urlTemplate` around one point, through the shared tile cache.
// Still by default; `interactive` lets the user drag, wheel-zoom and (through `bearing`) turn it.
// Markers are QML items placed at pointOf(), which they read again whenever `revision` moves.
class TileMapView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY viewChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY viewChanged)
    // Fractional zooms draw the next finer tiles scaled down; above 19 the zoom-19 tiles grow.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY viewChanged)
    // Degrees clockwise of north at the top of the view.
    Q_PROPERTY(double bearing READ bearing WRITE setBearing NOTIFY viewChanged)
    // "https://host/{z}/{x}/{y}.png"; tiles are fetched only from http(s) templates.
    Q_PROPERTY(QString urlTemplate READ urlTemplate WRITE setUrlTemplate NOTIFY viewChanged)
    // The SOS card's own look: darkened, cooled tiles for its dark background.
    Q_PROPERTY(bool nightFilter READ nightFilter WRITE setNightFilter NOTIFY viewChanged)
    // The chat maps' night looks: "" none, "map" (card and page), "sheet" (the place picker).
    Q_PROPERTY(QString nightLook READ nightLookName WRITE setNightLookName NOTIFY viewChanged)
    // Painted where no tile is (yet): while loading, and for tiles that failed.
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY viewChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY viewChanged)
    // A line over the tiles: [{latitude, longitude}, ...], with a border under it.
    Q_PROPERTY(QVariantList line READ line WRITE setLine NOTIFY viewChanged)
    Q_PROPERTY(QColor lineColor MEMBER _lineColor NOTIFY viewChanged)
    Q_PROPERTY(double lineWidth MEMBER _lineWidth NOTIFY viewChanged)
    Q_PROPERTY(QColor lineBorderColor MEMBER _lineBorderColor NOTIFY viewChanged)
    Q_PROPERTY(double lineBorderWidth MEMBER _lineBorderWidth NOTIFY viewChanged)
    // Moves with every change of what is shown, for bindings that call pointOf().
    Q_PROPERTY(int revision READ revision NOTIFY viewChanged)
    // Tiles drawn so far.
    Q_PROPERTY(int loadedTiles READ loadedTiles NOTIFY loadedTilesChanged)
    // Sent with every tile request; a User-Agent is added only when this lacks one.
    Q_PROPERTY(QVariantMap requestHeaders READ requestHeaders WRITE setRequestHeaders NOTIFY viewChanged)
    // Lines every 32 and 128 px under the tiles, seen where tiles are missing: white when
    // `fallbackNight`, else black.
    Q_PROPERTY(bool fallbackGrid READ fallbackGrid WRITE setFallbackGrid NOTIFY viewChanged)
    Q_PROPERTY(bool fallbackNight READ fallbackNight WRITE setFallbackNight NOTIFY viewChanged)
    // Wheel zoom stays within these.
    Q_PROPERTY(double minimumZoom MEMBER _minimumZoom NOTIFY viewChanged)
    Q_PROPERTY(double maximumZoom MEMBER _maximumZoom NOTIFY viewChanged)
    // "map-tiles-dark" while a night look is on, else "map-tiles-light": a new key is a new layer.
    Q_PROPERTY(QString layerKey READ layerKey NOTIFY viewChanged)
    // Tiles whose fetch failed and wait for a retry.
    Q_PROPERTY(int failedTiles READ failedTiles NOTIFY loadedTilesChanged)

public:
    explicit TileMapView(QQuickItem *parent = nullptr);

    [[nodiscard]] double latitude() const { return _latitude; }
    void setLatitude(double value);
    [[nodiscard]] double longitude() const { return _longitude; }
    void setLongitude(double value);
    [[nodiscard]] double zoom() const { return _zoom; }
    void setZoom(double value);
    [[nodiscard]] double bearing() const { return _bearing; }
    void setBearing(double value);
    [[nodiscard]] QString urlTemplate() const { return _urlTemplate; }
    void setUrlTemplate(const QString &value);
    [[nodiscard]] bool nightFilter() const { return _nightFilter; }
    void setNightFilter(bool value);
    [[nodiscard]] NightLook nightLook() const { return _nightLook; }
    [[nodiscard]] QString nightLookName() const;
    void setNightLookName(const QString &value);
    [[nodiscard]] QColor background() const { return _background; }
    void setBackground(const QColor &value);
    [[nodiscard]] bool interactive() const { return _interactive; }
    void setInteractive(bool value);
    [[nodiscard]] QVariantList line() const { return _line; }
    void setLine(const QVariantList &value);
    [[nodiscard]] int revision() const { return _revision; }
    [[nodiscard]] int loadedTiles() const { return int(_tiles.size()); }

    [[nodiscard]] QVariantMap requestHeaders() const { return _headers; }
    void setRequestHeaders(const QVariantMap &value);
    [[nodiscard]] bool fallbackGrid() const { return _fallbackGrid; }
    void setFallbackGrid(bool value);
    [[nodiscard]] bool fallbackNight() const { return _fallbackNight; }
    void setFallbackNight(bool value);
    [[nodiscard]] QString layerKey() const;
    [[nodiscard]] int failedTiles() const { return int(_failed.size()); }
    // Monotonic milliseconds; tests turn it.
    void setMonotonicClock(std::function<qint64()> clock) { _now = std::move(clock); }

    // The pins as the view groups them at its zoom: [{x, y, keys: [...]}] in view points, from
    // [{key, latitude, longitude}].
    Q_INVOKABLE QVariantList clusterPins(const QVariantList &pins) const;
    // Where the members of a cluster at (x, y) stand when spread out: [{x, y}].
    Q_INVOKABLE QVariantList spreadPoints(double x, double y, int count) const;
    // Centres and zooms so every place of [{latitude, longitude}] shows with `padding` on every
    // side, at most `maxZoom`. False when the view has no room or there is no place.
    Q_INVOKABLE bool fitPlaces(const QVariantList &places, double padding, double maxZoom);
    // The zoom at which the places fit the view less the padding (at most `maxZoom`), or -1.
    Q_INVOKABLE double zoomToFit(const QVariantList &places, double padding, double maxZoom) const;
    // Asks again for every tile that failed (the network came back).
    Q_INVOKABLE void retryFailedTiles();

    // Where the place is drawn in the view.
    Q_INVOKABLE QPointF pointOf(double latitude, double longitude) const;
    // The place drawn at a point of the view: {latitude, longitude}.
    Q_INVOKABLE QVariantMap placeAt(double x, double y) const;
    // Moves the camera to the place at the zoom.
    Q_INVOKABLE void moveTo(double latitude, double longitude, double zoom);
    // Centres and zooms so both places show inside the view less the insets. False when the view
    // has no room for them.
    Q_INVOKABLE bool fit(
        double latitude1, double longitude1, double latitude2, double longitude2, double left, double top, double right, double bottom);

    void paint(QPainter *painter) override;

    // The SOS card's fixed look, applied to one tile.
    static QImage nightTile(const QImage &tile);

Q_SIGNALS:
    void viewChanged();
    // The camera moved, by the user or by a call.
    void cameraMoved();
    void loadedTilesChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    [[nodiscard]] int tileZoom() const;
    [[nodiscard]] double scale() const;
    [[nodiscard]] QSizeF coveredSize() const;
    void changed(bool camera);
    void fetchMissing();
    void fetch(const QString &key, const QUrl &url);
    void arrived(const QString &key, const QImage &image);
    [[nodiscard]] QImage shown(const QString &key, const QImage &tile);
    static QString cacheKey(const TileKey &key) { return QStringLiteral("%1/%2/%3").arg(key.z).arg(key.x).arg(key.y); }

    double _latitude = 0;
    double _longitude = 0;
    double _zoom = 6;
    double _bearing = 0;
    QString _urlTemplate;
    bool _nightFilter = false;
    NightLook _nightLook = NightLook::none;
    QColor _background = Qt::transparent;
    bool _interactive = false;
    QVariantList _line;
    QColor _lineColor = Qt::blue;
    double _lineWidth = 4;
    QColor _lineBorderColor = Qt::white;
    double _lineBorderWidth = 0;
    int _revision = 0;
    QPointF _dragFrom;
    QNetworkAccessManager *_network = nullptr;
    QHash<QString, QImage> _tiles;
    // The tiles as drawn, in the current look.
    QHash<QString, QImage> _looks;
    QSet<QString> _asked;
    QVariantMap _headers;
    bool _fallbackGrid = false;
    bool _fallbackNight = false;
    double _minimumZoom = 0;
    double _maximumZoom = 21;
    // When each tile of the current layer arrived, for its fade-in.
    QHash<QString, qint64> _arrivedAt;
    // Failed tiles and when they failed; retried on a network change, or when back in view after
    // a while, never in a loop.
    QHash<QString, qint64> _failed;
    QSet<QString> _inView;
    bool _fadeTick = false;
    std::function<qint64()> _now;
};

} // namespace zelmor::map
