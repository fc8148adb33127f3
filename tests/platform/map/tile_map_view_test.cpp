// The tile view against a small local tile server: a failed tile is asked again when the network
// comes back or when it returns into view after 30 s, never in a loop; a tile that arrives later
// is drawn.
#include "map/kept_map_tiles.h"
#include "map/tile_map_view.h"

#include <QBuffer>
#include <QPainter>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zelmor::map {
namespace {

// Answers every GET with 503, or with a tile once `healthy`; counts the GETs per path.
class TileServer : public QObject
{
public:
    TileServer()
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    if (!request.startsWith("GET "))
                        return;
                    const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
                    ++gets;
                    ++perPath[path];
                    QByteArray body;
                    QByteArray head = "HTTP/1.1 503 Busy\r\n";
                    if (healthy) {
                        QImage image(256, 256, QImage::Format_RGB32);
                        image.fill(Qt::green);
                        QBuffer buffer(&body);
                        buffer.open(QIODevice::WriteOnly);
                        image.save(&buffer, "PNG");
                        head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
                    }
                    socket->write(head + "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString urlTemplate() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(_server.serverPort()); }

    int gets = 0;
    QHash<QByteArray, int> perPath;
    bool healthy = false;

private:
    QTcpServer _server;
};

TEST(TileMapView, AFailedTileIsAskedAgainOnlyOnANetworkChangeOrBackInViewAfterThirtySeconds)
{
    TileServer server;
    ASSERT_FALSE(server.urlTemplate().contains(QLatin1String(":0/")));
    qint64 now = 1'000'000;
    TileMapView view;
    view.setMonotonicClock([&now] { return now; });
    view.setSize(QSizeF(200, 200));
    view.moveTo(10, 10, 6);
    view.setUrlTemplate(server.urlTemplate());
    const auto distinct = [](double latitude, double longitude) {
        QSet<QString> keys;
        for (const PlacedTile &tile : tilesAround(latitude, longitude, 6, QSizeF(200, 200)))
            keys.insert(QStringLiteral("%1/%2").arg(tile.key.x).arg(tile.key.y));
        return int(keys.size());
    };
    const int firstRound = distinct(10, 10);
    const int farTiles = distinct(-40, 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.failedTiles() == firstRound; }, 5000));
    EXPECT_EQ(server.gets, firstRound);

    // Away and back within 30 s: nothing is asked again.
    view.moveTo(-40, 120, 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.failedTiles() == firstRound + farTiles; }, 5000));
    const int afterAway = server.gets;
    EXPECT_EQ(afterAway, firstRound + farTiles);
    now += 10'000;
    view.moveTo(10, 10, 6);
    QTest::qWait(100);
    EXPECT_EQ(server.gets, afterAway) << "back in view too soon";

    // Nudging the camera while the tiles stay in view, even long after, asks for nothing.
    for (int i = 0; i < 20; ++i) {
        now += 5'000;
        view.moveTo(10 + i * 0.001, 10, 6);
        QTest::qWait(5);
    }
    QTest::qWait(100);
    EXPECT_EQ(server.gets, afterAway) << "no loop over failed tiles";

    // Away, then back after 30 s: each failed tile of the view is asked once more.
    view.moveTo(-40, 120, 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.gets == afterAway + farTiles && view.failedTiles() == afterAway; }, 5000))
        << "the far tiles, back after a while, were asked once more";
    const int beforeBack = server.gets;
    server.healthy = true;
    view.moveTo(10, 10, 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.loadedTiles() == firstRound; }, 5000));
    EXPECT_EQ(server.gets - beforeBack, firstRound);

    // Far away again, too soon for the failed tiles there; then the network comes back: they are
    // asked at once, and drawn.
    const int beforeFar = server.gets;
    view.moveTo(-40, 120, 6);
    QTest::qWait(100);
    EXPECT_EQ(server.gets, beforeFar);
    view.retryFailedTiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.loadedTiles() == firstRound + farTiles; }, 5000));
    EXPECT_EQ(server.gets - beforeFar, farTiles);
    EXPECT_EQ(view.failedTiles(), 0);
}

TEST(TileMapView, LayerKeysAndZoomTwentyScalesZoomNineteenTiles)
{
    TileServer server;
    server.healthy = true;
    TileMapView view;
    view.setSize(QSizeF(100, 100));
    EXPECT_EQ(view.layerKey(), QStringLiteral("map-tiles-light"));
    view.setNightLookName(QStringLiteral("map"));
    EXPECT_EQ(view.layerKey(), QStringLiteral("map-tiles-dark"));
    view.moveTo(52.2215, 5.2913, 20);
    view.setUrlTemplate(server.urlTemplate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.loadedTiles() > 0; }, 5000));
    for (auto it = server.perPath.cbegin(); it != server.perPath.cend(); ++it)
        EXPECT_TRUE(it.key().startsWith("/19/")) << it.key().constData();
    // Two places one zoom-19 tile pixel apart are two view points apart at zoom 20.
    const QPointF a = view.pointOf(52.2215, 5.2913);
    const QVariantMap next = view.placeAt(a.x() + 2, a.y());
    EXPECT_NEAR(worldPixel(next.value(QStringLiteral("latitude")).toDouble(), next.value(QStringLiteral("longitude")).toDouble(), 19).x()
            - worldPixel(52.2215, 5.2913, 19).x(),
        1.0, 1e-6);
}

// Flat tiles of a colour each, kept before the view asks for them so it draws them at once.
TEST(TileMapView, AWholeZoomNorthUpDrawsTilesPixelForPixelAndAScaledViewLeavesNoSeam)
{
    const QString urlTemplate = QStringLiteral("https://tile-pixels.test.invalid/{z}/{x}/{y}.png");
    const auto colourOf = [](const TileKey &key) { return QColor::fromHsv((key.x * 7 + key.y * 13) % 36 * 10, 200, 220).rgb(); };
    QSet<QRgb> tileColours;
    for (const int z : { 12, 13 })
        for (const PlacedTile &tile : tilesAround(52.2215, 5.2913, z, QSizeF(1200, 1200))) {
            QImage image(tileSize, tileSize, QImage::Format_RGB32);
            image.fill(colourOf(tile.key));
            tileColours.insert(colourOf(tile.key));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            ASSERT_TRUE(KeptMapTiles::store().keep(tileUrl(urlTemplate, tile.key), bytes));
        }
    TileMapView view;
    qint64 now = 0;
    view.setMonotonicClock([&now] { return now; });
    view.setSize(QSizeF(300, 200));
    view.setUrlTemplate(urlTemplate);

    struct Case
    {
        const char *name;
        double latitude, longitude, zoom;
        bool everyPixelATileColour;
    };
    // A centre between whole pixels at zoom 12 and 12 exactly: copies; zoom 12.4 scales the zoom-13 tiles.
    for (const Case &c : { Case { "between pixels", 52.22151234, 5.29137777, 12, true },
             Case { "on a tile edge", 52.2215, 5.2913, 12, true }, Case { "scaled", 52.22151234, 5.29137777, 12.4, false } }) {
        view.moveTo(c.latitude, c.longitude, c.zoom);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.loadedTiles() >= 2; }, 5000)) << c.name;
        now += 10'000; // past every fade-in
        QImage drawn(300, 200, QImage::Format_RGB32);
        const QRgb nothing = qRgb(255, 0, 255);
        drawn.fill(nothing);
        QPainter painter(&drawn);
        view.paint(&painter);
        painter.end();
        int blended = 0;
        int uncovered = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                uncovered += pixel == nothing;
                blended += !tileColours.contains(pixel);
            }
        EXPECT_EQ(uncovered, 0) << c.name;
        if (c.everyPixelATileColour) {
            EXPECT_EQ(blended, 0) << c.name;
        }
    }
}

} // namespace
} // namespace zelmor::map
