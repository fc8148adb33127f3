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

#include "../../../ui/application/presentation/host_window.h"

#include <QDir>
#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

QQuickItem *findIn(QQuickItem *root, const QString &name)
{
    // A null root is an ordinary miss, so lookups can be nested without a check at each level.
    if (!root)
        return nullptr;
    // isVisible is the effective state, false under a hidden parent too. A hidden item with the
    // right name does not end the search, which goes on to its children and siblings.
    if (root->objectName() == name && root->isVisible())
        return root;
    // Depth first in child order: with several visible items of one name, the first branch that
    // holds one wins. Callers that mean a certain card pass that card as the root.
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findIn(child, name))
            return found;
    return nullptr;
}

// Answers position requests with whatever here holds at that moment. With no last known position
// to fall back on, clearing here is enough to make the search for the user fail.
class SetPosition final : public DevicePositionSource
{
public:
    std::optional<DevicePosition> here = DevicePosition { 52.5302, 13.4050, 0 };
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return std::nullopt; }
    // The cast makes a copy for the caller, so here keeps its value for the next request. The
    // argument is ignored and the answer comes at once.
    QCoro::Task<std::optional<DevicePosition>> current(int) override { co_return decltype(here)(here); }
};

// Keeps the app's permission and the device's location switch apart, since the sheet words its
// problem differently for each of them.
class SetLocation final : public PermissionPlatform
{
public:
    PermissionStatus status = PermissionStatus::granted;
    bool on = true;
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return status; }
    bool locationServiceEnabled() override { return on; }
};

// Says whether it can open a scheme, and records what it was asked to open.
class RecordingOpener final : public LinkOpener
{
public:
    bool geoHandled = true;
    bool throws = false;
    QStringList opened;
    // Only geo can be refused; an address of another scheme counts as openable, so the web map is
    // there as the fallback.
    bool canOpen(const QUrl &address) override { return address.scheme() != QLatin1String("geo") || geoHandled; }
    bool open(const QUrl &address) override
    {
        // Throws before the address is recorded, so a failed geo attempt leaves no trace in opened
        // and the list shows just the address that went through.
        if (throws && address.scheme() == QLatin1String("geo"))
            throw std::runtime_error("no launcher");
        opened << address.toString();
        return true;
    }
};

class PlaceViews : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        // Makes operator the active account, which is why that login's messages count as the
        // user's own: the place page calls their sender "You" and the running share is kept.
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
        // Cuts as many characters as the API path has, 16, off the end of the base and adds the
        // tile path, so the base must end in exactly that path. Base plus "/api/customer/v1"
        // becomes base plus "/maps/tiles".
        qputenv("ZELMOR_MAP_TILE_SERVER",
            (PanelFixture::info().apiBase.chopped(QStringLiteral("/api/customer/v1").size()) + "/maps/tiles").toUtf8());
        // The raw pointer is taken before the move gives ownership away. It lets a test change the
        // position later, and is not to be used once TearDown has replaced the instance. The
        // location platform below follows the same pattern.
        auto source = std::make_unique<SetPosition>();
        position = source.get();
        DevicePositionSource::setInstance(std::move(source));
        auto platform = std::make_unique<SetLocation>();
        location = platform.get();
        PlatformPermissions::setPlatform(std::move(platform));
        // The global clock now points at a member of this fixture, which it does not own, so
        // TearDown has to clear it before the fixture is destroyed.
        Clock::setInstance(&time);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        // Theme and language live in process-wide singletons and would carry over into the next
        // test. This needs prefs, so it runs ahead of the base's TearDown.
        setLook(false, QStringLiteral("en"));
        host.reset();
        LivePlaceKeeper::instance().stopAll();
        Clock::setInstance(nullptr);
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        qunsetenv("ZELMOR_MAP_TILE_SERVER");
        ChatPanel::TearDown();
    }
    // Posts a message to the branch as the given login and returns the id the panel gave it, or 0
    // when the answer holds none. The login and scope set here replace any in fields.
    qint64 say(const QString &login, QJsonObject fields)
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("branch"));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // Counts back from the fixture's clock, not the system's, so that ages agree with what the
    // views compare against. The format drops milliseconds, so a time can be up to a second older
    // than asked.
    QString ago(qint64 seconds) const { return time.nowUtc().addSecs(-seconds).toString(Qt::ISODate); }
    QQuickItem *find(const QString &name, QQuickItem *in = nullptr) const
    {
        // A null in means the whole window, whether it was left out or came from a lookup that
        // found nothing. Before a window exists, the search gets null and finds nothing.
        return findIn(in ? in : host->window() ? host->window()->contentItem() : nullptr, name);
    }
    QString text(const QString &name, QQuickItem *in = nullptr) const
    {
        QQuickItem *item = find(name, in);
        // The marker for an absent item makes a failed comparison tell "not there" from "there but
        // blank".
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    void click(const QString &name, QQuickItem *in = nullptr)
    {
        QQuickItem *item = find(name, in);
        // A fatal assertion in a helper leaves only the helper: the failure is recorded and the
        // calling test carries on with its next line.
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // The click goes to the window at the item's centre, not to the item, so anything lying on
        // top of it would take the click as it would a user's.
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        // Gives the event loop time to carry the new theme and language into the items before they
        // are read or pictured.
        QTest::qWait(80);
    }
    void scrollTo(qint64 id)
    {
        QQuickItem *thread = find(QStringLiteral("chat-thread"));
        // Looks the row up by message id, since the view is positioned by index. An id that is not
        // in the rows moves nothing and reports nothing.
        for (int row = 0; row < host->rows()->rowCount(); ++row)
            if (host->rows()->data(host->rows()->index(row), ChatThreadRows::MessageIdRole).toLongLong() == id)
                QMetaObject::invokeMethod(thread, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        // The view creates its delegates around the visible part, so a card may not exist to be
        // found until this wait has let it be laid out.
        QTest::qWait(100);
    }
    bool tilesIn(QQuickItem *root) const
    {
        // A card without a map counts as having no tiles, so this can be polled while the card is
        // still being built.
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
    // All nine messages are posted before the single load below, so every section of the test
    // works on the same rows. The clock only moves forward, and later sections must allow for the
    // time that earlier ones added.
    const qint64 place = say("operator", { { "kind", "location" }, { "body", ChatLocationMessage(52.5200, 13.4050).wire() } });
    // Just past the limit of 90 degrees for a latitude: the kind alone does not make a place card,
    // the body has to parse as well.
    const qint64 words = say("chief", { { "kind", "location" }, { "body", "ZELMOR-LOCATION 90.00001 13.4" } });
    // The 59 seconds are chosen for the count-down below: 58 later one is left, which tests the
    // singular wording, and one more ends the share.
    const qint64 mine = say("operator",
        { { "kind", "live_location" }, { "body", ChatLocationMessage(52.521, 13.41).wire() },
            { "live_location",
                QJsonObject { { "sharing", true }, { "seconds_left", 59 }, { "latitude", 52.521 }, { "longitude", 13.41 },
                    { "moved_at", ago(20) } } } });
    // Ended by its sender, with a last position: the flag picks "Sharing stopped" over "Sharing
    // has ended", and moved_at gives the age in the second line.
    const qint64 stopped = say("crew.one",
        { { "kind", "live_location" }, { "body", "" },
            { "live_location",
                QJsonObject { { "sharing", false }, { "seconds_left", 0 }, { "latitude", 52.51 }, { "longitude", 13.39 },
                    { "moved_at", ago(5 * 3600) }, { "stopped", true } } } });
    // Over without being stopped and without coordinates, so its card has neither a map nor an age
    // to show.
    const qint64 unplaced = say("crew.two",
        { { "kind", "live_location" }, { "body", "" },
            { "live_location", QJsonObject { { "sharing", false }, { "seconds_left", 0 }, { "stopped", false } } } });
    // The right that lets the reader see where the sender of a help call is. Three of the four
    // calls carry it.
    const QJsonObject see { { "see_sos", true } };
    // A position from an hour ago, 50 minutes older than the call itself, which makes the card say
    // that it dates from before.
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
    // Has the right but no coordinates: the card must say that none could be given, not that they
    // are withheld.
    const qint64 nowhere = say("crew.two",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nCrew two asked for help." }, { "rights", see },
            { "sos", QJsonObject { { "asked_at", ago(30) } } } });
    // Also without coordinates, but without see_sos too, so the card says who may see the place
    // instead of saying that there is none.
    const qint64 hidden = say("crew.one",
        { { "kind", "sos" }, { "body", "ZELMOR-SOS\nCrew asked for help." }, { "sos", QJsonObject { { "asked_at", ago(600) } } } });

    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(440, 900));
    const auto rowKind = [&](qint64 id) {
        for (int row = 0; row < host->rows()->rowCount(); ++row)
            if (host->rows()->data(host->rows()->index(row), ChatThreadRows::MessageIdRole).toLongLong() == id)
                return host->rows()->data(host->rows()->index(row), ChatThreadRows::KindRole).toString();
        // An id without a row gives an empty kind, which equals none of the expected ones, so a
        // lost message fails its check.
        return QString();
    };
    EXPECT_EQ(rowKind(place), QStringLiteral("place"));
    EXPECT_EQ(rowKind(words), QStringLiteral("text")) << "latitude 90.00001 shows as words";
    EXPECT_EQ(rowKind(mine), QStringLiteral("live"));
    EXPECT_EQ(rowKind(before), QStringLiteral("help"));
    // Comparing the whole list also proves that the two ended shares are not kept.
    EXPECT_EQ(LivePlaceKeeper::instance().keeping(), QList<qint64> { mine }) << "the refresh keeps the own running share";

    scrollTo(place);
    // Tiles come over HTTP from the panel, so this waits for the first to load, not for a fixed
    // time.
    EXPECT_TRUE(waitUntil([&] { return tilesIn(find(QStringLiteral("place-card-%1").arg(place))); }, 10000)) << "tiles from the panel";
    // The callback scrolls again for each look because a look change rebuilds the rows, and the
    // card wanted in the picture may no longer be in view.
    saveEveryLook(host->window(), QStringLiteral("chat-place-cards"), [&](bool dark, const QString &language) {
        setLook(dark, language);
        scrollTo(mine);
    });

    // The live cards: counting down each second, then ended; the ended ones say how long ago.
    scrollTo(unplaced);
    // Looked up after the pictures above and used only before the next ones: the rebuilt rows make
    // new cards, and a pointer kept across that would be stale.
    QQuickItem *own = find(QStringLiteral("live-card-%1").arg(mine));
    ASSERT_TRUE(own);
    EXPECT_EQ(text(QStringLiteral("live-title"), own), QStringLiteral("You are sharing where you are"));
    EXPECT_EQ(text(QStringLiteral("live-line"), own), QStringLiteral("59 seconds left"));
    EXPECT_TRUE(find(QStringLiteral("live-stop"), own));
    // 59 less 58 leaves 1, hence "second" and not "seconds".
    time.advance(58'000);
    EXPECT_EQ(text(QStringLiteral("live-line"), own), QStringLiteral("1 second left"));
    time.advance(1000);
    EXPECT_EQ(text(QStringLiteral("live-title"), own), QStringLiteral("Sharing has ended")) << "at 0 the card turns inactive at once";
    EXPECT_FALSE(find(QStringLiteral("live-stop"), own));
    QQuickItem *theirs = find(QStringLiteral("live-card-%1").arg(stopped));
    EXPECT_EQ(text(QStringLiteral("live-title"), theirs), QStringLiteral("Sharing stopped"));
    // Posted as 5 hours old, the position is 59 seconds older by now. The line shows whole hours,
    // so it still reads 5 h.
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
        // Scrolling can release the card that was shown before, so a returned card is good only
        // until the next call. The checks below finish with one card before they ask for another.
        scrollTo(id);
        return find(QStringLiteral("help-card-%1").arg(id));
    };
    // Only the start is compared, because the time that follows differs with each run.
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
    // The tap area is looked for inside this message's card, since other place cards in the thread
    // may have one of the same name.
    click(QStringLiteral("place-card-tap"), find(QStringLiteral("place-card-%1").arg(place)));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("place-directions")) != nullptr; }, 3000));
    EXPECT_EQ(text(QStringLiteral("place-title")), QStringLiteral("Location"));
    EXPECT_EQ(text(QStringLiteral("place-sender")), QStringLiteral("You"));
    click(QStringLiteral("place-directions"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("how-far")) != nullptr; }, 3000));
    // The user stands 0.0102 degrees north of the place on the same meridian. At about 111 km a
    // degree that is roughly 1.13 km, shown with one decimal.
    EXPECT_EQ(text(QStringLiteral("how-far-distance")), QStringLiteral("1.1 km"));
    EXPECT_TRUE(text(QStringLiteral("place-directions")).endsWith(QStringLiteral("Stop")));
    QQuickItem *map = find(QStringLiteral("place-page-map"));
    // Two points make one straight stretch between the user and the place, not a route along
    // roads.
    EXPECT_EQ(QQmlProperty::read(map, QStringLiteral("line")).toList().size(), 2);
    // Now 0.0001 degrees off both ways, about 11 m north and 7 m east, so some 13 m in all, which
    // is shown as 10 m. The position has to change before the clock moves, because the follow step
    // reads it then.
    position->here = DevicePosition { 52.5201, 13.4051, 0 };
    time.advance(PlaceScreenController::followMs);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("how-far-distance")) == QStringLiteral("10 m"); }, 3000))
        << text(QStringLiteral("how-far-distance")).toStdString();
    // The tiles of the fitted camera come in over a moment under the sanitizers.
    QTest::qWait(2000);
    saveEveryLook(
        host->window(), QStringLiteral("chat-place-page"), [this](bool dark, const QString &language) { setLook(dark, language); });
    // Right to left, the page reads from the right: the first button and the texts stand there.
    setLook(false, QStringLiteral("fa"));
    QQuickItem *directions = find(QStringLiteral("place-directions"));
    ASSERT_TRUE(directions);
    // The left edge of the button lies beyond the middle of the window, so the whole button stands
    // in the right half.
    EXPECT_GT(directions->mapToScene(QPointF(0, 0)).x(), host->window()->width() / 2.0);
    // The effective alignment is read because mirroring leaves the plain horizontalAlignment
    // property as it was set.
    for (const char *name : { "place-title", "place-sender" })
        EXPECT_EQ(QQmlProperty::read(find(QString::fromLatin1(name)), QStringLiteral("effectiveHorizontalAlignment")).toInt(),
            int(Qt::AlignRight))
            << name;
    // Back points right in a right-to-left layout. The Persian look is left on here and TearDown
    // returns to English.
    EXPECT_EQ(text(QStringLiteral("place-back")), QStringLiteral("\u2192"));
}

// The place page is given the sender's picture when the message says there is one, else it shows
// the name's letter.
TEST_F(PlaceViews, ThePlacePageHasTheSendersPictureOnlyWhenThereIsOne)
{
    // Stored before the thread is loaded, so that chief's message can arrive with a picture
    // address. Nothing is stored for crew.two.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/avatars"), QJsonObject { { "login", "chief" }, { "kind", "png" } }));
    const qint64 pictured = say("chief", { { "kind", "location" }, { "body", ChatLocationMessage(52.51, 13.40).wire() } });
    const qint64 plain = say("crew.two", { { "kind", "location" }, { "body", ChatLocationMessage(52.50, 13.41).wire() } });
    runUntilDone(host->load(ChatScope::branch));
    ASSERT_TRUE(host->openWindow(420, 760));
    struct Case
    {
        qint64 id;
        bool picture;
    };
    for (const Case &c : { Case { pictured, true }, Case { plain, false } }) {
        scrollTo(c.id);
        click(QStringLiteral("place-card-tap"), find(QStringLiteral("place-card-%1").arg(c.id)));
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("place-face")) != nullptr; }, 3000)) << c.id;
        QQuickItem *face = find(QStringLiteral("place-face"));
        // Drawing the picture is the person picture's own business; the page is handed its address.
        const QString address = face->property("address").toString();
        if (c.picture) {
            EXPECT_TRUE(address.contains(QStringLiteral("/profile/avatar/"))) << address.toStdString();
        } else {
            EXPECT_TRUE(address.isEmpty()) << address.toStdString();
            QTest::qWait(300);
            // Compared with the first letter of the name on the same page, so the check holds
            // whatever display name the panel gives the account.
            EXPECT_EQ(text(QStringLiteral("place-face-letter")), text(QStringLiteral("place-sender")).left(1).toUpper());
        }
        click(QStringLiteral("place-back"));
        // The page must be gone before the next round, or its lookup would find the old face and
        // read the wrong sender's address.
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("place-face")) == nullptr; }, 3000));
    }
}

// The map card's first draw from cached tiles, and a tile server answering HTML or nothing.
TEST_F(PlaceViews, ATileServerAnsweringHtmlOrNothingLeavesGreyTilesAndCachesNothing)
{
    for (const char *shape : { "html", "empty" }) {
        // Drops what is left of the previous round's queued answers. Up to 100 are queued, more
        // than a card asks for, and the rest would be served in place of the next shape.
        runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
        // A 200 that is no tile: an error page, or no bytes at all.
        runUntilDone(PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "path", "/maps/tiles/*" } } }, { "status", 200 },
            { "times", 100 }, { "error", QJsonObject { { "shape", shape } } } }));
        // Compared as a difference, since the tile store may already hold tiles from earlier
        // tests.
        const int keptBefore = map::KeptMapTiles::store().count();
        // A place nobody looked at before: its tiles are not in the cache yet.
        const double lat = QByteArray(shape) == "html" ? -33.86 : -34.6;
        const qint64 id = say("operator", { { "kind", "location" }, { "body", ChatLocationMessage(lat, 151.2).wire() } });
        runUntilDone(host->load(ChatScope::branch));
        ASSERT_TRUE(host->openWindow());
        scrollTo(id);
        // A fixed wait, because the point is that nothing happens: there is no condition to wait
        // for, only time for the bad answers to come in.
        QTest::qWait(1500);
        QQuickItem *card = find(QStringLiteral("place-map"), find(QStringLiteral("place-card-%1").arg(id)));
        ASSERT_TRUE(card) << shape;
        // Gathered only for the failure message: which tile requests reached the panel and with
        // what status, to tell refused tiles from tiles that were never asked for.
        QStringList tilePaths;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
            if (const QString path = entry.toObject().value(QStringLiteral("path")).toString(); path.startsWith(QStringLiteral("/maps/")))
                tilePaths << path + QLatin1Char(' ') + entry.toObject().value(QStringLiteral("status")).toVariant().toString();
        EXPECT_EQ(QQmlProperty::read(card, QStringLiteral("loadedTiles")).toInt(), 0)
            << shape << " " << tilePaths.join(QLatin1Char(',')).toStdString() << " " << ChatMapTiles::templateNow().toStdString();
        EXPECT_EQ(map::KeptMapTiles::store().count(), keptBefore) << shape;
        const QImage shot = host->window()->grabWindow();
        // The sample lies 40 right of and 30 below the middle, where the place itself is, so that
        // bare tile is read and not a mark on the place. Scene positions match the picture's
        // pixels only at a device pixel ratio of 1.
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2 + 40, card->height() / 2 + 30));
        EXPECT_EQ(shot.pixelColor(centre.toPoint()).name(), QStringLiteral("#e0e0e0")) << shape;
    }
}

// The send-a-place sheet: found, refused, off and failed; moved away or not; live buttons only
// when the account may share live and the user was found.
TEST_F(PlaceViews, TheSendAPlaceSheetAnswersWhereTheUserIsOrThePlaceUnderThePin)
{
    // One sheet in its own window, with a spy on its answers. The spy is declared after the host,
    // so it is destroyed before the sheet it listens to.
    struct Sheet
    {
        Host host;
        std::unique_ptr<QSignalSpy> picked;
        QQuickItem *item(const char *name) const
        {
            QQuickItem *found = findVisual(host.content(), QString::fromLatin1(name));
            return found && found->isVisible() ? found : nullptr;
        }
        // Needs the main button to be visible, as the item is used unchecked. The tests first wait
        // for the button to be enabled or for the problem text.
        QString mainText() const { return item("send-the-place")->property("text").toString(); }
        bool mainEnabled() const { return item("send-the-place") && item("send-the-place")->isEnabled(); }
        void moveMap(double latitude, double longitude)
        {
            // Moves the map by call instead of a simulated drag, which gives exact coordinates to
            // test the threshold with.
            QMetaObject::invokeMethod(findVisual(host.content(), QStringLiteral("send-a-place-map")), "moveTo", Q_ARG(double, latitude),
                Q_ARG(double, longitude), Q_ARG(double, 16.0));
        }
        void press(const char *name)
        {
            // An absent or hidden button is passed over without a failure. The problem cases rely
            // on this to show that pressing where no live button stands sends nothing.
            if (QQuickItem *button = item(name))
                zelmor::testing::click(host.window, button);
            QTest::qWait(50);
        }
        // The signal carries one map with latitude, longitude and forSeconds; an empty map stands
        // for a sheet that has not answered yet.
        QVariantMap last() const { return picked->isEmpty() ? QVariantMap() : picked->last().at(0).toMap(); }
    };
    const auto open = [](bool mayShareLive) {
        auto sheet = std::make_unique<Sheet>();
        // The capability is written into the QML text, so it is already set when the sheet is
        // created.
        sheet->host = hostWindow(QStringLiteral("SendAPlaceSheet { objectName: \"sheet\"; anchors.fill: parent; mayShareLive: %1 }")
                                     .arg(mayShareLive ? QStringLiteral("true") : QStringLiteral("false")),
            420, 640);
        sheet->picked = std::make_unique<QSignalSpy>(sheet->host.findObject(QStringLiteral("sheet")), SIGNAL(picked(QVariant)));
        return sheet;
    };

    // Found: "Send where I am" sends here; a drag under 0.0002 degrees is not away; further is.
    {
        auto sheet = open(true);
        ASSERT_TRUE(waitUntil([&] { return sheet->mainEnabled(); }, 5000));
        EXPECT_EQ(sheet->mainText(), QStringLiteral("\u25CE  Send where I am"));
        EXPECT_FALSE(sheet->item("send-a-place-problem"));
        // The names end in the length in seconds: 15 minutes, 1 hour and 8 hours.
        for (const char *live : { "share-live-900", "share-live-3600", "share-live-28800" })
            EXPECT_TRUE(sheet->item(live)) << live;
        EXPECT_TRUE(sheet->item("place-recentre"));
        sheet->press("send-the-place");
        // A forSeconds of 0 marks a single place; a live share gives its length there.
        EXPECT_EQ(sheet->last(), (QVariantMap { { "latitude", 52.5302 }, { "longitude", 13.4050 }, { "forSeconds", 0 } }));
        sheet->moveMap(52.5303, 13.4051);
        EXPECT_EQ(sheet->mainText(), QStringLiteral("\u25CE  Send where I am")) << "0.0001 degrees is not moved away";
        sheet->press("send-the-place");
        EXPECT_DOUBLE_EQ(sheet->last().value("latitude").toDouble(), 52.5302) << "still here, not the centre";
        // 0.01 degrees from the user both ways, 50 times the threshold, so the button now answers
        // with the centre of the map.
        sheet->moveMap(52.5402, 13.4150);
        EXPECT_TRUE(sheet->mainText().endsWith(QStringLiteral("Send this place")));
        sheet->press("send-the-place");
        EXPECT_NEAR(sheet->last().value("latitude").toDouble(), 52.5402, 1e-9) << "the place under the pin";
        EXPECT_NEAR(sheet->last().value("longitude").toDouble(), 13.4150, 1e-9);
        sheet->press("share-live-3600");
        EXPECT_EQ(sheet->last(), (QVariantMap { { "latitude", 52.5302 }, { "longitude", 13.4050 }, { "forSeconds", 3600 } }))
            << "a live share always starts where the user is";
        saveEveryLook(sheet->host.window, QStringLiteral("chat-send-a-place"), [this](bool dark, const QString &language) {
            setLook(dark, language);
            QTest::qWait(300);
        });
        // Right to left, the caption reads from the right.
        setLook(false, QStringLiteral("fa"));
        EXPECT_EQ(QQmlProperty::read(sheet->item("share-live-caption"), QStringLiteral("effectiveHorizontalAlignment")).toInt(),
            int(Qt::AlignRight));
        // The blocks that follow compare English texts, and TearDown would reset the language only
        // after the whole test.
        setLook(false, QStringLiteral("en"));
    }
    {
        auto sheet = open(false);
        ASSERT_TRUE(waitUntil([&] { return sheet->mainEnabled(); }, 5000));
        EXPECT_FALSE(sheet->item("share-live-900")) << "no live buttons without the capability";
    }

    // Not found: the problem, the world view, no live buttons, nothing to send until the map moves.
    struct Problem
    {
        const char *name;
        PermissionStatus status;
        bool on;
        bool fix;
        const char *text;
    };
    // Each row takes away one thing only: the permission, then the device's switch, then the
    // position. The text shown therefore tells which step failed, and the first two rows show that
    // an available position does not hide the problem.
    for (const Problem &c :
        { Problem { "refused", PermissionStatus::permanentlyDenied, true, true,
              "This app has not been allowed to use your location. Turn it on in your device settings to send a place." },
            Problem { "off", PermissionStatus::granted, false, true, "Location is turned off on this device." },
            Problem { "failed", PermissionStatus::granted, true, false, "Couldn't work out where you are. Try again in a moment." } }) {
        // Set before the sheet opens, because it looks for the user by itself as soon as it is
        // created.
        location->status = c.status;
        location->on = c.on;
        position->here = c.fix ? std::optional(DevicePosition { 52.5302, 13.4050, 0 }) : std::nullopt;
        auto sheet = open(true);
        ASSERT_TRUE(waitUntil([&] { return sheet->item("send-a-place-problem") != nullptr; }, 5000)) << c.name;
        EXPECT_EQ(sheet->item("send-a-place-problem")->property("text").toString(), QString::fromUtf8(c.text)) << c.name;
        QQuickItem *map = findVisual(sheet->host.content(), QStringLiteral("send-a-place-map"));
        // The fixed starting view, zoomed far out, as there is no position to centre on.
        EXPECT_DOUBLE_EQ(map->property("latitude").toDouble(), 51.5) << c.name;
        EXPECT_DOUBLE_EQ(map->property("zoom").toDouble(), 3) << c.name;
        EXPECT_FALSE(sheet->mainEnabled()) << c.name;
        EXPECT_EQ(sheet->mainText(), QStringLiteral("\u25CE  Send where I am")) << c.name;
        EXPECT_FALSE(sheet->item("share-live-900")) << c.name;
        EXPECT_FALSE(sheet->item("place-recentre")) << c.name;
        sheet->press("share-live-900");
        sheet->moveMap(48.85, 2.35);
        EXPECT_TRUE(sheet->mainEnabled()) << c.name;
        EXPECT_TRUE(sheet->mainText().endsWith(QStringLiteral("Send this place"))) << c.name;
        sheet->press("send-the-place");
        // Exactly one answer: the press on the missing live button above gave none, and the main
        // button gave this one.
        EXPECT_EQ(sheet->picked->size(), 1) << c.name;
        EXPECT_NEAR(sheet->last().value("latitude").toDouble(), 48.85, 1e-9) << c.name;
    }
}

// "Open in maps" from the bar and the panel: "geo:" with the shortest numbers when something
// takes it, else the web map's link; a launcher that throws falls back the same way.
TEST_F(PlaceViews, OpenInMapsHandsOverAGeoAddressOrTheWebMap)
{
    Host page
        = hostWindow(QStringLiteral("PlaceScreen { anchors.fill: parent; name: \"Ana\"; latitude: 52.5; longitude: -1.25 }"), 420, 760);
    ASSERT_TRUE(page.window);
    // The page's controller is reached through the window's object tree, and its opener is
    // replaced before any click, so the test starts no real map program.
    auto *way = page.window->findChild<PlaceScreenController *>();
    ASSERT_TRUE(way);
    auto opener = std::make_shared<RecordingOpener>();
    way->setLinkOpener(opener);
    // The geo address drops trailing zeros, 52.5 and -1.25, while the web link below always writes
    // five decimals, 52.50000 and -1.25000.
    const QString geo = QStringLiteral("geo:52.5,-1.25?q=52.5,-1.25");
    const QString web = ChatLocationMessage(52.5, -1.25).mapUrl();
    EXPECT_TRUE(web.endsWith(QStringLiteral("/?mlat=52.50000&mlon=-1.25000#map=17/52.50000/-1.25000"))) << web.toStdString();
    struct Case
    {
        const char *name;
        bool handled;
        bool throws;
        const char *button;
        QString expected;
    };
    // The two fallback rows fail at different points: in one canOpen already says no, in the other
    // it says yes and open then throws. Both must end at the web link.
    for (const Case &c : { Case { "handled", true, false, "open-in-maps", geo },
             Case { "from the bar", true, false, "open-in-maps-top", geo }, Case { "nothing takes geo", false, false, "open-in-maps", web },
             Case { "the launcher throws", true, true, "open-in-maps", web } }) {
        opener->geoHandled = c.handled;
        opener->throws = c.throws;
        // Emptied for each case, so the comparison also proves that one click opens one address
        // and no more.
        opener->opened.clear();
        zelmor::testing::click(page.window, findVisual(page.content(), QString::fromLatin1(c.button)));
        QTest::qWait(50);
        EXPECT_EQ(opener->opened, QStringList { c.expected }) << c.name;
    }
}

// The desktop opener asks the desktop for a handler of a scheme other than the web's.
TEST(DesktopLinkOpenerTest, AGeoAddressIsOpenableOnlyWithADefaultHandler)
{
    QTemporaryDir home;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // Points the user's data and configuration directories at a temporary place that is still
    // empty, so handlers set up by whoever runs the test do not count.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // Runs on an early return from a failed assertion as well, and before the temporary directory
    // is removed, since it was declared after it.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataHome);
        qputenv("XDG_CONFIG_HOME", configHome);
    });
    DesktopLinkOpener desktop;
    const QUrl geo(QStringLiteral("geo:52.5,-1.25?q=52.5,-1.25"));
    EXPECT_TRUE(desktop.canOpen(QUrl(QStringLiteral("https://example.org/"))));
    // Has to come before the files are written. The same opener is asked again at the end, which
    // shows that it looks the handler up anew and does not remember this answer.
    EXPECT_FALSE(desktop.canOpen(geo)) << "nothing is registered for geo:";
    // QFile creates files but not the directories above them.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data/applications"))));
    const auto write = [&](const QString &path, const QByteArray &text) {
        QFile file(home.filePath(path));
        // True only when every byte was taken. The file closes as the lambda returns, so its
        // content is on disk before the opener looks.
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // An application that declares itself able to take geo addresses. Its command does nothing,
    // and canOpen is only asked, never followed by open.
    ASSERT_TRUE(write(QStringLiteral("data/applications/atlas.desktop"),
        "[Desktop Entry]\nType=Application\nName=Atlas\nExec=true %u\nMimeType=x-scheme-handler/geo;\n"));
    // Names that application as the default for the scheme, by the file name of its desktop entry,
    // so the two names must stay the same.
    ASSERT_TRUE(write(QStringLiteral("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/geo=atlas.desktop\n"));
    EXPECT_TRUE(desktop.canOpen(geo)) << "a default handler for geo:";
}

} // namespace
} // namespace zelmor::testing
