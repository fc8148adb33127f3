/*
 * Shows the root view and the shared view elements in real windows, works them through objectNames
 * and saves pictures. The fixture sets up style, fonts and stored settings once for the suite; a
 * test then chooses theme and language, loads one of the two QML sources at a width and drives
 * what it finds. Router, toasts, theme and language belong to the whole process, so they carry
 * over from one case to the next, while the window goes with its engine.
 */
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "coro_test.h"
#include "prefs_fixture.h"
#include "ui_test.h"

#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::saveScreenshot;

namespace {

// The root view in a window of the given width, as the start-up window shows it.
const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: %1; height: 720; visible: true
    MyApp {}
}
)";

// The shared view elements on one page, in the theme and language in force.
const char *kGallery = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    id: window
    width: %1; height: 900; visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    property string lastSearch: "none"
    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.gradient0 }
            GradientStop { position: 0.52; color: AppTheme.gradient1 }
            GradientStop { position: 1; color: AppTheme.gradient2 }
        }
    }
    AdaptiveScrollView {
        anchors.fill: parent
        readonly property var r: Responsive.of(window.width, window.height)
        maxWidth: r.maxFormWidth
        leftPadding: r.gutter; rightPadding: r.gutter; topPadding: 10; bottomPadding: 10
        spacing: 14
        AppSectionHeader { width: parent.width; title: L10n.text("settings.title", L10n.revision); onBack: function() {} }
        InlineSearchField { objectName: "search"; width: parent.width; hintText: L10n.text("ptt.users", L10n.revision) + " 😀"; onChanged: (t) => window.lastSearch = t }
        Row {
            spacing: 16
            FaceWithPresence { size: 48; online: true; Rectangle { anchors.fill: parent; radius: 24; color: AppTheme.secondary } }
            FaceWithPresence { size: 48; online: false; Rectangle { anchors.fill: parent; radius: 24; color: AppTheme.secondary } }
            UserHandle { handle: "  neo  "; copyable: true; anchors.verticalCenter: parent.verticalCenter }
        }
        VekActionCard { title: L10n.text("ptt.notices", L10n.revision); symbol: "✓"; chevron: true }
        CustomExpansionTile { width: parent.width; title: L10n.text("channel.chooseChannel", L10n.revision); options: ["Alpha", "Bravo", "کانال سوم"] }
        Item { width: parent.width; height: 150; AppLoadingIndicator { message: L10n.text("loading", L10n.revision) } }
        ListSkeleton { objectName: "skeleton"; width: parent.width; rowCount: 3; leadingCircle: true }
        Label { width: parent.width; wrapMode: Text.Wrap; text: L10n.text("sos.countdownMessage", L10n.revision) }
    }
}
)";

// One settings store serves the whole suite, and each test has its own engine. The engine is a
// member of the test object, so it is gone before TearDownTestSuite deletes the store that its QML
// may still read.
class ShellScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Style and fonts come before the first engine, since Qt Quick Controls settles its style
        // when the controls are first loaded.
        useAppControlsStyle();
        installAppFonts();
        stored = new zelmor::testing::TestPrefs;
        stored->registerInLocator();
        // A borrowed pointer into stored, valid until TearDownTestSuite.
        prefs = stored->service.get();
    }
    static void TearDownTestSuite() { delete stored; }
    void set(bool dark, const char *language)
    {
        // Saving the mode is a coroutine; running it to its end here means the theme is settled
        // before a window is loaded.
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(QString::fromLatin1(language));
    }
    QQuickWindow *load(const char *source, int width)
    {
        // Replacing the engine destroys the one before it and its window, so item pointers from an
        // earlier load must not be used after this.
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The width fills the %1 of the source. The address is not read: it only gives the loaded
        // text a place inside the module, against which relative names resolve.
        engine->loadData(QString::fromUtf8(source).arg(width).toUtf8(), QUrl(QStringLiteral("qrc:/Zelmor/test_host.qml")));
        if (engine->rootObjects().isEmpty())
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        // Null stands for both a source that did not load and a window that was not exposed in
        // time; the tests assert on it before using the window.
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    // Walks the visual tree: items a Repeater makes are not QObject children of anything found.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        // Accepting null lets a search start from the result of another search that may have found
        // nothing.
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = findItem(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *find(QQuickWindow *window, const QString &name) const
    {
        // The QObject tree is tried first; the visual tree then finds the delegates that it
        // misses.
        if (auto *found = window->findChild<QQuickItem *>(name))
            return found;
        return findItem(window->contentItem(), name);
    }

    static inline zelmor::testing::TestPrefs *stored = nullptr;
    static inline SharedPrefsStorageService *prefs = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace

// Goes through six mixes of theme, language and width in one test, with the router, the mirroring
// and the toasts checked in each.
TEST_F(ShellScreens, rootViewShowsTheRouterPageToastsAndMirrorsForPersian)
{
    struct Case
    {
        bool dark;
        const char *language;
        int width;
    };
    const Case cases[] = { { true, "en", 400 }, { false, "en", 400 }, { true, "fa", 400 }, { false, "fa", 1100 }, { true, "en", 1100 },
        { true, "fa", 1100 } };
    for (const Case &c : cases) {
        // For example, dark, "en" and 400 give root-dark-en-compact, while a width of 1100 ends in
        // expanded.
        const QString name
            = QStringLiteral("root-%1-%2-%3").arg(c.dark ? "dark" : "light", c.language, c.width < 600 ? "compact" : "expanded");
        set(c.dark, "en");
        // The window is loaded in English and the language is switched only afterwards, so
        // mirroring has to follow a change in a live window and not just its starting value.
        QQuickWindow *window = load(kHost, c.width);
        ASSERT_NE(window, nullptr) << name.toStdString();
        LocalizationScope::instance().setLanguage(QString::fromLatin1(c.language));
        // The entry screen routes on by itself; the page it leads to stays.
        AppRouter::instance().go(QStringLiteral("server_setup"));
        QTest::qWait(300);
        EXPECT_NE(find(window, QStringLiteral("page_server_setup")), nullptr) << name.toStdString();
        // The page has come in: fully opaque, not stuck at the start of its transition.
        if (QQuickItem *page = find(window, QStringLiteral("page_server_setup"))) {
            EXPECT_DOUBLE_EQ(page->opacity(), 1.0) << name.toStdString();
        }
        EXPECT_EQ(window->title(), QStringLiteral("Zelmor"));
        QQuickItem *root = find(window, QStringLiteral("myApp"));
        ASSERT_NE(root, nullptr);
        // LayoutMirroring is an attached property, so its name can be resolved only with the
        // item's QML context; without it the read gives an invalid value, which toBool turns into
        // false.
        EXPECT_EQ(
            QQmlProperty::read(root, QStringLiteral("LayoutMirroring.enabled"), qmlContext(root)).toBool(), QByteArray(c.language) == "fa")
            << name.toStdString();

        auto &toasts = AppNotifications::instance();
        // The toasts outlive the windows, so what an earlier case or test left would upset the
        // counts below.
        toasts.clear();
        toasts.warning(LocalizationScope::instance().text(QStringLiteral("ptt.connectFirst")), QStringLiteral("shot-warning"), {},
            LocalizationScope::instance().text(QStringLiteral("ptt.reconnecting")));
        toasts.success(QStringLiteral("ID copied"), QStringLiteral("shot-success"));
        // The same text and id a second time raises the repeat count of the toast already there.
        // Three calls therefore leave two toasts, the warning at index 0 and the success at index
        // 1 with its badge at ×2.
        toasts.success(QStringLiteral("ID copied"), QStringLiteral("shot-success"));
        QTest::qWait(400);
        ASSERT_EQ(toasts.visibleToasts().size(), 2u);
        QQuickItem *card = find(window, QStringLiteral("toast_%1").arg(toasts.visibleToasts()[1]->toastId()));
        ASSERT_NE(card, nullptr) << "toast card is drawn in the root overlay";
        QQuickItem *badge = findItem(card, QStringLiteral("toastRepeat"));
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(QQmlProperty::read(badge, QStringLiteral("text")).toString(), QStringLiteral("\u00D7") + QStringLiteral("2"));
        saveScreenshot(window, name);

        // The close button plays the exit and then removes the toast.
        QQuickItem *close = findItem(card, QStringLiteral("toastClose"));
        ASSERT_NE(close, nullptr);
        // The mouse event wants window coordinates, so the middle of the button is mapped from the
        // item to the scene.
        QTest::mouseClick(window, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        // The toast stays in the list while its exit plays, so the drop from 2 to 1 is waited for
        // and not read at once.
        EXPECT_TRUE(zelmor::testing::waitUntil([&] { return toasts.visibleToasts().size() == 1; }, 2000));
        // An icon is drawn as its glyph, never as its name ("login" once stood in the icon's place).
        AppNotifications::Options joined;
        joined.icon = QStringLiteral("login");
        toasts.show(QStringLiteral("Ana joined the channel"), joined);
        AppNotifications::Options unnamed;
        unnamed.icon = QStringLiteral("no_such_icon");
        toasts.show(QStringLiteral("Something"), unnamed);
        QTest::qWait(400);
        for (AppToast *toast : toasts.visibleToasts()) {
            QQuickItem *icon = findItem(find(window, QStringLiteral("toast_%1").arg(toast->toastId())), QStringLiteral("toastIcon"));
            ASSERT_NE(icon, nullptr);
            const QString glyph = QQmlProperty::read(icon, QStringLiteral("text")).toString();
            // size() counts UTF-16 units, and a glyph beyond the basic plane takes two of them. A
            // name drawn as text would be longer: "login" has 5.
            EXPECT_LE(glyph.size(), 2) << toast->icon().toStdString() << " shows " << glyph.toStdString();
        }
        toasts.clear();
        // Takes the window down before the next case changes theme and language, so just one root
        // view follows the router at a time.
        engine.reset();
    }
}

// Checks where the button leads by recording the router's moves, not by looking at the page shown
// in the end.
TEST_F(ShellScreens, unknownLocationShowsTheErrorPageWhoseButtonGoesHome)
{
    set(true, "en");
    QQuickWindow *window = load(kHost, 400);
    ASSERT_NE(window, nullptr);
    AppRouter::instance().go(QStringLiteral("no_such_route"));
    QTest::qWait(300);
    QQuickItem *home = find(window, QStringLiteral("routerErrorHome"));
    ASSERT_NE(home, nullptr);
    saveScreenshot(window, QStringLiteral("router-error-dark-en-compact"));
    // Home is the entry screen, which then routes on by itself.
    QStringList visited;
    // Connected before the click, because by the end of the 300 ms wait the entry screen may have
    // moved on and location() would name a later page.
    const auto watch
        = QObject::connect(&AppRouter::instance(), &AppRouter::stackChanged, [&visited] { visited << AppRouter::instance().location(); });
    QTest::mouseClick(window, Qt::LeftButton, {}, home->mapToScene(QPointF(home->width() / 2, home->height() / 2)).toPoint());
    QTest::qWait(300);
    // The lambda writes to a local list and has no context object to end the connection, so it is
    // cut by hand before the test returns.
    QObject::disconnect(watch);
    ASSERT_FALSE(visited.isEmpty());
    // Later entries depend on where the entry screen leads, so the first alone is compared.
    EXPECT_EQ(visited.first(), QStringLiteral("/"));
}

// Loads the gallery page in four mixes of look and width, takes its picture, then checks the
// skeleton and the search field.
TEST_F(ShellScreens, sharedViewsRenderAndBehave)
{
    struct Case
    {
        bool dark;
        const char *language;
        int width;
    };
    const Case cases[] = { { true, "en", 400 }, { false, "en", 1100 }, { true, "fa", 400 }, { false, "fa", 1100 } };
    for (const Case &c : cases) {
        set(c.dark, c.language);
        QQuickWindow *window = load(kGallery, c.width);
        ASSERT_NE(window, nullptr);
        QTest::qWait(100);
        const QString name
            = QStringLiteral("widgets-%1-%2-%3").arg(c.dark ? "dark" : "light", c.language, c.width < 600 ? "compact" : "expanded");
        saveScreenshot(window, name);

        // The skeleton's rows take their widths in turn.
        QQuickItem *skeleton = find(window, QStringLiteral("skeleton"));
        ASSERT_NE(skeleton, nullptr);
        QList<double> widths;
        // Rows 0, 1 and 2 must give 0.62, 0.48 and 0.72 in that order; the lists are compared
        // exactly.
        for (int i = 0; i < 3; ++i) {
            auto *row = findItem(skeleton, QStringLiteral("skeletonRow_%1").arg(i));
            ASSERT_NE(row, nullptr);
            widths << QQmlProperty::read(row, QStringLiteral("fraction")).toDouble();
        }
        EXPECT_EQ(widths, (QList<double> { 0.62, 0.48, 0.72 }));

        // Typing reports each edit; clearing reports "" through the clear button.
        QQuickItem *search = find(window, QStringLiteral("searchInput"));
        ASSERT_NE(search, nullptr);
        // Key events go to the item with active focus, so without this the letters would not reach
        // the field.
        search->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_A);
        QTest::keyClick(window, Qt::Key_B);
        // lastSearch starts as "none", so neither "ab" here nor the empty text after clearing can
        // pass when onChanged did not run.
        EXPECT_EQ(window->property("lastSearch").toString(), QStringLiteral("ab"));
        QQuickItem *clear = find(window, QStringLiteral("searchClear"));
        ASSERT_NE(clear, nullptr);
        // Gives the clear button time to take its place before its middle is worked out for the
        // click.
        QTest::qWait(50);
        QTest::mouseClick(window, Qt::LeftButton, {}, clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint());
        EXPECT_EQ(window->property("lastSearch").toString(), QString());
        // The field's own text is checked as well as the report, since either could change without
        // the other.
        EXPECT_EQ(QQmlProperty::read(search, QStringLiteral("text")).toString(), QString());
        engine.reset();
    }
}
