#pragma once

// The chats tab's real view in a window of its own, signed in at the simulated panel.
#include "application/presentation/screens/chat/chat_scopes_screen.h"
#include "application/presentation/screens/chat/private_conversations.h"
#include "core/cache/screen_cache.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/members/customer_members_service.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "recording_socket_holder.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>

namespace zelmor::testing {

// The tab fills the window, or a strip of `tabWidth` at its left.
inline const char *const tabQml = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    id: host
    property real tabWidth: 0
    visible: true
    color: AppTheme.pageBackground
    ChatScopesScreen {
        objectName: "tab"
        width: host.tabWidth > 0 ? host.tabWidth : host.width
        height: host.height
    }
}
)";

class ChatsTabPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        // The wide tab builds the conversation it opens, which looks people up as the program's does.
        sl().registerSingleton<MembersNeighbours>(std::make_shared<CustomerMembersService>(prefs));
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        ChatConversationsCache::instance().clear();
        ChatPendingTargets::instance().setChatPeer(std::nullopt);
        ChatPendingTargets::instance().setChatScope(std::nullopt);
        runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
        runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelName, QStringLiteral("Dispatch")));
    }
    void TearDown() override
    {
        engine.reset();
        AppNotifications::instance().clear();
        ChatConversationsCache::instance().clear();
        ChatPanel::TearDown();
    }

    bool open(int width, int height, qreal tabWidth = 0)
    {
        // The program's controls style, as the program runs with; named in the environment, since
        // the controls forget a style set in code once an engine that loaded them goes.
        qputenv("QT_QUICK_CONTROLS_STYLE", appControlsStyle);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The window has its size before the tab starts, as the program's has.
        engine->setInitialProperties({ { "width", width }, { "height", height }, { "tabWidth", tabWidth } });
        opening.start();
        firstSwapMs = 0;
        engine->loadData(QByteArray(tabQml), QUrl(QStringLiteral("qrc:/Zelmor/chats_tab_host.qml")));
        loadedMs = double(opening.nsecsElapsed()) / 1e6;
        if (engine->rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (firstSwapMs == 0)
                    firstSwapMs = double(opening.nsecsElapsed()) / 1e6;
            },
            Qt::DirectConnection);
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        exposedMs = double(opening.nsecsElapsed()) / 1e6;
        QQuickItem *item = window->findChild<QQuickItem *>(QStringLiteral("tab"));
        tab = qobject_cast<ChatScopesScreenController *>(item->property("controller").value<QObject *>());
        list = qobject_cast<PrivateConversationList *>(item->property("list").value<QObject *>());
        return tab && list;
    }
    QQuickItem *find(const QString &name) const { return findShown(window->contentItem(), name); }
    QList<qint64> rowIds() const
    {
        QList<qint64> out;
        for (const auto &c : list->conversations())
            out << c.userId;
        return out;
    }
    bool loaded(int timeoutMs = 8000) const
    {
        return waitUntil([&] { return !list->loading() && !list->conversations().isEmpty(); }, timeoutMs);
    }
    void setPermissions(const char *json) { runUntilDone(prefs->setStringValue(AppPermissions::prefsKey, QString::fromLatin1(json))); }
    void shoot(const QString &name)
    {
        QTest::qWait(150);
        saveEveryLook(window, name, [&](bool dark, const QString &language) {
            runUntilDone(AppThemeController::instance().setThemeMode(
                dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
            LocalizationScope::instance().setLanguage(language);
            QTest::qWait(80);
        });
    }
    void sendPrivately(const QString &from, const QString &body)
    {
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
            QJsonObject { { "login", from }, { "scope", "private" }, { "to", "operator" }, { "body", body } }));
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    // From the start of open(): the view made (its components loaded, the list primed from the
    // cache), the window exposed and its first frame swapped.
    QElapsedTimer opening;
    double loadedMs = 0;
    double exposedMs = 0;
    std::atomic<double> firstSwapMs = 0;
    QQuickWindow *window = nullptr;
    ChatScopesScreenController *tab = nullptr;
    PrivateConversationList *list = nullptr;
};

} // namespace zelmor::testing
