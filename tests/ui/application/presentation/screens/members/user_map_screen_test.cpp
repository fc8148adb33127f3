// The Map tab's screen against a small server: chips and pins of the allowed lists, the scope
// falling back after an answer, the busy banner that keeps the people shown, the search that
// reduces the pins, groups of pins and their spreading, and pictures in every look.
#include "application/data/data_sources/socket/socket_service.h"
#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/screens/members/user_map_controller.h"
#include "application/presentation/screens/members/user_map_pin_look.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/map/map_positions_service.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/ptt/ptt_session_keys.h"

#include "../../host_window.h"
#include "bench_figures.h"
#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"
#include "test_https_server.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlProperty>

#include <cstdio>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Builds one person as the server would send them: online and in Utrecht unless flags say
// otherwise.
QJsonObject person(int id, const QString &name, double lat, double lng, const QJsonObject &flags = {})
{
    QJsonObject p { { QStringLiteral("user_id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("lat"), lat },
        { QStringLiteral("lng"), lng }, { QStringLiteral("online"), true }, { QStringLiteral("place"), QStringLiteral("Utrecht") } };
    // QJsonObject::insert replaces the value of a key that is already there, so a flag can
    // override a default as well as add a key: Eva's "online": false takes the place of the true
    // set above.
    for (auto it = flags.begin(); it != flags.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// Draws a plain map tile so the screen has something to show without a real tile server. The red
// part of the ground colour depends on the path and is 226, 221, 216 or 211, so neighbouring tiles
// can differ slightly in the pictures.
QByteArray tilePng(const QByteArray &path)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(226 - int(qHash(path) % 4) * 5, 232, 212));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 4));
    for (int i = 0; i <= 256; i += 64) {
        p.drawLine(i, 0, i, 256);
        p.drawLine(0, i, 256, i);
    }
    p.setPen(QPen(QColor(170, 205, 240), 10));
    p.drawLine(0, 200, 256, 80);
    // Painting has to end before the image is encoded, so that everything drawn is in it.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class UserMapScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server has to run first, because its origin goes into both the tile address and the
        // HTTP client below.
        ASSERT_TRUE(server.start());
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok-1")));
        zt::runUntilDone(p.setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-ops")));
        // Set before any test opens the screen, so that the tiles are asked from this server and
        // not from a public one.
        qputenv("ZELMOR_MAP_TILE_SERVER", (server.origin() + QStringLiteral("/tiles")).toUtf8());
        // One handler serves both kinds of request. Tiles are answered at once and left out of
        // positionRequests; everything else counts as a positions request and gets whatever next
        // holds at that moment, the same answer again and again until a test replaces it.
        server.setHandler([this](const zt::TestHttpRequest &request) {
            if (request.target.startsWith("/tiles/"))
                return zt::TestHttpReply { 200, { { "Content-Type", "image/png" } }, tilePng(request.target) };
            ++positionRequests;
            return next;
        });
        service = std::make_shared<SocketService>(p, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<zt::FakeSocketRepository>(service);
        auto client = HttpClient::create(CustomerApiClient::clientOptions(server.origin()));
        bloc = std::make_shared<MapBloc>(repository, std::make_shared<CustomerMapService>(prefs.service, client), clock);
        // Any MapBloc registered earlier is dropped first, so the locator hands out the bloc of
        // this fixture, which talks to the local server and runs on the virtual clock.
        sl().forget<MapBloc>();
        sl().registerSingleton<MapBloc>(bloc);
        // Fills next before a test opens the screen: the channel is refused, the team and the
        // branch are allowed.
        answer(false, true, true);
    }
    // The environment belongs to the whole process, so without this a later test would inherit the
    // address of a server that is gone.
    void TearDown() override { qunsetenv("ZELMOR_MAP_TILE_SERVER"); }

    // The next answer: the three flags, a channel of two, a team of three and a branch of six
    // (four of them close together around Utrecht).
    void answer(bool channel, bool team, bool branch)
    {
        // The lists are sent whatever the flags say. With channel false the answer still carries
        // Me and Anna, so a test that sees no channel chip knows it was the flag that hid it and
        // not an empty list.
        const QJsonArray channelList { person(1, QStringLiteral("Me"), 52.09, 5.12, { { QStringLiteral("mine"), true } }),
            person(2, QStringLiteral("Anna Talks"), 52.37, 4.9, { { QStringLiteral("ptt"), true } }) };
        const QJsonArray teamList { channelList[0], channelList[1], person(3, QStringLiteral("Bram"), 51.92, 4.48) };
        // Ids 4 to 7 lie within 0.0006 degrees of latitude, roughly 70 m, and so share a badge
        // when zoomed out. Anna and Gijs are many kilometres away and stay out of it. Between them
        // the six cover talking, SOS, a group call, offline with an "ago" text, a hidden status
        // and a plain online person.
        const QJsonArray branchList { person(2, QStringLiteral("Anna Talks"), 52.37, 4.9, { { QStringLiteral("ptt"), true } }),
            person(4, QStringLiteral("Cor SOS"), 52.0901, 5.1201, { { QStringLiteral("sos"), true } }),
            person(5, QStringLiteral("Dirk"), 52.0905, 5.1203,
                { { QStringLiteral("in_call"), true }, { QStringLiteral("call_kind"), QStringLiteral("group") } }),
            person(6, QStringLiteral("Eva"), 52.0907, 5.1199,
                { { QStringLiteral("online"), false }, { QStringLiteral("ago"), QStringLiteral("2h ago") } }),
            person(7, QStringLiteral("Fleur hidden"), 52.0903, 5.1198, { { QStringLiteral("status_visible"), false } }),
            person(8, QStringLiteral("Gijs"), 50.85, 4.35) };
        const QJsonObject data { { QStringLiteral("scopes"),
                                     QJsonObject { { QStringLiteral("channel"), channel }, { QStringLiteral("team"), team },
                                         { QStringLiteral("branch"), branch } } },
            { QStringLiteral("channel"), channelList }, { QStringLiteral("team"), teamList }, { QStringLiteral("branch"), branchList } };
        next = zt::TestHttpReply::json(200, QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact));
    }
    zt::Host open() { return zt::hostWindow(QStringLiteral("UserMapScreen { anchors.fill: parent }"), 420, 760); }
    // Searches the QObject tree under the window, while visual() and visibleCount() go through the
    // tree of drawn items. A test with one screen open finds one controller.
    UserMapController *controllerOf(const zt::Host &host) const { return host.window->findChild<UserMapController *>(); }
    QQuickItem *visual(const zt::Host &host, const QString &name) const { return zt::findVisual(host.window->contentItem(), name); }
    // Counts the items with this name that are really on show. QQuickItem::isVisible() is also
    // false when a parent is hidden, so an item kept alive inside a hidden parent is not counted.
    int visibleCount(const zt::Host &host, const QString &name) const
    {
        int n = 0;
        // A std::function because the lambda calls itself, which a lambda held in a plain auto
        // variable cannot do by name.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == name && item->isVisible())
                ++n;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(host.window->contentItem());
        return n;
    }

    zt::TestPrefs prefs;
    // Starts at the real time but moves on only when a test calls advance(), so a refresh interval
    // passes without waiting for it.
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    // Built from clock, so it has to stay below it: members are constructed in the order they are
    // declared and destroyed in reverse.
    ScopedClock scoped { clock };
    zt::TestHttpsServer server { zt::TestHttpsServer::Mode::plain };
    // Read anew for each positions request, so a test can change the server's mood while the
    // screen is open; the change shows with the next refresh.
    zt::TestHttpReply next;
    int positionRequests = 0;
    std::shared_ptr<zt::RecordingLiveFeed> liveFeed = std::make_shared<zt::RecordingLiveFeed>();
    std::shared_ptr<zt::RecordingSocketNeighbours> neighbours = std::make_shared<zt::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<zt::FakeSocketRepository> repository;
    std::shared_ptr<MapBloc> bloc;
};

// The saved room name is there from SetUp, yet the answer refuses the channel, so the screen has
// to move to a scope that is allowed.
TEST_F(UserMapScreenTest, ChipsPinsAndTheScopeThatFallsBackWhenTheChannelListIsNotAllowed)
{
    auto host = open();
    ASSERT_NE(host.window, nullptr);
    auto *ctl = controllerOf(host);
    ASSERT_NE(ctl, nullptr);
    // Chips come with the first answer, so waiting for them means the fallback below has already
    // been decided.
    ASSERT_TRUE(zt::waitUntil([&] { return !ctl->chips().isEmpty(); }));
    EXPECT_EQ(ctl->scope(), QStringLiteral("branch")) << "opened on the channel, which the answer does not allow";
    EXPECT_EQ(visual(host, QStringLiteral("mapScopeChip-channel")), nullptr);
    ASSERT_NE(visual(host, QStringLiteral("mapScopeChip-team")), nullptr);
    // All six of the branch list, including the offline person and the one whose status is hidden.
    EXPECT_EQ(ctl->pins().size(), 6);

    // The chips' row lays them out on its next polish: a tap before that lands on another chip.
    ASSERT_TRUE(zt::waitUntil([&] {
        // Both chips are looked up again on each try, so no pointer is kept to an item that may
        // have been replaced in the meantime.
        QQuickItem *team = visual(host, QStringLiteral("mapScopeChip-team"));
        QQuickItem *branch = visual(host, QStringLiteral("mapScopeChip-branch"));
        // Maps the origin of each chip to the scene. Equal points mean the chips still lie on top
        // of each other and the row has not placed them yet.
        return team && branch && team->width() > 0 && team->mapToScene({}) != branch->mapToScene({});
    }));
    zt::click(host.window, visual(host, QStringLiteral("mapScopeChip-team")));
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->scope() == QStringLiteral("team"); }));
    EXPECT_EQ(ctl->pins().size(), 3);
    // The team list came with the same answer as the branch list, so switching needs no request.
    // The virtual clock stands still here, which keeps a timed refresh from raising the count
    // during the 50 ms.
    const int requests = positionRequests;
    QTest::qWait(50);
    EXPECT_EQ(positionRequests, requests) << "a chip tap fetches nothing";

    // Subtitles: the status word, then the place.
    const auto subtitles = [&] {
        QStringList out;
        for (const QVariant &pin : ctl->pins())
            out << pin.toMap().value(QStringLiteral("subtitle")).toString();
        return out;
    };
    // The order is that of the team list: Me, Anna, Bram. Anna's ptt flag turns her status word
    // into "On air" although she is online as well.
    EXPECT_EQ(subtitles(),
        (QStringList { QStringLiteral("Online · Utrecht"), QStringLiteral("On air · Utrecht"), QStringLiteral("Online · Utrecht") }));
}

TEST_F(UserMapScreenTest, ABusyServerShowsTheBannerAndKeepsThePeopleUntilTheNextGoodAnswer)
{
    auto host = open();
    auto *ctl = controllerOf(host);
    // The good answer has to be in before the server turns busy, otherwise there would be no
    // people to keep.
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 6; }));
    // The banner item exists while hidden, so this one pointer serves for the whole test.
    auto *banner = visual(host, QStringLiteral("mapServerBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());

    // Only next changes here; the screen learns of it when it asks again.
    next = zt::TestHttpReply::json(503, R"({"error":{"code":"busy"}})");
    const int before = positionRequests;
    // One full interval on the virtual clock makes the bloc ask again at once, with no real
    // waiting.
    clock.advance(MapBloc::refreshIntervalMs);
    ASSERT_TRUE(zt::waitUntil([&] { return banner->isVisible(); }));
    EXPECT_GT(positionRequests, before);
    EXPECT_EQ(ctl->serverProblem(), QStringLiteral("Your server is busy right now. Retrying..."));
    // A failed answer must not empty the list or move the scope: both stay as the last good answer
    // left them.
    EXPECT_EQ(ctl->pins().size(), 6) << "the people stay";
    EXPECT_EQ(ctl->scope(), QStringLiteral("branch"));
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("user_map_banner"));

    // The same good answer as at the start, so the banner going away is the one change expected.
    answer(false, true, true);
    clock.advance(MapBloc::refreshIntervalMs);
    ASSERT_TRUE(zt::waitUntil([&] { return !banner->isVisible(); }));
}

TEST_F(UserMapScreenTest, TypingANameReducesThePinsAndClosingTheSearchRestoresThem)
{
    auto host = open();
    auto *ctl = controllerOf(host);
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 6; }));
    zt::click(host.window, visual(host, QStringLiteral("mapSearchButton")));
    auto *field = visual(host, QStringLiteral("mapSearchField"));
    ASSERT_TRUE(zt::waitUntil([&] { return field->isVisible(); }));
    // The leading spaces and the capitals are deliberate input: the search has to find "Eva"
    // despite both.
    zt::type(host.window, field, QStringLiteral("  EVA"));
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 1; }));
    // The result list and the map are checked apart from pins(), since all three have to follow
    // the same query.
    EXPECT_EQ(ctl->peopleResults().size(), 1);
    EXPECT_EQ(ctl->mapPins().size(), 1) << "the map shows only the matching people";
    // Eva is offline, so her "ago" text stands where the others have a status word.
    EXPECT_EQ(ctl->peopleResults().first().toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("2h ago · Utrecht"));
    // The row is named after the user_id, 6 for Eva, and may be created a little after the
    // controller has its results, hence the wait.
    ASSERT_TRUE(zt::waitUntil([&] { return visual(host, QStringLiteral("mapPersonResult-6")) != nullptr; }));
    EXPECT_FALSE(visual(host, QStringLiteral("mapFitPeopleButton"))->isVisible()) << "round buttons hide while searching";
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("user_map_search"));

    // The button that opened the search also closes it, and closing has to clear the query; a
    // query left behind would go on hiding five people with no field on show to explain it.
    zt::click(host.window, visual(host, QStringLiteral("mapSearchButton")));
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 6; }));
    EXPECT_TRUE(ctl->query().isEmpty());
    EXPECT_FALSE(field->isVisible());
}

TEST_F(UserMapScreenTest, NearbyPeopleGroupIntoABadgeThatATapOpens)
{
    auto host = open();
    auto *ctl = controllerOf(host);
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 6; }));
    auto *tiles = visual(host, QStringLiteral("userMapTiles"));
    ASSERT_NE(tiles, nullptr);
    // The arguments are latitude, longitude and zoom. With 256 px tiles, zoom 9 gives 256 * 512 /
    // 360, about 364 px for a degree of longitude, so the four people around Utrecht fall within
    // one pixel and must form a single group.
    QMetaObject::invokeMethod(tiles, "moveTo", Q_ARG(double, 52.09), Q_ARG(double, 5.12), Q_ARG(double, 9.0));
    ASSERT_TRUE(zt::waitUntil([&] { return visibleCount(host, QStringLiteral("mapCluster")) == 1; }));
    zt::Looks looks;
    looks.saveEach(host.window, QStringLiteral("user_map_clusters"));

    // Four people within metres: the tap fits them at zoom 17 at most, past 16 where every pin
    // stands alone.
    QQuickItem *badge = nullptr;
    // Keeps the last visible badge it meets. The wait above has made sure there is exactly one, so
    // the order of the walk does not matter; hidden badges are passed over because a click needs
    // one on show.
    std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
        if (item->objectName() == QStringLiteral("mapCluster") && item->isVisible())
            badge = item;
        for (QQuickItem *child : item->childItems())
            find(child);
    };
    find(host.window->contentItem());
    ASSERT_NE(badge, nullptr);
    zt::click(host.window, badge);
    // The groups are worked out again as the zoom changes, so the test waits for the badge to go
    // and prints the zoom reached if it does not.
    ASSERT_TRUE(zt::waitUntil([&] { return visibleCount(host, QStringLiteral("mapCluster")) == 0; }))
        << "zoom " << QQmlProperty::read(tiles, QStringLiteral("zoom")).toDouble();
    // Fitting people this close together would allow a far deeper zoom, so the value lands exactly
    // on the upper limit.
    EXPECT_DOUBLE_EQ(QQmlProperty::read(tiles, QStringLiteral("zoom")).toDouble(), 17.0);
    EXPECT_TRUE(visual(host, QStringLiteral("mapPin-pin-4")) && visual(host, QStringLiteral("mapPin-pin-4"))->isVisible());
    looks.saveEach(host.window, QStringLiteral("user_map_separated"));
}

TEST_F(UserMapScreenTest, PulsingPinsStopWhileTheWindowIsHiddenAndResumeWhenShown)
{
    auto host = open();
    auto *ctl = controllerOf(host);
    ASSERT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 6; }));
    // Close enough that the SOS and the group call stand alone.
    QMetaObject::invokeMethod(
        visual(host, QStringLiteral("userMapTiles")), "moveTo", Q_ARG(double, 52.0903), Q_ARG(double, 5.12), Q_ARG(double, 17.0));
    // At least two, for Cor's SOS and Dirk's group call. Anna's talking pin can pulse too but lies
    // far outside this view, so the test does not depend on whether it is counted.
    ASSERT_TRUE(zt::waitUntil([&] { return MapPinLookModel::pulsingCount() >= 2; }));
    int frames = 0;
    // With a threaded render loop frameSwapped comes from the render thread. Passing the window as
    // context runs the lambda on the window's own thread, so a plain int is enough.
    QObject::connect(host.window, &QQuickWindow::frameSwapped, host.window, [&] { ++frames; });

    host.window->hide();
    ASSERT_TRUE(zt::waitUntil([&] { return MapPinLookModel::pulsingCount() == 0; }));
    // Taken once no pin pulses any more, so frames drawn before the window was hidden cannot pass
    // for new ones.
    const int framesWhenHidden = frames;

    host.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window));
    EXPECT_TRUE(zt::waitUntil([&] { return MapPinLookModel::pulsingCount() >= 2; }));
    // Showing a window draws a frame by itself, so at least three new ones are asked for as a sign
    // that the animation is running.
    EXPECT_TRUE(zt::waitUntil([&] { return frames > framesWhenHidden + 2; })) << "the pulse draws again";
}

// ---- idle map figures ----
// The Map tab left alone with 20 people on it, eight of them pulsing (talking, SOS, in a group or
// another call): the process's CPU share and the frames drawn per second (reported, never
// asserted), beside the same 20 pins with nobody pulsing and the pulsing pins in a hidden window.
class UserMapIdleBench : public UserMapScreenTest
{
protected:
    // 20 people on a 4 x 5 grid far enough apart at zoom 7 that none of them groups.
    void twentyPeople(bool pulsing)
    {
        // The four states that make a pin pulse, handed out in turn below.
        const QList<QJsonObject> pulses { { { QStringLiteral("ptt"), true } }, { { QStringLiteral("sos"), true } },
            { { QStringLiteral("in_call"), true }, { QStringLiteral("call_kind"), QStringLiteral("group") } },
            { { QStringLiteral("in_call"), true }, { QStringLiteral("call_kind"), QStringLiteral("private") } } };
        QJsonArray branch;
        for (int i = 0; i < 20; ++i) {
            // i % 5 < 2 picks 0, 1, 5, 6, 10, 11, 15 and 16, eight people in all. The index then
            // counts them 0 to 7 and wraps at four, so each state is used twice: i = 6 gives 1 * 2
            // + 1 = 3, a private call, and i = 10 gives 4 % 4 = 0, talking.
            const QJsonObject flags = pulsing && i % 5 < 2 ? pulses[(i / 5 * 2 + i % 5) % pulses.size()] : QJsonObject {};
            // Five rows from 51.0 to 53.0 north and four columns from 3.5 to 6.5 east, so i = 19
            // stands at 53.0, 6.5. At zoom 7 a degree of longitude is about 91 px, which keeps the
            // pins apart and all of them inside the 420 x 760 window.
            branch.append(person(100 + i, QStringLiteral("Person %1").arg(i), 51.0 + 0.5 * (i / 4), 3.5 + (i % 4), flags));
        }
        const QJsonObject data { { QStringLiteral("scopes"),
                                     QJsonObject { { QStringLiteral("channel"), false }, { QStringLiteral("team"), false },
                                         { QStringLiteral("branch"), true } } },
            { QStringLiteral("channel"), QJsonArray {} }, { QStringLiteral("team"), QJsonArray {} }, { QStringLiteral("branch"), branch } };
        next = zt::TestHttpReply::json(200, QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact));
    }

    struct Idle
    {
        // How many pins have a look that animates, worked out from their data and so the same with
        // the window hidden.
        int pulsing = 0;
        // Percent of one core, so a process busy on several cores can go above 100.
        double cpuShare = 0;
        double framesPerSecond = 0;
    };

    // Opens the screen on the 20 pins, waits until they stand alone and the tiles are in, then
    // leaves it for 10 s.
    Idle idleFor10s(bool pulsing, bool hidden = false)
    {
        // Has to come before open(), so that the new window finds the twenty people in the answer.
        twentyPeople(pulsing);
        auto host = open();
        EXPECT_NE(host.window, nullptr);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // Idle, so a missing window is handled by hand.
        if (!host.window)
            return {};
        auto *ctl = controllerOf(host);
        EXPECT_TRUE(zt::waitUntil([&] { return ctl->pins().size() == 20; }));
        QMetaObject::invokeMethod(
            visual(host, QStringLiteral("userMapTiles")), "moveTo", Q_ARG(double, 52.0), Q_ARG(double, 5.0), Q_ARG(double, 7.0));
        // Looks for each person's own pin by name, ids 100 to 119; a comparison adds 0 or 1.
        // Reaching 20 shows that nobody has been drawn into a group.
        const auto pinsShown = [&] {
            int n = 0;
            for (int i = 0; i < 20; ++i)
                n += visual(host, QStringLiteral("mapPin-pin-%1").arg(100 + i)) != nullptr;
            return n;
        };
        EXPECT_TRUE(zt::waitUntil([&] { return pinsShown() == 20; })) << pinsShown() << " pins stand alone";
        Idle idle;
        // Feeds each pin into a look model of its own and asks whether it would animate, instead
        // of reading the shared pulsingCount(), which drops to 0 in a hidden window.
        for (const QVariant &pin : ctl->mapPins()) {
            MapPinLookModel look;
            look.setPoint(pin.toMap());
            idle.pulsing += look.animated();
        }
        // Tiles arrive and fade in; let that settle before counting.
        QTest::qWait(2000);
        // Hidden only after the pins and tiles have settled, so the three runs do the same work up
        // to here and differ only in what is measured.
        if (hidden)
            host.window->hide();

        int frames = 0;
        const auto counting = QObject::connect(host.window, &QQuickWindow::frameSwapped, host.window, [&] { ++frames; });
        const double cpuStart = zt::processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        zt::idleFor(10000);
        // Divides by the time that really passed, as the idle wait may overrun its 10 s. For
        // example, 0.5 s of CPU time over 10 s is a share of 5 %.
        const double seconds = double(wall.elapsed()) / 1000.0;
        idle.cpuShare = (zt::processCpuSeconds() - cpuStart) / seconds * 100.0;
        idle.framesPerSecond = frames / seconds;
        // The lambda writes to the local frames, which goes away before host does, so the
        // connection must not outlive the count.
        QObject::disconnect(counting);
        return idle;
    }
};

TEST_F(UserMapIdleBench, IdleMapTabWithTwentyPinsCpuAndFrames)
{
    // Each run opens a window of its own, waits 2 s and measures for 10 s, so the three together
    // take at least 36 s of real time.
    const Idle still = idleFor10s(false);
    // The two pulsing counts are the checks on the figures: they show that the runs really
    // compared 0 with 8 moving pins.
    EXPECT_EQ(still.pulsing, 0);
    const Idle pulsing = idleFor10s(true);
    EXPECT_EQ(pulsing.pulsing, 8);
    const Idle hidden = idleFor10s(true, true);
    std::printf(
        "[ bench ] idle Map tab, 20 pins, none pulsing, 10 s: %.2f %% of a core, %.1f frames/s\n", still.cpuShare, still.framesPerSecond);
    std::printf("[ bench ] idle Map tab, 20 pins, %d pulsing, 10 s: %.2f %% of a core, %.1f frames/s\n", pulsing.pulsing, pulsing.cpuShare,
        pulsing.framesPerSecond);
    std::printf("[ bench ] idle Map tab, 20 pins, %d pulsing, window hidden, 10 s: %.2f %% of a core\n", hidden.pulsing, hidden.cpuShare);
    // RecordProperty puts the values into GoogleTest's report file, where runs can be compared;
    // the share of the hidden window is only printed.
    RecordProperty("idle_still_cpu_percent", QString::number(still.cpuShare, 'f', 2).toStdString());
    RecordProperty("idle_pulsing_cpu_percent", QString::number(pulsing.cpuShare, 'f', 2).toStdString());
    RecordProperty("idle_pulsing_frames_per_second", QString::number(pulsing.framesPerSecond, 'f', 1).toStdString());
}
// ---- end idle map figures ----

} // namespace
