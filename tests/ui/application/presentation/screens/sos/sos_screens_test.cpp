/*
 * Opens the SOS countdown, the live SOS screen and the emergency banner in test windows and checks
 * what they store, what they send and where they ask to go. The fixture fills the preferences with
 * a trusted server and a feature configuration, and puts a recording session and a scripted
 * position source in place. A countdown is kept in those preferences, so it can outlast its screen
 * and be picked up by the next one opened. Its time comes from a virtual clock that the tests
 * advance by hand, while waits for events and animations take real time.
 */
#include "application/presentation/screens/sos/emergency_banner_model.h"
#include "application/presentation/screens/sos/sos_keys.h"
#include "application/presentation/screens/sos/sos_screen_controller.h"
#include "application/presentation/screens/sos/sos_session.h"
#include "application/presentation/screens/sos/sos_speak_controller.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/location/device_position.h"
#include "core/sos/sos_countdown_store.h"

#include "../../host_window.h"
#include "prefs_fixture.h"
#include "test_https_server.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QPainter>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Writes each call down in order instead of sending anything, so a test can compare the whole
// sequence, including calls that should not have been made.
class RecordingSosSession final : public SosSession
{
public:
    void startSos() override { calls << QStringLiteral("start"); }
    void endSos() override { calls << QStringLiteral("end"); }
    void sendUserLocation(double latitude, double longitude) override
    {
        // By default arg() writes a double with up to six significant digits: 35.7 and 51.4 give
        // "location:35.7,51.4", while a longer value would come out rounded.
        calls << QStringLiteral("location:%1,%2").arg(latitude).arg(longitude);
    }
    QStringList calls;
};

// A position that arrives when the test says so.
class ScriptedPosition final : public DevicePositionSource
{
public:
    // Both positions start out empty, which means none is available until a test sets one.
    std::optional<DevicePosition> fix;
    std::optional<DevicePosition> last;
    bool hold = false;
    QCoro::Task<std::optional<DevicePosition>> current(int) override
    {
        // Suspends in steps of 10 ms, so the event loop and the test go on meanwhile. The fix is
        // read only after hold is cleared, so a test may still set it after the request was made.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return fix;
    }
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return last; }
};

// A feature configuration in which only the sos flag varies. It goes in as a bare JSON true or
// false, so the replacement must not be quoted.
QString config(bool sos)
{
    return QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
        "telemetry_policy": {"enabled": false, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
        "feature_flags": {"webrtc_ptt": true, "sos": %1}, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
        .arg(sos ? QStringLiteral("true") : QStringLiteral("false"));
}

// Map tiles drawn here: fields, a grid of roads, a river.
QByteArray tilePng(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // The red value depends on the tile's place, so tiles side by side differ. For z 6, x 38, y 25
    // the sum is 69, 69 % 4 is 1, and red is 226 - 5 = 221.
    image.fill(QColor(226 - (x + y + z) % 4 * 5, 232, 212));
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 4));
    for (int i = 0; i <= 256; i += 64) {
        p.drawLine(i, 0, i, 256);
        p.drawLine(0, i, 256, i);
    }
    p.setPen(QPen(QColor(170, 205, 240), 10));
    p.drawLine(0, 200, 256, 80);
    // Painting has to end before the image is saved.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Sets up a trusted server, an allowed SOS feature, a recording session and a scripted position
// for every test. The helpers change the preferences the screens read, so call them before opening
// a screen that should see the change.
class SosScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs.registerInLocator();
        auto &p = *prefs.service;
        zt::runUntilDone(p.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        // The trust runs out a year from now by the real clock. The virtual clock starts at the
        // present too and is moved by seconds only, so the trust holds by either.
        zt::runUntilDone(
            p.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(365))));
        zt::runUntilDone(p.setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
        allowSos(true);
        // Drops any session the locator already holds, so the recording one is what the screens
        // get.
        sl().forget<SosSession>();
        sl().registerSingleton<SosSession>(session);
        auto scripted = std::make_unique<ScriptedPosition>();
        // Ownership goes to the position source's instance on the next line. This plain pointer is
        // kept for scripting and is good only while that instance is installed.
        position = scripted.get();
        DevicePositionSource::setInstance(std::move(scripted));
    }
    void TearDown() override { DevicePositionSource::setInstance(nullptr); }

    void allowSos(bool allowed)
    {
        // The configuration and the time it was cached belong together, so both are written
        // whenever the flag changes.
        zt::runUntilDone(prefs.service->setStringValue(CustomerFeaturePolicySnapshot::configKey, config(allowed)));
        zt::runUntilDone(
            prefs.service->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(QDateTime::currentDateTimeUtc())));
    }
    void setTimer(const QString &value) { zt::runUntilDone(prefs.service->setStringValue(SosKeys::sosTimer, value)); }
    // Reads the preferences again on every call, so it reflects what a screen has written or
    // cleared so far.
    std::optional<SosCountdownState> stored() const { return SosCountdownStore(*prefs.service).readActive(); }
    // Plants a countdown as an earlier screen would have left it. The start is fixed at ten
    // seconds ago, and the deadline counts from now: 3000 leaves three seconds, and a negative
    // value is a deadline already passed.
    void storeCountdown(qint64 deadlineFromNowMs)
    {
        auto &p = *prefs.service;
        // Taken from the installed clock, so the deadline is on the same virtual time as the
        // countdown screen.
        const QDateTime now = Clock::instance().nowUtc();
        zt::runUntilDone(p.setBoolValue(SosCountdownStore::activeKey, true));
        zt::runUntilDone(p.setStringValue(SosCountdownStore::startedKey, toIsoUtc(now.addSecs(-10))));
        zt::runUntilDone(p.setStringValue(SosCountdownStore::deadlineKey, toIsoUtc(now.addMSecs(deadlineFromNowMs))));
    }

    // The countdown screen on virtual time; `leaves` records where it went.
    struct Countdown
    {
        // Holds the screen. The controller is looked up inside it, so neither the controller nor
        // leftTo() may be used once the host has been reset.
        zt::Host host;
        SosScreenController *controller = nullptr;
        int seconds() const { return controller->seconds(); }
        // Where the screen asked to go, as its leave() saw it.
        QString leftTo() const { return host.find(QStringLiteral("sosScreen"))->property("went").toString(); }
    };
    // Opens the screen with leave() replaced by one that only notes the destination, so nothing
    // navigates. The controller stays null if the window or the controller could not be had, which
    // callers have to check.
    Countdown openCountdown()
    {
        Countdown c;
        c.host = zt::hostWindow(
            QStringLiteral("SosScreen { anchors.fill: parent; property string went; function leave(where) { went = where } }"), 420, 720);
        if (!c.host.window)
            return c;
        c.controller = qobject_cast<SosScreenController *>(c.host.findObject(QStringLiteral("sosScreenController")));
        // The condition never holds, so this simply lets events run for 50 ms. The virtual clock
        // stands still meanwhile, and the countdown loses no time.
        zt::waitUntil([] { return false; }, 50);
        return c;
    }

    zt::TestPrefs prefs;
    VirtualClock clock { QDateTime::currentDateTimeUtc() };
    // Refers to clock and so has to be declared after it: members are destroyed in reverse order,
    // which ends the scope while its clock still exists.
    ScopedClock scoped { clock };
    std::shared_ptr<RecordingSosSession> session = std::make_shared<RecordingSosSession>();
    ScriptedPosition *position = nullptr;
};

} // namespace

TEST_F(SosScreens, CountdownLengthComesFromTheSettingHeldWithinFiveToSixty)
{
    // No setting and one that is not a number both give 5; "3" is raised to 5, "12" is kept and
    // "90" is cut to 60.
    const struct
    {
        const char *setting;
        int seconds;
    } cases[] = { { nullptr, 5 }, { "3", 5 }, { "12", 12 }, { "90", 60 }, { "ten", 5 } };
    for (const auto &c : cases) {
        if (c.setting)
            setTimer(QString::fromLatin1(c.setting));
        else
            zt::runUntilDone(prefs.service->removeKey(SosKeys::sosTimer));
        auto screen = openCountdown();
        ASSERT_NE(screen.controller, nullptr);
        ASSERT_TRUE(stored().has_value()) << c.setting;
        // The length is read from what was stored, so no time has to pass: for "90" the deadline
        // lies 60000 ms after the start.
        EXPECT_EQ(stored()->started.msecsTo(stored()->deadline), c.seconds * 1000) << c.setting;
        // Without this the next case would resume the stored countdown instead of starting one
        // with its own setting. The clearing may take a moment, hence the wait that follows.
        zt::click(screen.host.window, screen.host.find(QStringLiteral("sosCancel")));
        zt::waitUntil([&] { return !stored(); }, 1000);
    }
}

TEST_F(SosScreens, CountdownShowsWholeSecondsAndMovesOnToTheLiveScreenAtZero)
{
    auto screen = openCountdown();
    ASSERT_NE(screen.controller, nullptr);
    // Keeps a value only when it differs from the one before, so a skipped or repeated number
    // would change the list.
    QList<int> shown { screen.seconds() };
    for (int i = 0; i < 6; ++i) {
        // One virtual second at a time, each followed by a little real time in which the screen
        // can notice it.
        clock.advance(1000);
        zt::waitUntil([] { return false; }, 20);
        if (shown.last() != screen.seconds())
            shown << screen.seconds();
    }
    // The fifth step reaches zero and the screen moves on with 1 as the last number shown, so 0
    // never appears. The sixth step goes past the end and must change nothing.
    EXPECT_EQ(shown, (QList<int> { 5, 4, 3, 2, 1 }));
    ASSERT_TRUE(zt::waitUntil([&] { return !screen.leftTo().isEmpty(); }, 1000));
    EXPECT_EQ(screen.leftTo(), QStringLiteral("sos_speak"));
    EXPECT_FALSE(stored().has_value());
    // The natural end leaves nothing to clear; closing the screen afterwards sends nothing.
    EXPECT_TRUE(session->calls.isEmpty());
}

TEST_F(SosScreens, AStoredCountdownResumesWithItsDeadlineUnlessItsDeadlinePassed)
{
    // A length of 30 tells a fresh countdown apart from a resumed one, which shows 3.
    setTimer(QStringLiteral("30"));
    // deadline from now (ms) -> seconds shown, whether it moves on at once.
    const struct
    {
        qint64 deadlineMs;
        int seconds;
        bool movesOn;
    } cases[] = {
        { 3000, 3, false },
        // A deadline that passed, however lately: a fresh countdown of the full length, with a
        // cancel window, never the live screen at once.
        { 0, 30, false },
        { -2000, 30, false },
        { -60000, 30, false },
    };
    for (const auto &c : cases) {
        storeCountdown(c.deadlineMs);
        auto screen = openCountdown();
        ASSERT_NE(screen.controller, nullptr);
        // Gives the screen up to 200 ms in which it could wrongly move on, and stops early if it
        // leaves.
        zt::waitUntil([&] { return !screen.leftTo().isEmpty(); }, 200);
        EXPECT_EQ(screen.leftTo() == QStringLiteral("sos_speak"), c.movesOn) << c.deadlineMs;
        if (!c.movesOn) {
            EXPECT_EQ(screen.seconds(), c.seconds) << c.deadlineMs;
            // Clears the countdown, so the next case starts only from what it stores itself.
            zt::click(screen.host.window, screen.host.find(QStringLiteral("sosCancel")));
        }
        zt::waitUntil([&] { return !stored(); }, 1000);
    }
}

TEST_F(SosScreens, CancelAndEveryOtherDismissalClearTheStoredCountdown)
{
    {
        auto screen = openCountdown();
        ASSERT_TRUE(stored().has_value());
        zt::click(screen.host.window, screen.host.find(QStringLiteral("sosCancel")));
        ASSERT_TRUE(zt::waitUntil([&] { return !screen.leftTo().isEmpty(); }, 1000));
        EXPECT_EQ(screen.leftTo(), QStringLiteral("close"));
        EXPECT_FALSE(stored().has_value());
    }
    {
        // Back, or a route that replaces the screen: the countdown must not come back at the next start.
        auto screen = openCountdown();
        ASSERT_TRUE(stored().has_value());
        // Two of the five seconds are used up and the deadline is still ahead, so a countdown left
        // behind now could be resumed.
        clock.advance(2000);
        // Takes the screen down without a press on cancel; its removal alone has to clear the
        // stored countdown.
        screen.host = {};
        EXPECT_TRUE(zt::waitUntil([&] { return !stored(); }, 1000));
    }
    {
        // After that, a fresh countdown of the full length.
        auto screen = openCountdown();
        // A countdown left over from the block before would show 3 here.
        EXPECT_EQ(screen.seconds(), 5);
        EXPECT_EQ(stored()->started.msecsTo(stored()->deadline), 5000);
    }
}

TEST_F(SosScreens, WithoutTheSosFeatureBothScreensLeaveForTheTalkScreenAndSendNothing)
{
    // Has to come before the screens open, which then find the feature switched off.
    allowSos(false);
    auto screen = openCountdown();
    ASSERT_NE(screen.controller, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return !screen.leftTo().isEmpty(); }, 1000));
    EXPECT_EQ(screen.leftTo(), QStringLiteral("ptt"));
    EXPECT_FALSE(stored().has_value());

    // This screen asks to leave through a signal of its controller, so the test listens to that
    // and notes the destination.
    auto live = zt::hostWindow(QStringLiteral("SosSpeakScreen { id: s; anchors.fill: parent; property string went; Connections { target: "
                                              "s.controller; function onLeave(where) { s.went = where } } }"));
    auto *item = live.find(QStringLiteral("sosSpeakScreen"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return !item->property("went").toString().isEmpty(); }, 1000));
    EXPECT_EQ(item->property("went").toString(), QStringLiteral("ptt"));
    live = {};
    // Checked after the live screen is gone as well: an SOS that was never started must not be
    // ended on closing.
    EXPECT_TRUE(session->calls.isEmpty());
}

TEST_F(SosScreens, LiveScreenRaisesTheSosSharesThePositionAndEndsItOnce)
{
    // A countdown that ran out 100 ms ago, as the countdown screen might leave it; the live screen
    // is expected to clear it.
    storeCountdown(-100);
    position->fix = DevicePosition { 35.7, 51.4, 0 };
    auto live = zt::hostWindow(QStringLiteral("SosSpeakScreen { anchors.fill: parent }"));
    auto *controller = qobject_cast<SosSpeakScreenController *>(live.findObject(QStringLiteral("sosSpeakController")));
    ASSERT_NE(controller, nullptr);
    QSignalSpy leaves(controller, &SosSpeakScreenController::leave);
    // The SOS is raised first and the position follows as a second call, so the order in the list
    // matters.
    ASSERT_TRUE(zt::waitUntil([&] { return session->calls.size() == 2; }, 2000));
    EXPECT_EQ(session->calls, (QStringList { QStringLiteral("start"), QStringLiteral("location:35.7,51.4") }));
    EXPECT_TRUE(zt::waitUntil([&] { return live.find(QStringLiteral("sosLocationCard"))->isVisible(); }, 1000));
    EXPECT_FALSE(stored().has_value());

    zt::click(live.window, live.find(QStringLiteral("sosEnd")));
    // Checked without a wait: the request to leave has to be out by the time the click returns.
    ASSERT_EQ(leaves.size(), 1);
    EXPECT_EQ(leaves.first().first().toString(), QStringLiteral("close"));
    live = {};
    // The button has already sent the end, so removing the screen afterwards must not send a
    // second one.
    EXPECT_EQ(session->calls.filter(QStringLiteral("end")).size(), 1);
}

TEST_F(SosScreens, LeavingTheLiveScreenAnyOtherWayEndsTheSos)
{
    // The screen removed without a word (a route that replaces it).
    auto live = zt::hostWindow(QStringLiteral("SosSpeakScreen { anchors.fill: parent }"));
    ASSERT_TRUE(zt::waitUntil([&] { return session->calls.contains(QStringLiteral("start")); }, 1000));
    live = {};
    // No position is scripted here, so only the start and the end are recorded. There is no wait
    // either: the end has to be sent while the screen is being removed.
    EXPECT_EQ(session->calls, (QStringList { QStringLiteral("start"), QStringLiteral("end") }));
}

TEST_F(SosScreens, APositionThatArrivesAfterTheScreenWentIsNeitherShownNorSent)
{
    // Keeps the position request open until the screen is gone.
    position->hold = true;
    position->fix = DevicePosition { 1, 2, 0 };
    auto live = zt::hostWindow(QStringLiteral("SosSpeakScreen { anchors.fill: parent }"));
    ASSERT_TRUE(zt::waitUntil([&] { return session->calls.contains(QStringLiteral("start")); }, 1000));
    live = {};
    position->hold = false;
    // Time enough for the held request, which looks every 10 ms, to finish. A position passed on
    // late would add "location:1,2" to the calls.
    zt::waitUntil([] { return false; }, 100);
    EXPECT_EQ(session->calls, (QStringList { QStringLiteral("start"), QStringLiteral("end") }));
}

TEST_F(SosScreens, BannerNamesTheCallersShowsTheFirstPositionAndEndsOnlyTheUsersOwnSos)
{
    // The user's own SOS is recognised by this socket id, not by the name.
    zt::runUntilDone(prefs.service->setStringValue(PttSessionKeys::socketId, QStringLiteral("sock-me")));
    SosModel noName { QStringLiteral("ops"), QString(), QStringLiteral("sock-1"), {}, std::nullopt, std::nullopt };
    SosModel sara { QStringLiteral("ops"), QStringLiteral("Sara"), QStringLiteral("sock-2"), {}, 35.7, 51.4 };
    SosModel me { QStringLiteral("ops"), QStringLiteral("Sara"), QStringLiteral("sock-me"), {}, std::nullopt, std::nullopt };
    // The title names only callers that have a name, but the plural counts all of them: an unnamed
    // caller and Sara give "Sara needs help" with the plural text. The caption goes to the first
    // call with a position, so Sara's is used even when she comes second, and a position without a
    // name reads "Shared location".
    const struct
    {
        QList<SosModel> calls;
        const char *title;
        bool plural;
        const char *caption;
        bool own;
    } cases[] = {
        { { noName }, "Emergency", false, "", false },
        { { noName, sara }, "Sara needs help", true, "Sara's location", false },
        // The same name on another socket is somebody else.
        { { sara, me }, "Sara, Sara needs help", true, "Sara's location", true },
        { { SosModel { QStringLiteral("ops"), QString(), QStringLiteral("x"), {}, 1.0, 2.0 } }, "Emergency", false, "Shared location",
            false },
    };
    for (const auto &c : cases) {
        EmergencyBannerModel model;
        model.setSosCalls(EmergencyBannerModel::rows(c.calls));
        EXPECT_EQ(model.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.explanation().startsWith(QStringLiteral("These people")), c.plural);
        EXPECT_EQ(model.locationCaption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(model.ownSos(), c.own);
        // Called in every case, but only the one holding a call from sock-me may record an end.
        model.endOwnSos();
        EXPECT_EQ(session->calls.filter(QStringLiteral("end")).size(), c.own ? 1 : 0) << c.title;
        // The session is shared by all cases, so its list is emptied to keep the next count right.
        session->calls.clear();
    }

    auto host = zt::hostWindow(QStringLiteral("EmergencyBanner { objectName: 'banner'; x: 12; width: parent.width - 24 }"));
    // The same rule through the QML banner: with the user's own call in the list the end button
    // appears, and one click sends a single end.
    host.find(QStringLiteral("banner"))->setProperty("sosCalls", EmergencyBannerModel::rows({ me }));
    auto *end = host.find(QStringLiteral("emergencyBannerEndSos"));
    ASSERT_TRUE(zt::waitUntil([&] { return end->isVisible(); }, 1000));
    zt::click(host.window, end);
    EXPECT_EQ(session->calls, QStringList { QStringLiteral("end") });
}

TEST_F(SosScreens, LooksOfTheCountdownTheLiveScreenAndTheBanner)
{
    // The tiles come over HTTPS from a local server, so its test authority has to be trusted
    // before the maps load them.
    zt::TestPki::trustTestCa();
    zt::TestHttpsServer tiles;
    QList<QByteArray> asked;
    tiles.setHandler([&](const zt::TestHttpRequest &request) {
        asked << request.target;
        // "/maps/tiles/6/38/25.png" splits into an empty part, "maps", "tiles", "6", "38" and
        // "25.png". Parts 3 to 5 are therefore z, x and y, with the ending cut off the last.
        const QStringList parts = QString::fromLatin1(request.target).split(QLatin1Char('/'));
        zt::TestHttpReply reply;
        reply.headers = { { "content-type", "image/png" } };
        reply.body = tilePng(parts.value(3).toInt(), parts.value(4).toInt(), parts.value(5).section(QLatin1Char('.'), 0, 0).toInt());
        return reply;
    });
    ASSERT_TRUE(tiles.start());
    // The template needs the server's origin, so it is written only after the server has started.
    zt::runUntilDone(prefs.service->setStringValue(
        ChannelListKeys::approvedMapTileUrlTemplate, tiles.origin() + QStringLiteral("/maps/tiles/{z}/{x}/{y}.png")));
    zt::runUntilDone(prefs.service->setStringValue(PttSessionKeys::socketId, QStringLiteral("sock-me")));
    position->fix = DevicePosition { 35.7, 51.4, 0 };

    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        {
            auto screen = openCountdown();
            ASSERT_NE(screen.controller, nullptr);
            // The picture is taken one second into the countdown; the real wait after it lets the
            // screen settle.
            clock.advance(1000);
            QTest::qWait(350);
            zt::saveScreenshot(screen.host.window, QStringLiteral("sos-countdown") + look.suffix());
            zt::click(screen.host.window, screen.host.find(QStringLiteral("sosCancel")));
            zt::waitUntil([&] { return !stored(); }, 1000);
        }
        {
            // The same screen in a window of 240 by 300. Its leave() does nothing, so cancel only
            // clears the stored countdown.
            auto watch = zt::hostWindow(QStringLiteral("SosScreen { anchors.fill: parent; function leave(where) {} }"), 240, 300);
            QTest::qWait(350);
            zt::saveScreenshot(watch.window, QStringLiteral("sos-countdown-watch") + look.suffix());
            zt::click(watch.window, watch.find(QStringLiteral("sosCancel")));
            zt::waitUntil([&] { return !stored(); }, 1000);
        }
        {
            auto live = zt::hostWindow(QStringLiteral("SosSpeakScreen { anchors.fill: parent }"), 420, 760);
            ASSERT_TRUE(zt::waitUntil(
                [&] {
                    auto *map = live.find(QStringLiteral("sosLocationTiles"));
                    // Waits until at least two tiles are in, so the picture shows a map and not an
                    // empty card.
                    return map && QQmlProperty::read(map, QStringLiteral("loadedTiles")).toInt() >= 2;
                },
                5000));
            QTest::qWait(200);
            zt::saveScreenshot(live.window, QStringLiteral("sos-live") + look.suffix());
        }
        {
            auto host = zt::hostWindow(
                QStringLiteral("EmergencyBanner { objectName: 'banner'; x: 12; y: 12; width: parent.width - 24 }"), 420, 420);
            // Sara calls from the user's own socket and shares a position, while Reza has none, so
            // a single picture covers the own call, a second caller and the map.
            host.find(QStringLiteral("banner"))
                ->setProperty("sosCalls",
                    EmergencyBannerModel::rows(
                        { SosModel { QStringLiteral("ops"), QStringLiteral("Sara"), QStringLiteral("sock-me"), {}, 35.7, 51.4 },
                            SosModel { QStringLiteral("ops"), QStringLiteral("Reza"), QStringLiteral("sock-2"), {}, std::nullopt,
                                std::nullopt } }));
            zt::waitUntil(
                [&] {
                    auto *map = host.find(QStringLiteral("sosLocationTiles"));
                    return map && QQmlProperty::read(map, QStringLiteral("loadedTiles")).toInt() >= 2;
                },
                5000);
            QTest::qWait(200);
            zt::saveScreenshot(host.window, QStringLiteral("sos-banner") + look.suffix());
        }
    }
    // Only tiles of the approved template at zoom 6 were asked for.
    ASSERT_FALSE(asked.isEmpty());
    // Every look adds its requests to the same list, so this covers the maps of the live screen
    // and of the banner together.
    for (const QByteArray &target : asked)
        EXPECT_TRUE(target.startsWith("/maps/tiles/6/")) << target.constData();
}
