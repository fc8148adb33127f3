/*
 * Draws a tiled map in a Qt Quick item: the centre, zoom and bearing decide which tiles are in
 * view, and these come from the disk cache or the network and are painted with a short fade, a
 * night look if one is set, and a line on top. Most setters end in changed, which signals, asks
 * for missing tiles and repaints. Tile state is held in tables under one key: _tiles has the
 * pictures as fetched, _looks their filtered copies, _asked what was requested and _failed when a
 * request failed. A key stays in _asked after its answer, so a new attempt must remove it there
 * first.
 */
#include "map/tile_map_view.h"

#include "map/pin_clusters.h"
#include "trust/trust.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelmor::map {
namespace {

// A tile larger than this is not a map tile.
constexpr qint64 maxTileBytes = 512 * 1024;
// The finest tiles tile servers draw; closer zooms scale these up.
constexpr int finestTileZoom = 19;
// Two levels past the finest tiles, where scale() reaches 4.
constexpr double maxZoom = 21;
constexpr qint64 fadeInMs = 100;
// A failed tile coming back into view is asked again only after this long.
constexpr qint64 retryAfterMs = 30'000;

double turnRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

TileMapView::TileMapView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , _now([] {
        // Milliseconds since the first call, shared by the views that use this default. Unlike the
        // time of day it does not jump when the system clock is set, which would upset fades and
        // retry waits.
        static QElapsedTimer since;
        if (!since.isValid())
            since.start();
        return since.elapsed();
    })
{
    // Until setInteractive turns the left button on, presses go to whatever lies beneath the map.
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
    // Tiles that failed while the network was away are asked again when it comes back.
    if (QNetworkInformation::instance() || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        // The backend belongs to the whole process, so it is loaded only if nobody has done so
        // yet. Where none reports reachability, the view works without this retry.
        if (auto *info = QNetworkInformation::instance())
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    retryFailedTiles();
            });
    }
}

void TileMapView::setRequestHeaders(const QVariantMap &value)
{
    if (_headers == value)
        return;
    // Only requests made from now on carry the new headers; tiles already loaded or under way are
    // left alone.
    _headers = value;
    changed(false);
}

void TileMapView::setFallbackGrid(bool value)
{
    if (_fallbackGrid == value)
        return;
    _fallbackGrid = value;
    changed(false);
}

void TileMapView::setFallbackNight(bool value)
{
    if (_fallbackNight == value)
        return;
    _fallbackNight = value;
    changed(false);
}

QString TileMapView::layerKey() const
{
    return (_nightFilter || _nightLook != NightLook::none) ? QStringLiteral("map-tiles-dark") : QStringLiteral("map-tiles-light");
}

void TileMapView::retryFailedTiles()
{
    if (_failed.isEmpty())
        return;
    // Taking the keys out of _asked is what lets fetchMissing request them again, and emptying
    // _failed skips the wait. Failed tiles now out of view are simply forgotten and asked for when
    // they next come into view.
    for (auto it = _failed.cbegin(); it != _failed.cend(); ++it)
        _asked.remove(it.key());
    _failed.clear();
    Q_EMIT loadedTilesChanged();
    fetchMissing();
}

// Groups are formed from positions on screen, so the answer holds for the present camera and size
// and must be asked for again after viewChanged.
QVariantList TileMapView::clusterPins(const QVariantList &pins) const
{
    std::vector<QPointF> points;
    points.reserve(std::size_t(pins.size()));
    for (const QVariant &pin : pins) {
        const QVariantMap at = pin.toMap();
        points.push_back(pointOf(at.value(QStringLiteral("latitude")).toDouble(), at.value(QStringLiteral("longitude")).toDouble()));
    }
    QVariantList out;
    // The namespace is needed: inside the class the bare name finds this method and not the free
    // function.
    for (const PinCluster &cluster : map::clusterPins(points, _zoom)) {
        QVariantList keys;
        for (const int i : cluster.members)
            keys.append(pins.at(i).toMap().value(QStringLiteral("key")));
        out.append(QVariantMap {
            { QStringLiteral("x"), cluster.centre.x() }, { QStringLiteral("y"), cluster.centre.y() }, { QStringLiteral("keys"), keys } });
    }
    return out;
}

QVariantList TileMapView::spreadPoints(double x, double y, int count) const
{
    QVariantList out;
    for (const QPointF &p : spreadAround(QPointF(x, y), count))
        out.append(QVariantMap { { QStringLiteral("x"), p.x() }, { QStringLiteral("y"), p.y() } });
    return out;
}

// Returns -1 when there are no places or the padding leaves no room; fitPlaces takes a negative
// zoom as failure. Other answers lie between 0 and maxZoomAllowed.
double TileMapView::zoomToFit(const QVariantList &places, double padding, double maxZoomAllowed) const
{
    if (places.isEmpty())
        return -1;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const QVariant &place : places) {
        const QVariantMap at = place.toMap();
        const QPointF p = worldPixel(at.value(QStringLiteral("latitude")).toDouble(), at.value(QStringLiteral("longitude")).toDouble(), 0);
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    const double roomX = width() - 2 * padding;
    const double roomY = height() - 2 * padding;
    if (roomX <= 1 || roomY <= 1)
        return -1;
    // Spans are measured at zoom 0 and double with each level, so the zoom is the log2 of room
    // over span: 400 points of room for a span of 25 gives log2(16) = 4. The tighter axis decides.
    // A single place has no span; the 1e-9 keeps the division finite and the clamp then picks
    // maxZoomAllowed.
    const double zoom = std::log2(std::min(roomX / std::max(maxX - minX, 1e-9), roomY / std::max(maxY - minY, 1e-9)));
    return std::clamp(zoom, 0.0, maxZoomAllowed);
}

bool TileMapView::fitPlaces(const QVariantList &places, double padding, double maxZoomAllowed)
{
    const double zoom = zoomToFit(places, padding, maxZoomAllowed);
    if (zoom < 0)
        return false;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const QVariant &place : places) {
        const QVariantMap at = place.toMap();
        const QPointF p = worldPixel(at.value(QStringLiteral("latitude")).toDouble(), at.value(QStringLiteral("longitude")).toDouble(), 0);
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    // The middle is taken in world pixels and not in degrees, because those are what the screen
    // shows evenly spaced.
    const QPointF centre = placeOfWorldPixel(QPointF((minX + maxX) / 2, (minY + maxY) / 2), 0);
    _bearing = 0;
    moveTo(centre.x(), centre.y(), zoom);
    return true;
}

// The common end of a change to the view. Pass true only when the centre, zoom or bearing moved,
// so that cameraMoved stays quiet for colours and other looks.
void TileMapView::changed(bool camera)
{
    ++_revision;
    Q_EMIT viewChanged();
    if (camera)
        Q_EMIT cameraMoved();
    fetchMissing();
    update();
}

void TileMapView::setLatitude(double value)
{
    if (qFuzzyCompare(_latitude, value))
        return;
    _latitude = value;
    changed(true);
}

void TileMapView::setLongitude(double value)
{
    if (qFuzzyCompare(_longitude, value))
        return;
    _longitude = value;
    changed(true);
}

void TileMapView::setZoom(double value)
{
    // Clamped before the comparison, so pushing on against a limit changes nothing and sends no
    // signal.
    value = std::clamp(value, 0.0, maxZoom);
    if (qFuzzyCompare(_zoom, value))
        return;
    _zoom = value;
    changed(true);
}

void TileMapView::setBearing(double value)
{
    // fmod keeps the sign, hence the correction: 450 becomes 90, and -90 becomes 270.
    value = std::fmod(value, 360.0);
    if (value < 0)
        value += 360.0;
    // qFuzzyCompare is relative and fails against zero, the value of a map with north up, so both
    // sides are shifted by one.
    if (qFuzzyCompare(1 + _bearing, 1 + value))
        return;
    _bearing = value;
    changed(true);
}

void TileMapView::setUrlTemplate(const QString &value)
{
    if (_urlTemplate == value)
        return;
    _urlTemplate = value;
    // Cache keys come from the tile alone and do not name the server, so everything held under
    // them must go or the old server's tiles would be shown as the new one's. Requests still under
    // way are dropped in fetch when they answer.
    _tiles.clear();
    _looks.clear();
    _asked.clear();
    _failed.clear();
    _arrivedAt.clear();
    _inView.clear();
    Q_EMIT loadedTilesChanged();
    changed(false);
}

void TileMapView::setNightFilter(bool value)
{
    if (_nightFilter == value)
        return;
    _nightFilter = value;
    // Only the filtered copies belong to the old look. The pictures in _tiles are unfiltered and
    // stay, so switching needs no download.
    _looks.clear();
    // A new layer: its tiles fade in again.
    for (auto it = _arrivedAt.begin(); it != _arrivedAt.end(); ++it)
        it.value() = _now();
    changed(false);
}

QString TileMapView::nightLookName() const
{
    switch (_nightLook) {
    case NightLook::map:
        return QStringLiteral("map");
    case NightLook::sheet:
        return QStringLiteral("sheet");
    case NightLook::none:
        break;
    }
    return {};
}

// A name other than "map" or "sheet" turns the look off. While _nightFilter is on it takes
// precedence in shown, and the look set here does not appear.
void TileMapView::setNightLookName(const QString &value)
{
    const NightLook look = value == QLatin1String("map") ? NightLook::map
        : value == QLatin1String("sheet")                ? NightLook::sheet
                                                         : NightLook::none;
    if (_nightLook == look)
        return;
    _nightLook = look;
    _looks.clear();
    // A new layer: its tiles fade in again.
    for (auto it = _arrivedAt.begin(); it != _arrivedAt.end(); ++it)
        it.value() = _now();
    changed(false);
}

void TileMapView::setBackground(const QColor &value)
{
    if (_background == value)
        return;
    _background = value;
    changed(false);
}

void TileMapView::setInteractive(bool value)
{
    if (_interactive == value)
        return;
    _interactive = value;
    setAcceptedMouseButtons(value ? Qt::LeftButton : Qt::NoButton);
    changed(false);
}

void TileMapView::setLine(const QVariantList &value)
{
    if (_line == value)
        return;
    _line = value;
    changed(false);
}

// Rounds up, so between whole zooms finer tiles are shrunk and not coarser ones blown up: zoom
// 14.3 uses level 15 at a scale of about 0.62. The 1e-9 keeps rounding noise just above 14 from
// asking for level 15. Past level 19 the scale grows instead.
int TileMapView::tileZoom() const
{
    return std::clamp(int(std::ceil(_zoom - 1e-9)), 0, finestTileZoom);
}

double TileMapView::scale() const
{
    return std::exp2(_zoom - tileZoom());
}

// The size is in pixels of the tile level, before scaling, as tilesAround takes it.
QSizeF TileMapView::coveredSize() const
{
    // A turned view shows the corners of a larger square of tiles.
    const double s = scale();
    if (qFuzzyIsNull(_bearing))
        return { width() / s, height() / s };
    // The diagonal is enough for any angle: a view of 300 by 400 needs a square of 500.
    const double side = std::hypot(width(), height()) / s;
    return { side, side };
}

// The inverse of placeAt, which undoes these steps in reverse: offset from the centre in world
// pixels, scaled, turned against the bearing, then moved to the middle of the view.
QPointF TileMapView::pointOf(double latitude, double longitude) const
{
    const int z = tileZoom();
    const double world = std::ldexp(double(tileSize), z);
    QPointF d = worldPixel(latitude, longitude, z) - worldPixel(_latitude, _longitude, z);
    // The nearer copy of the world, across the antimeridian.
    if (d.x() > world / 2)
        d.rx() -= world;
    else if (d.x() < -world / 2)
        d.rx() += world;
    d *= scale();
    const double a = turnRadians(-_bearing);
    const QPointF turned(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    return turned + QPointF(width() / 2, height() / 2);
}

QVariantMap TileMapView::placeAt(double x, double y) const
{
    const QPointF d(x - width() / 2, y - height() / 2);
    const double a = turnRadians(_bearing);
    const QPointF unturned(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    const int z = tileZoom();
    const QPointF place = placeOfWorldPixel(worldPixel(_latitude, _longitude, z) + unturned / scale(), z);
    return { { QStringLiteral("latitude"), place.x() }, { QStringLiteral("longitude"), place.y() } };
}

// Sets all three values before signalling once. Going through the three setters would signal and
// request tiles for cameras in between.
void TileMapView::moveTo(double latitude, double longitude, double zoom)
{
    const bool same = qFuzzyCompare(_latitude, latitude) && qFuzzyCompare(_longitude, longitude) && qFuzzyCompare(_zoom, zoom);
    _latitude = latitude;
    _longitude = longitude;
    _zoom = std::clamp(zoom, 0.0, maxZoom);
    if (!same)
        changed(true);
}

bool TileMapView::fit(
    double latitude1, double longitude1, double latitude2, double longitude2, double left, double top, double right, double bottom)
{
    const double roomX = width() - left - right;
    const double roomY = height() - top - bottom;
    if (roomX <= 1 || roomY <= 1)
        return false;
    const QPointF a = worldPixel(latitude1, longitude1, 0);
    const QPointF b = worldPixel(latitude2, longitude2, 0);
    const double spanX = std::max(std::abs(a.x() - b.x()), 1e-9);
    const double spanY = std::max(std::abs(a.y() - b.y()), 1e-9);
    // Stops at the finest tile level, so fitting never enlarges tiles, even when both places are
    // the same.
    const double zoom = std::clamp(std::log2(std::min(roomX / spanX, roomY / spanY)), 0.0, double(finestTileZoom));
    // The middle of the two, moved so it sits in the middle of the room the insets leave.
    const double grow = std::exp2(zoom);
    // A left inset of 100 and none on the right give -50: the centre moves 50 points to the left,
    // and the places appear 50 points right of the view's middle, which is the middle of the free
    // room. The span is scaled by grow first, because the insets are in view points.
    const QPointF shift((right - left) / 2, (bottom - top) / 2);
    const QPointF centre = placeOfWorldPixel(((a + b) / 2 * grow + shift) / grow, 0);
    _bearing = 0;
    moveTo(centre.x(), centre.y(), zoom);
    return true;
}

void TileMapView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item without resizing it leaves the tiles in view and their places inside it
    // unchanged.
    if (newGeometry.size() != oldGeometry.size()) {
        ++_revision;
        Q_EMIT viewChanged();
        fetchMissing();
    }
}

void TileMapView::mousePressEvent(QMouseEvent *event)
{
    if (!_interactive) {
        event->ignore();
        return;
    }
    _dragFrom = event->position();
    event->accept();
}

void TileMapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_interactive)
        return;
    const QPointF now = event->position();
    // Dragging right by 10 makes the place 10 points left of the middle the new centre. Going
    // through placeAt keeps the map under the pointer at any bearing and scale.
    const QVariantMap place = placeAt(width() / 2 - (now.x() - _dragFrom.x()), height() / 2 - (now.y() - _dragFrom.y()));
    // Each step is measured from the last event, because the centre has already moved by the steps
    // before.
    _dragFrom = now;
    _latitude = place.value(QStringLiteral("latitude")).toDouble();
    _longitude = place.value(QStringLiteral("longitude")).toDouble();
    changed(true);
}

void TileMapView::mouseReleaseEvent(QMouseEvent *event)
{
    event->setAccepted(_interactive);
}

void TileMapView::wheelEvent(QWheelEvent *event)
{
    if (!_interactive) {
        event->ignore();
        return;
    }
    // A usual wheel notch reports 120, which makes half a zoom level; finer wheels give fractions
    // of it. The clamp needs _minimumZoom to be no greater than _maximumZoom.
    setZoom(std::clamp(_zoom + event->angleDelta().y() / 120.0 * 0.5, _minimumZoom, _maximumZoom));
    event->accept();
}

// Requests each tile in view that has not been asked for yet. It runs on every camera step, so
// repeated calls must cost no repeated requests; _asked sees to that.
void TileMapView::fetchMissing()
{
    if (_urlTemplate.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Built apart from _inView, which still holds the previous pass. Comparing the two tells a
    // tile that has come back from one that never left.
    QSet<QString> inView;
    const qint64 now = _now();
    for (const PlacedTile &tile : tilesAround(_latitude, _longitude, tileZoom(), coveredSize())) {
        const QString key = cacheKey(tile.key);
        inView.insert(key);
        // A tile that failed at 10 s and comes back at 25 s is skipped and then counts as in view,
        // so waiting on the spot brings nothing. It must leave and come back at 40 s or later.
        if (const auto failed = _failed.constFind(key); failed != _failed.constEnd()) {
            // Back in view after a while: one more try. Staying in view never asks again.
            if (_inView.contains(key) || now - *failed < retryAfterMs)
                continue;
            _failed.remove(key);
            _asked.remove(key);
        }
        if (_asked.contains(key))
            continue;
        const QUrl url = tileUrl(_urlTemplate, tile.key);
        if (!url.isValid())
            return;
        // Marked before the answer is known, so further calls while the request is under way do
        // not send it twice.
        _asked.insert(key);
        if (const auto kept = KeptMapTiles::store().fresh(url)) {
            arrived(key, *kept);
            continue;
        }
        fetch(key, url);
    }
    _inView = std::move(inView);
}

void TileMapView::fetch(const QString &key, const QUrl &url)
{
    // Made on first need, so a view served wholly from disk never creates one. As a child of the
    // view it goes with it.
    if (!_network)
        _network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setSslConfiguration(trust::clientTlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QHash<QByteArray, QByteArray> headers;
    for (auto it = _headers.cbegin(); it != _headers.cend(); ++it)
        headers.insert(it.key().toUtf8(), it.value().toString().toUtf8());
    headers = KeptMapTiles::requestHeaders(std::move(headers));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = _network->get(request);
    // Remembered to recognise a late answer: the new template uses the same keys, so an old
    // server's tile would otherwise land among the new ones.
    const QString forTemplate = _urlTemplate;
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, url, forTemplate] {
        reply->deleteLater();
        if (forTemplate != _urlTemplate)
            return;
        // Reading one byte past the limit tells a body of exactly 524288 bytes, which is accepted,
        // from a longer one, without reading the rest.
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->read(maxTileBytes + 1) : QByteArray();
        // An error page or an empty answer is no tile: the place shows what lies under the map.
        const auto image = body.size() > maxTileBytes ? std::nullopt : KeptMapTiles::store().keep(url, body);
        if (!image) {
            // The key stays in _asked, so a failure does not lead straight to another request;
            // fetchMissing or retryFailedTiles takes it out.
            _failed.insert(key, _now());
            Q_EMIT loadedTilesChanged();
            return;
        }
        arrived(key, *image);
    });
}

// Tiles from disk and from the network both end here, so both fade in and both are held
// unfiltered.
void TileMapView::arrived(const QString &key, const QImage &image)
{
    _tiles.insert(key, image);
    _arrivedAt.insert(key, _now());
    Q_EMIT loadedTilesChanged();
    update();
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
            // White turns black and black turns into (140, 158, 191).
            line[x]
                = qRgba(std::clamp(int(v * 0.55), 0, 255), std::clamp(int(v * 0.62), 0, 255), std::clamp(int(v * 0.75), 0, 255), qAlpha(p));
        }
    }
    return out;
}

// The cache key does not name the look, so whoever changes _nightFilter or _nightLook must empty
// _looks, as their setters do.
QImage TileMapView::shown(const QString &key, const QImage &tile)
{
    if (!_nightFilter && _nightLook == NightLook::none)
        return tile;
    // Filtered once per tile and look, not on every frame of a pan.
    auto found = _looks.constFind(key);
    if (found == _looks.constEnd())
        found = _looks.insert(key, _nightFilter ? nightTile(tile) : withNightLook(tile, _nightLook));
    return *found;
}

void TileMapView::paint(QPainter *painter)
{
    if (_background.alpha() > 0)
        painter->fillRect(QRectF(0, 0, width(), height()), _background);
    // Drawn before the tiles, so it shows through where one is missing or still fading in.
    if (_fallbackGrid) {
        const QColor ink = _fallbackNight ? Qt::white : Qt::black;
        for (const auto &[step, opacity] : { std::pair { 32, 0.035 }, std::pair { 128, 0.06 } }) {
            QColor c = ink;
            c.setAlphaF(opacity);
            painter->setPen(QPen(c, 1));
            for (double x = 0; x <= width(); x += step)
                painter->drawLine(QPointF(x, 0), QPointF(x, height()));
            for (double y = 0; y <= height(); y += step)
                painter->drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }
    const qint64 now = _now();
    bool fading = false;
    const QSizeF covered = coveredSize();
    // At a whole zoom and north up, every tile lands on whole pixels at its own size: a plain copy,
    // which costs a fraction of the filtered draw a turned or scaled view needs.
    const bool upright = qFuzzyCompare(scale(), 1.0) && qFuzzyIsNull(_bearing);
    const QPointF corner(width() / 2 - covered.width() / 2, height() / 2 - covered.height() / 2);
    painter->save();
    if (!upright) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::Antialiasing);
        // The painter applies these to a point in reverse order: the tile area is first centred on
        // the origin, then scaled, turned about that centre and moved to the middle of the view.
        // In another order the map would turn about a corner.
        painter->translate(width() / 2, height() / 2);
        painter->rotate(-_bearing);
        painter->scale(scale(), scale());
        painter->translate(-covered.width() / 2, -covered.height() / 2);
    }
    for (const PlacedTile &tile : tilesAround(_latitude, _longitude, tileZoom(), covered)) {
        const QString key = cacheKey(tile.key);
        const auto found = _tiles.constFind(key);
        if (found == _tiles.constEnd())
            continue;
        // A tile that arrived 40 ms ago is drawn at 0.4. One with no arrival time counts as 100 ms
        // old and is fully opaque.
        const double age = double(now - _arrivedAt.value(key, now - fadeInMs));
        const double opacity = std::clamp(age / fadeInMs, 0.0, 1.0);
        fading = fading || opacity < 1;
        painter->setOpacity(opacity);
        if (upright) {
            // Neighbours are a whole tile apart, so rounding each corner leaves no seam.
            const QPointF at = corner + tile.topLeft;
            painter->drawImage(QPoint(qRound(at.x()), qRound(at.y())), shown(key, *found));
        } else {
            // A hair of overlap hides the seams a scaled view would show between tiles.
            painter->drawImage(QRectF(tile.topLeft, QSizeF(tileSize + 0.5, tileSize + 0.5)), shown(key, *found));
        }
    }
    painter->setOpacity(1);
    painter->restore();
    // Asks for another frame only while a tile is still fading, and _fadeTick keeps it to one
    // timer however often paint runs meanwhile.
    if (fading && !_fadeTick) {
        _fadeTick = true;
        QTimer::singleShot(16, this, [this] {
            _fadeTick = false;
            update();
        });
    }

    // Drawn after the restore because pointOf already answers in view points with scale and
    // bearing applied. The line so keeps its width at every zoom.
    if (_line.size() >= 2) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        for (qsizetype i = 0; i < _line.size(); ++i) {
            const QVariantMap at = _line.at(i).toMap();
            const QPointF p = pointOf(at.value(QStringLiteral("latitude")).toDouble(), at.value(QStringLiteral("longitude")).toDouble());
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        // The border is a wider stroke beneath the line, showing on both sides: a line of 4 with a
        // border of 1 gets a stroke of 6 below it.
        if (_lineBorderWidth > 0)
            painter->strokePath(
                path, QPen(_lineBorderColor, _lineWidth + 2 * _lineBorderWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->strokePath(path, QPen(_lineColor, _lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

} // namespace zelmor::map
