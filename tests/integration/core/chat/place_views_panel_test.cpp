// The place views in a thread against the simulated panel, with tiles from its maps area: the map
// card, the live card's count-down and its ended texts, the help card in each state, the place
// page with Directions and Open in maps, and the send-a-place sheet. Pictures of every look are
// saved for people to look at.
#include "application/presentation/screens/chat/widgets/place_views.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/chat/live_place_keeper.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/outside_links.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"
#include "core/theme/app_theme_controller.h"
#include "map/kept_map_tiles.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "ui_test.h"

#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

QQuickItem *findIn(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

class SetPosition final : public DevicePositionSource
{
public:
    std::optional<DevicePosition> here = DevicePosition { 52.5302, 13.4050, 0 };
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return decltype(here)(here); }
};

class SetLocation final : public PermissionPlatform
{
public:
    PermissionStatus status = PermissionStatus::granted;
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return status; }
};

class PlaceViews : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
        qputenv("ZELMOR_MAP_TILE_SERVER",
            (PanelFixture::info().apiBase.chopped(QStringLiteral("/api/customer/v1").size()) + "/maps/tiles").toUtf8());
        auto source = std::make_unique<SetPosition>();
        position = source.get();
        DevicePositionSource::setInstance(std::move(source));
        auto platform = std::make_unique<SetLocation>();
        location = platform.get();
        PlatformPermissions::setPlatform(std::move(platform));
        Clock::setInstance(&time);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        setLook(false, QStringLiteral("en"));
        host.reset();
        LivePlaceKeeper::instance().stopAll();
        Clock::setInstance(nullptr);
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        qunsetenv("ZELMOR_MAP_TILE_SERVER");
        ChatPanel::TearDown();
    }
    qint64 say(const QString &login, QJsonObject fields)
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("branch"));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    QString ago(qint64 seconds) const { return time.nowUtc().addSecs(-seconds).toString(Qt::ISODate); }
    QQuickItem *find(const QString &name, QQuickItem *in = nullptr) const
    {
        return findIn(in ? in : host->window() ? host->window()->contentItem() : nullptr, name);
    }
    QString text(const QString &name, QQuickItem *in = nullptr) const
    {
        QQuickItem *item = find(name, in);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    void click(const QString &name, QQuickItem *in = nullptr)
    {
        QQuickItem *item = find(name, in);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    }
    void scrollTo(qint64 id)
    {
        QQuickItem *thread = find(QStringLiteral("chat-thread"));
        for (int row = 0; row < host->rows()->rowCount(); ++row)
            if (host->rows()->data(host->rows()->index(row), ChatThreadRows::MessageIdRole).toLongLong() == id)
                QMetaObject::invokeMethod(thread, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        QTest::qWait(100);
    }
    bool tilesIn(QQuickItem *root) const
    {
        QQuickItem *map = find(QStringLiteral("place-map"), root);
        return map && QQmlProperty::read(map, QStringLiteral("loadedTiles")).toInt() > 0;
    }

    // Real time moves it too: the panel's times are real, and the views compare with it.
    VirtualClock time { QDateTime::currentDateTimeUtc() };
    SetPosition *position = nullptr;
    SetLocation *location = nullptr;
    std::unique_ptr<ChatThreadTestHost> host;
};

TEST_F(PlaceViews, PlacesLiveSharesAndCallsForHelpInTheThread)
{
    const qint64 place = say("operator", { { "kind", "location" }, { "body", ChatLocationMessage(52.5200, 13.4050).wire() } });
    const qint64 words = say("chief", { { "kind", "location" }, { "body", "ZELMOR-LOCATION 90.00001 13.4" } });
    const qint64 mine = say("operator",
        { { "kind", "live_location" }, { "body", ChatLocationMessage(52.521, 13.41).wire() },
            { "live_location",
                QJsonObject { { "sharing", true }, { "seconds_left", 59 }, { "latitude", 52.521 }, { "longitude", 13.41 },
                    { "moved_at", ago(20) } } } });
    const qint64 stopped = say("crew.one",
        { { "kind", "live_location" }, { "body", "" },
            { "live_location",
                QJsonObject { { "sharing", false }, { "seconds_left", 0 }, { "latitude", 52.51 }, { "longitude", 13.39 },
                    { "moved_at", ago(5 * 3600) }, { "stopped", true } } } });
    const qint64 unplaced = say("crew.two",
        { { "kind", "live_location" }, { "body", "" },
            { "live_location", QJsonObject { { "sharing", false }, { "seconds_left", 0 }, { "stopped", false } } } });
    const QJsonObject see { { "see_sos", true } };
    const qint64 before = say("chief",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nChief asked for help." }, { "rights", see },
            { "sos",
                QJsonObject { { "asked_at", ago(600) }, { "latitude", 52.515 }, { "longitude", 13.40 }, { "position_source", "last_known" },
                    { "position_at", ago(3600) } } } });
    const qint64 accurate = say("crew.one",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nCrew asked for help." }, { "rights", see },
            { "sos",
                QJsonObject { { "asked_at", ago(30) }, { "latitude", 52.52 }, { "longitude", 13.41 }, { "accuracy_m", 18 },
                    { "position_source", "live" } } } });
    const qint64 nowhere = say("crew.two",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nCrew two asked for help." }, { "rights", see },
            { "sos", QJsonObject { { "asked_at", ago(30) } } } });
    const qint64 hidden = say("crew.one",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nCrew asked for help." }, { "sos", QJsonObject { { "asked_at", ago(600) } } } });

    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(440, 900));
    const auto rowKind = [&](qint64 id) {
        for (int row = 0; row < host->rows()->rowCount(); ++row)
            if (host->rows()->data(host->rows()->index(row), ChatThreadRows::MessageIdRole).toLongLong() == id)
                return host->rows()->data(host->rows()->index(row), ChatThreadRows::KindRole).toString();
        return QString();
    };
    EXPECT_EQ(rowKind(place), QStringLiteral("place"));
    EXPECT_EQ(rowKind(words), QStringLiteral("text")) << "latitude 90.00001 shows as words";
    EXPECT_EQ(rowKind(mine), QStringLiteral("live"));
    EXPECT_EQ(rowKind(before), QStringLiteral("help"));
    EXPECT_EQ(LivePlaceKeeper::instance().keeping(), QList<qint64> { mine }) << "the refresh keeps the own running share";

    scrollTo(place);
    EXPECT_TRUE(waitUntil([&] { return tilesIn(find(QStringLiteral("place-card-%1").arg(place))); }, 10000)) << "tiles from the panel";
    saveEveryLook(host->window(), QStringLiteral("chat-place-cards"), [&](bool dark, const QString &language) {
        setLook(dark, language);
        scrollTo(mine);
    });

    // The live cards: counting down each second, then ended; the ended ones say how long ago.
    scrollTo(unplaced);
    QQuickItem *own = find(QStringLiteral("live-card-%1").arg(mine));
    ASSERT_TRUE(own);
    EXPECT_EQ(text(QStringLiteral("live-title"), own), QStringLiteral("You are sharing where you are"));
    EXPECT_EQ(text(QStringLiteral("live-line"), own), QStringLiteral("59 seconds left"));
    EXPECT_TRUE(find(QStringLiteral("live-stop"), own));
    time.advance(58'000);
    EXPECT_EQ(text(QStringLiteral("live-line"), own), QStringLiteral("1 second left"));
    time.advance(1000);
    EXPECT_EQ(text(QStringLiteral("live-title"), own), QStringLiteral("Sharing has ended")) << "at 0 the card turns inactive at once";
    EXPECT_FALSE(find(QStringLiteral("live-stop"), own));
    QQuickItem *theirs = find(QStringLiteral("live-card-%1").arg(stopped));
    EXPECT_EQ(text(QStringLiteral("live-title"), theirs), QStringLiteral("Sharing stopped"));
    EXPECT_EQ(text(QStringLiteral("live-line"), theirs), QStringLiteral("Last known 5 h ago"));
    QQuickItem *bare = find(QStringLiteral("live-card-%1").arg(unplaced));
    EXPECT_EQ(text(QStringLiteral("live-title"), bare), QStringLiteral("Sharing has ended"));
    EXPECT_EQ(text(QStringLiteral("live-line"), bare), QStringLiteral("No position was shared"));
    EXPECT_FALSE(find(QStringLiteral("place-map"), bare)) << "no map without coordinates";
    // The looks rebuild the rows: the shots show the cards as a fresh thread draws them.
    saveEveryLook(host->window(), QStringLiteral("chat-live-cards"), [&](bool dark, const QString &language) {
        setLook(dark, language);
        scrollTo(unplaced);
    });

    // The help cards in each state, each looked at where it stands.
    const auto helpCard = [&](qint64 id) {
        scrollTo(id);
        return find(QStringLiteral("help-card-%1").arg(id));
    };
    EXPECT_TRUE(text(QStringLiteral("help-wanted-from-before"), helpCard(before))
                    .startsWith(QStringLiteral("Their location was off. Last here at ")));
    EXPECT_EQ(text(QStringLiteral("help-wanted-accuracy"), helpCard(accurate)), QStringLiteral("Within about 18 m"));
    QQuickItem *noPlace = helpCard(nowhere);
    ASSERT_TRUE(noPlace);
    EXPECT_EQ(text(QStringLiteral("help-wanted-no-place"), noPlace), QStringLiteral("They could not give a position."));
    EXPECT_TRUE(find(QStringLiteral("help-wanted-recording"), noPlace)) << "the voice note may still come";
    QQuickItem *locked = helpCard(hidden);
    ASSERT_TRUE(locked);
    EXPECT_EQ(
        text(QStringLiteral("help-wanted-no-place"), locked), QStringLiteral("Where they are is shown to whoever runs this conversation."));
    EXPECT_FALSE(find(QStringLiteral("help-wanted-recording"), locked));
    saveEveryLook(host->window(), QStringLiteral("chat-help-cards"), [&](bool dark, const QString &language) {
        setLook(dark, language);
        scrollTo(nowhere);
    });

    // The place page from the map card: Directions draws the way and follows every 4 s.
    scrollTo(place);
    click(QStringLiteral("place-card-tap"), find(QStringLiteral("place-card-%1").arg(place)));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("place-directions")) != nullptr; }, 3000));
    EXPECT_EQ(text(QStringLiteral("place-title")), QStringLiteral("Location"));
    EXPECT_EQ(text(QStringLiteral("place-sender")), QStringLiteral("You"));
    click(QStringLiteral("place-directions"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("how-far")) != nullptr; }, 3000));
    EXPECT_EQ(text(QStringLiteral("how-far-distance")), QStringLiteral("1.1 km"));
    EXPECT_TRUE(text(QStringLiteral("place-directions")).endsWith(QStringLiteral("Stop")));
    QQuickItem *map = find(QStringLiteral("place-page-map"));
    EXPECT_EQ(QQmlProperty::read(map, QStringLiteral("line")).toList().size(), 2);
    position->here = DevicePosition { 52.5201, 13.4051, 0 };
    time.advance(PlaceScreenController::followMs);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("how-far-distance")) == QStringLiteral("10 m"); }, 3000))
        << text(QStringLiteral("how-far-distance")).toStdString();
    // The tiles of the fitted camera come in over a moment under the sanitizers.
    QTest::qWait(2000);
    saveEveryLook(
        host->window(), QStringLiteral("chat-place-page"), [this](bool dark, const QString &language) { setLook(dark, language); });
}

// The map card's first draw from cached tiles, and a tile server answering HTML or nothing.
TEST_F(PlaceViews, ATileServerAnsweringHtmlOrNothingLeavesGreyTilesAndCachesNothing)
{
    for (const char *shape : { "html", "empty" }) {
        runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
        // A 200 that is no tile: an error page, or no bytes at all.
        runUntilDone(PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "path", "/maps/tiles/*" } } }, { "status", 200 },
            { "times", 100 }, { "error", QJsonObject { { "shape", shape } } } }));
        const int keptBefore = map::KeptMapTiles::store().count();
        // A place nobody looked at before: its tiles are not in the cache yet.
        const double lat = QByteArray(shape) == "html" ? -33.86 : -34.6;
        const qint64 id = say("operator", { { "kind", "location" }, { "body", ChatLocationMessage(lat, 151.2).wire() } });
        runUntilDone(host->load(ChatScope::branch));
        ASSERT_TRUE(host->openWindow());
        scrollTo(id);
        QTest::qWait(1500);
        QQuickItem *card = find(QStringLiteral("place-map"), find(QStringLiteral("place-card-%1").arg(id)));
        ASSERT_TRUE(card) << shape;
        QStringList tilePaths;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
            if (const QString path = entry.toObject().value(QStringLiteral("path")).toString(); path.startsWith(QStringLiteral("/maps/")))
                tilePaths << path + QLatin1Char(' ') + entry.toObject().value(QStringLiteral("status")).toVariant().toString();
        EXPECT_EQ(QQmlProperty::read(card, QStringLiteral("loadedTiles")).toInt(), 0)
            << shape << " " << tilePaths.join(QLatin1Char(',')).toStdString() << " " << ChatMapTiles::templateNow().toStdString();
        EXPECT_EQ(map::KeptMapTiles::store().count(), keptBefore) << shape;
        const QImage shot = host->window()->grabWindow();
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2 + 40, card->height() / 2 + 30));
        EXPECT_EQ(shot.pixelColor(centre.toPoint()).name(), QStringLiteral("#e0e0e0")) << shape;
    }
}

} // namespace
} // namespace zelmor::testing
