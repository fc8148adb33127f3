#pragma once
// The real program against the simulated panel as its user has it: accounts signed in through the
// real sign-in page, then the program started on what they stored, in its own startup window.
#include "../../../ui/application/presentation/host_window.h"

#include "application/presentation/screens/ptt/me_tab_controller.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "application/presentation/screens/settings/settings_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/pending_channel_join.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "panel_fixture.h"
#include "recording_socket_holder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace zelmor::testing {

class SignedInAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        qputenv("ZELMOR_ADMIN_ORIGIN", PanelFixture::info().origin.toString().toUtf8());
        qputenv("HOME", config.path().toUtf8());
        sl().reset();
        AppNotifications::instance().clear();
        // A toast stands for seconds only: one a test waits for may be gone by the time it looks.
        _toastWatch = QObject::connect(&AppNotifications::instance(), &AppNotifications::revisionChanged, [this] { _noteToasts(); });
    }
    void TearDown() override
    {
        QObject::disconnect(_toastWatch);
        AppNotifications::instance().clear();
        runUntilDone(AccountLiveLink::instance().stop());
        if (sl().isRegistered<SharedPrefsStorageService>()) {
            EXPECT_TRUE(waitUntil([] { return prefs().secretsSettled(); }, 120000)) << "the keyring's steps never ended";
        }
        // The screens go before the services, then what they started ends.
        window = {};
        startup.reset();
        EXPECT_TRUE(waitForNothingUnderWay()) << "a database job or a request never ended";
        sl().reset();
    }

    // One sign-in through the real sign-in page, as a first run does; the program is then
    // "restarted" on what it stored.
    void signIn(const QString &login, const QString &password)
    {
        runUntilDone(configureDependencies());
        Host host = hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 900);
        ASSERT_NE(host.window, nullptr);
        type(host.window, host.find("merged-login-server"), PanelFixture::info().customerDomain);
        type(host.window, host.find("merged-login-username"), login);
        type(host.window, host.find("merged-login-password"), password);
        click(host.window, host.find("merged-login-submit"));
        ASSERT_TRUE(waitUntil([] { return shownPath() == QLatin1String("/ptt"); }, 60000)) << "signed in as " << login.toStdString();
        AppRouter::instance().go(QStringLiteral("/"));
        runUntilDone(AccountLiveLink::instance().stop());
        sl().reset();
        CustomerApiClient::instance().reset();
    }

    // Starts the program in its startup window; answers the path shown once start-up is done and
    // the talk page is reached ("/ptt"), or where it stopped.
    QString start(int width = 420)
    {
        startup = std::make_unique<AppStartup>(std::make_shared<ProductionAppStartupServices>(&configureDependencies));
        window = loadWindow(QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml"),
            { { QStringLiteral("startup"), QVariant::fromValue(startup.get()) } });
        if (!window.window)
            return QStringLiteral("(window did not load)");
        EXPECT_EQ(QQuickStyle::name(), QString::fromLatin1(appControlsStyle)) << "the program's controls style is in force";
        window.window->resize(width, 860);
        startup->start();
        waitUntil([this] { return startup->phase() == AppStartup::Phase::ready; }, 60000);
        waitUntil([] { return shownPath() == QLatin1String("/ptt"); }, 60000);
        QTest::qWait(300);
        return shownPath();
    }
    static QString shownPath() { return QUrl(AppRouter::instance().location()).path(); }

    // The first visible item of that name in the window (or under `under`).
    QQuickItem *visible(const QString &name, QQuickItem *under = nullptr) const
    {
        QQuickItem *root = under ? under : (window.window ? window.window->contentItem() : nullptr);
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name && item->isVisible())
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        return root ? find(root) : nullptr;
    }
    QQuickItem *waitFor(const QString &name, int ms = 8000) const
    {
        QQuickItem *item = nullptr;
        waitUntil([&] { return (item = visible(name)) != nullptr; }, ms);
        return item;
    }

    // Signed in as the operator, a listening bot named `botName` on Dispatch, and the talk page
    // joined there: the bot's id, or empty (with the failure recorded) when a step did not come.
    QString joinDispatchBesideAListeningBot(const QString &botName)
    {
        signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
        if (start() != QStringLiteral("/ptt")) {
            ADD_FAILURE() << "the sign-in did not reach the talk page";
            return {};
        }
        const QString bot = runUntilDone(PanelFixture::control("POST", QStringLiteral("/bots"),
                                             { { "kind", "listening" }, { "channel_id", "ch-dispatch" }, { "name", botName } }))
                                .toObject()
                                .value("id")
                                .toString();
        QQuickItem *talkPage = waitFor(QStringLiteral("talk-screen"));
        auto *talk = talkPage ? qobject_cast<TalkScreenController *>(talkPage->property("controller").value<QObject *>()) : nullptr;
        if (bot.isEmpty() || !talk) {
            ADD_FAILURE() << "no listening bot or no talk page";
            return {};
        }
        if (!waitUntil([&] { return talk->channelNames().contains(QStringLiteral("Dispatch")); }, 15000)) {
            ADD_FAILURE() << "Dispatch never listed";
            return {};
        }
        PendingChannelJoin::instance().set(QStringLiteral("ch-dispatch"));
        if (!waitUntil([&] { return talk->joined(); }, int(TalkScreenController::joinLimitMs) + 5000)) {
            ADD_FAILURE() << "Dispatch never joined";
            return {};
        }
        return bot;
    }

    // Runs `open` and answers the milliseconds until the first frame swapped once the item
    // `shown` is visible, or -1 when none came within 5 s.
    double openToFirstFrameMs(const std::function<void()> &open, const QString &shown)
    {
        bool visibleNow = false;
        double at = -1;
        QElapsedTimer clock;
        const auto link = QObject::connect(window.window, &QQuickWindow::frameSwapped, [&] {
            if (at < 0 && visibleNow)
                at = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        open();
        // The item exists once the router built it; the next swapped frame shows it.
        visibleNow = waitUntil([&] { return visible(shown) != nullptr; }, 5000);
        waitUntil([&] { return at >= 0; }, 5000);
        QObject::disconnect(link);
        return at;
    }
    // The text of the first visible item under `root` whose text starts so, empty when none.
    static QString textUnder(QQuickItem *root, const QString &start)
    {
        if (!root)
            return {};
        const QString text = root->property("text").toString();
        if (root->isVisible() && text.startsWith(start))
            return text;
        for (QQuickItem *child : root->childItems())
            if (const QString found = textUnder(child, start); !found.isEmpty())
                return found;
        return {};
    }
    static bool standsStill(QQuickItem *item) { return zelmor::testing::standsStill(item); }
    // Taps land where a page will stand only once its slide in has ended.
    static bool slidIn(QQuickItem *page)
    {
        const bool in = waitUntil([&] { return std::abs(page->mapToScene(QPointF(0, 0)).x()) < 0.5; });
        QTest::qWait(50);
        return in;
    }
    // The Me tab of the frame shown now, with its accounts loaded.
    MeTabController *openMeTab()
    {
        auto *frame = window.window->findChild<PttHomeShellState *>();
        if (!frame)
            return nullptr;
        frame->select(PttHomeShellState::meTab);
        QQuickItem *tab = waitFor(QStringLiteral("me-tab"));
        if (!tab)
            return nullptr;
        auto *me = qobject_cast<MeTabController *>(tab->property("controller").value<QObject *>());
        if (me)
            waitUntil([me] { return !me->accountsLoading(); }, 8000);
        standsStill(tab);
        QTest::qWait(100);
        return me;
    }
    // The settings home, opened by the Me tab's "App Settings" as a user does.
    SettingsController *openSettings()
    {
        auto *frame = window.window->findChild<PttHomeShellState *>();
        if (!frame)
            return nullptr;
        frame->select(PttHomeShellState::meTab);
        if (!waitFor(QStringLiteral("me-tab")))
            return nullptr;
        QMetaObject::invokeMethod(visible(QStringLiteral("me-tab"))->property("controller").value<QObject *>(), "openSettings");
        QQuickItem *page = waitFor(QStringLiteral("settingsPage"));
        if (!page || !slidIn(page))
            return nullptr;
        return qobject_cast<SettingsController *>(page->property("controller").value<QObject *>());
    }

    // Taps an entry of the settings home, scrolled into view first, and waits for its page.
    QQuickItem *openFromHome(const QString &entry, const QString &pageName)
    {
        QQuickItem *list = waitFor(QStringLiteral("settingsList"));
        QQuickItem *item = waitFor(entry);
        if (!list || !item)
            return nullptr;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        const double most = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        list->setProperty("contentY", std::clamp(y - 120, 0.0, most));
        QTest::qWait(30);
        click(window.window, item);
        QQuickItem *page = waitFor(pageName);
        return page && slidIn(page) ? page : nullptr;
    }

    // Whether a toast with this text was shown (or queued) since the test began, waiting for it.
    bool toastShown(const QString &text, int ms = 5000)
    {
        return waitUntil(
            [&] {
                _noteToasts();
                return _toasts.contains(text);
            },
            ms);
    }

    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, prefs()));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    }
    // The window in every look (theme and language), saved as `name`.
    void shoot(const QString &name)
    {
        saveEveryLook(window.window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }

    // The panel's request log: the newest sequence number, and the requests to a path since one.
    static qint64 lastSeq()
    {
        const QJsonArray log = runUntilDone(PanelFixture::requestLog(0));
        return log.isEmpty() ? 0 : log.last().toObject().value(QStringLiteral("seq")).toInteger();
    }
    static QList<QJsonObject> requestsTo(const QString &path, qint64 since)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &entry : runUntilDone(PanelFixture::requestLog(since)))
            if (entry.toObject().value(QStringLiteral("path")).toString() == path)
                out << entry.toObject();
        return out;
    }

    QTemporaryDir config;
    std::unique_ptr<AppStartup> startup;
    LoadedWindow window;

private:
    void _noteToasts()
    {
        for (const QString &text : toastTexts(AppNotifications::instance()))
            if (!_toasts.contains(text))
                _toasts << text;
    }

    QStringList _toasts;
    QMetaObject::Connection _toastWatch;
};

} // namespace zelmor::testing
