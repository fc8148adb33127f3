/*
 * Loads the entry screen in a real window with scripted maintenance, version and download answers,
 * and checks what it shows and which links it hands to the desktop. A test sets the repository's
 * fields first and then calls open(), which builds a controller over them, gives it to the window
 * and waits for the answers. Theme, language, service locator and link handler are shared by the
 * whole process, so set-up puts them in a known state and tear-down clears them again. The
 * optional update is tested apart, on the update view alone and without a controller.
 */
#include "application/domain/repositories/update_repository.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/entry/entry_screen_controller.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"

#include "coro_test.h"
#include "fake_entry_flow_services.h"
#include "ui_test.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::loadWindow;
using zelmor::testing::runUntilDone;
using zelmor::testing::saveScreenshot;

namespace {

// The answers the entry screen gets; all at once.
class ScriptedUpdates final : public UpdateRepository
{
public:
    // Unless a test changes these, the service is open and version 2.0.0 is required, so a plain
    // open() leads to the forced update. Answers are read when asked for, so changes have to come
    // before open().
    MaintenanceCheckEntity maintenance { true, QString(), QStringLiteral("linux_desktop"), false };
    VersionCheckEntity version { true, QString(), QStringLiteral("linux_desktop"), QStringLiteral("2.0.0"), true };
    std::optional<AppSourcesEntity> sources;

    QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> checkVersion(QString) override
    {
        co_return Either<ApiErrorModel, VersionCheckEntity>::right(version);
    }
    QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> checkMaintenance(QString) override
    {
        co_return Either<ApiErrorModel, MaintenanceCheckEntity>::right(maintenance);
    }
    QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> getAppSources(QString) override
    {
        // Without sources the ask fails with a status 500 error instead of giving an empty list,
        // so a test that wants the "no links" case has to set sources that hold no usable link.
        if (!sources) {
            const ApiErrorModel none { QStringLiteral("Network error"), std::nullopt, 500, std::nullopt };
            co_return Either<ApiErrorModel, AppSourcesEntity>::left(none);
        }
        co_return Either<ApiErrorModel, AppSourcesEntity>::right(*sources);
    }
};

// The controller is a required property, so it has to be passed in when the window is created.
// Mirroring follows the language and is inherited by the children, which lets the pictures in a
// right-to-left language show the screen as its users see it.
const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    id: window
    required property EntryScreenController controller
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    EntryScreen { anchors.fill: parent; controller: window.controller }
}
)";

QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
}

// A missing item counts as not shown, so a negative check passes whether the view hides the item
// or does not create it.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// QDesktopServices calls the handler by its slot name, so open() has to stay a slot of a Q_OBJECT
// class. Being declared in a .cpp file, the class also needs the .moc include at the end.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

class EntryViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs = std::make_shared<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")), clock);
        // The preferences are initialised before anything is written to them or they are shared
        // through the locator.
        runUntilDone(prefs->init());
        // The screen also makes a controller of its own, which takes the stored preferences.
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(prefs);
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://panel.example/api/customer/v1")));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://panel.example/rtc/signaling")));
        // The expiry is set one day ahead of the virtual clock, so the stored server choice is
        // still in force while a test runs.
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(1))));
        QFile host(dir.filePath(QStringLiteral("Host.qml")));
        ASSERT_TRUE(host.open(QIODevice::WriteOnly));
        host.write(kHost);
        // Closing writes the buffered text out; open() loads this file by its path later.
        host.close();
        repository = std::make_shared<ScriptedUpdates>();
        setLook(false, QStringLiteral("en"));
        // https links go to the catcher instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    }
    void TearDown() override
    {
        // The window goes before the controller its QML is bound to, and the controller before the
        // locator is emptied. The link handler is unset because the catcher dies with the fixture.
        loaded = {};
        controller.reset();
        sl().reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The theme and language objects outlive the test, so the next one gets light English
        // again. This needs prefs, which is still alive here.
        setLook(false, QStringLiteral("en"));
    }

    // May be called several times in one test: each call replaces window and controller, so the
    // new screen asks for its answers afresh. The assertion only leaves this function, not the
    // test that called it.
    void open(int width = 420, int height = 760)
    {
        loaded = {}; // the old window goes before its controller
        controller = std::make_unique<EntryScreenController>(std::make_shared<zelmor::testing::FakeEntryFlowServices>(record, repository),
            *prefs, EntryBuildInfo { QString(), QStringLiteral("1.0.0+4") }, clock);
        // Only a plain pointer is passed to QML; the fixture goes on owning the controller.
        loaded = loadWindow(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Host.qml"))).toString(),
            { { QStringLiteral("controller"), QVariant::fromValue(controller.get()) } });
        ASSERT_NE(loaded.window, nullptr);
        loaded.window->resize(width, height);
        QTest::qWait(300); // the answers, then the 250 ms cross-fade
    }

    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(20);
    }

    void shoot(const QString &name)
    {
        zelmor::testing::saveEveryLook(loaded.window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }

    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock scopedClock { clock };
    std::shared_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<ScriptedUpdates> repository;
    zelmor::testing::EntryFlowRecord record;
    // Refers into record, so it has to be declared after it.
    QStringList &routes = record.routes;
    std::unique_ptr<EntryScreenController> controller;
    zelmor::testing::LoadedWindow loaded;
    LinkCatcher links;
};

} // namespace

TEST_F(EntryViewsTest, maintenanceShowsTheFallbackForABlankMessage)
{
    repository->maintenance.maintenance = true;
    // Two spaces are not empty, yet they count as no message, so the standard text has to appear.
    // The version answer still demands an update here, which shows that maintenance comes first.
    repository->maintenance.message = QStringLiteral("  ");
    open();
    ASSERT_TRUE(shown(loaded.find(QStringLiteral("maintenanceView"))));
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("maintenanceMessage"))),
        QStringLiteral("We are upgrading our systems to serve you better. Please check back soon."));
    EXPECT_TRUE(routes.isEmpty());
    shoot(QStringLiteral("entry-maintenance"));

    // A window of watch size: the symbol has to shrink to 40 pixels to fit.
    loaded.window->resize(180, 200);
    QTest::qWait(50);
    EXPECT_EQ(QQmlProperty::read(loaded.find(QStringLiteral("maintenanceSymbol")), QStringLiteral("font.pixelSize")).toInt(), 40);
    saveScreenshot(loaded.window, QStringLiteral("entry-maintenance-watch"));
}

TEST_F(EntryViewsTest, aForcedUpdateOffersItsSourcesAndNoWayOn)
{
    struct Case
    {
        const char *name;
        std::optional<AppSourcesEntity> sources;
        bool official;
        bool direct;
        bool noLinks;
        const char *officialTitle;
    };
    // Each row gives the sources and which parts they should bring up. The last row has a direct
    // link but no official one on an unknown platform: the direct card stays away and the "no
    // links" note shows instead. Its title is null because there is no official card to read it
    // from.
    const Case cases[] = {
        { "android",
            AppSourcesEntity {
                true, {}, AppPlatform::android, QStringLiteral("https://store.example/z"), QStringLiteral("https://d.example/z.apk") },
            true, true, false, "Official store" },
        { "ios", AppSourcesEntity { true, {}, AppPlatform::ios, QStringLiteral("https://apps.example/z"), QString() }, true, false, false,
            "Download from App Store" },
        { "direct-only-desktop", AppSourcesEntity { true, {}, AppPlatform::unknown, QString(), QStringLiteral("https://d.example/z") },
            false, false, true, nullptr },
    };
    for (const Case &c : cases) {
        routes.clear();
        repository->sources = c.sources;
        open();
        ASSERT_TRUE(shown(loaded.find(QStringLiteral("updateView")))) << c.name;
        EXPECT_EQ(textOf(loaded.find(QStringLiteral("updateMessage"))), QStringLiteral("A new version (2.0.0) is required to continue."));
        EXPECT_EQ(shown(loaded.find(QStringLiteral("updateOfficialCard"))), c.official) << c.name;
        EXPECT_EQ(shown(loaded.find(QStringLiteral("updateDirectCard"))), c.direct) << c.name;
        EXPECT_EQ(shown(loaded.find(QStringLiteral("updateNoLinks"))), c.noLinks) << c.name;
        EXPECT_FALSE(shown(loaded.find(QStringLiteral("updateRemindLater")))) << "a forced update cannot be put off";
        if (c.officialTitle) {
            EXPECT_EQ(textOf(loaded.find(QStringLiteral("updateOfficialCardTitle"))), QString::fromLatin1(c.officialTitle)) << c.name;
        }
        shoot(QStringLiteral("entry-update-") + QString::fromLatin1(c.name));
    }

    // The loop ended on the row without an official card, so the first row is opened again to have
    // one to click. Nothing was clicked before, so the catcher must hold exactly this one link.
    repository->sources = cases[0].sources;
    open();
    auto *card = loaded.find(QStringLiteral("updateOfficialCard"));
    QTest::mouseClick(loaded.window, Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    QTest::qWait(20);
    EXPECT_EQ(links.opened, QList<QUrl> { QUrl(QStringLiteral("https://store.example/z")) });
    EXPECT_TRUE(routes.isEmpty());
}

// The view gets its properties straight from QML, with no sources, so the "no links" note shows
// together with the later action. The window counts the later signals in a property that the test
// can read back.
TEST(UpdateViewLater, anOptionalUpdateCanBePutOffWithTheLaterAction)
{
    QTemporaryDir dir;
    QFile host(dir.filePath(QStringLiteral("Later.qml")));
    ASSERT_TRUE(host.open(QIODevice::WriteOnly));
    host.write(R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    property int laters: 0
    width: 420; height: 760; visible: true
    UpdateView { anchors.fill: parent; version: "2.0.0"; forceUpdate: false; onLater: laters++ }
}
)");
    host.close();
    auto loaded = loadWindow(QUrl::fromLocalFile(host.fileName()).toString());
    ASSERT_NE(loaded.window, nullptr);
    EXPECT_EQ(textOf(loaded.find(QStringLiteral("updateMessage"))),
        QStringLiteral("Version 2.0.0 is available. Update now to get the latest improvements."));
    EXPECT_TRUE(shown(loaded.find(QStringLiteral("updateNoLinks"))));
    auto *later = loaded.find(QStringLiteral("updateRemindLater"));
    ASSERT_TRUE(shown(later));
    QTest::mouseClick(loaded.window, Qt::LeftButton, {}, later->mapToScene(QPointF(later->width() / 2, later->height() / 2)).toPoint());
    QTest::qWait(20);
    EXPECT_EQ(loaded.window->property("laters").toInt(), 1);
    saveScreenshot(loaded.window, QStringLiteral("entry-update-optional"));
}

#include "entry_views_test.moc"
