#pragma once

// The conversation thread's real view, or a group page with its own thread, in a window of its own,
// drawn in the program's controls style and fonts, for tests that drive a thread through its screen.
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"

#include "chat_view_items.h"
#include "coro_test.h"
#include "ui_test.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

namespace zelmor::testing {

// Loads the view over `port` into `engine`; the window once shown, null when it did not load.
inline QQuickWindow *openThreadWindow(std::unique_ptr<QQmlApplicationEngine> &engine, QObject *port)
{
    useAppControlsStyle();
    installAppFonts();
    static const char *windowQml = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    color: AppTheme.pageBackground
    ConversationThread { anchors.fill: parent; port: threadPort }
}
)";
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->rootContext()->setContextProperty(QStringLiteral("threadPort"), port);
    engine->loadData(QByteArray(windowQml), QUrl(QStringLiteral("qrc:/Zelmor/thread_view_window.qml")));
    auto *window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    QTest::qWait(300);
    return window;
}

// The group page of `groupId` on the registered services, read and write allowed, in a window of
// its own (420 × 760); `windowLines` and `pageLines` are added to the window and the page. The
// page's controller once the window shows, null when it did not.
inline GroupChatPageController *openGroupPageWindow(std::unique_ptr<QQmlApplicationEngine> &engine, qint64 groupId, const QString &title,
    const QString &windowLines = {}, const QString &pageLines = {})
{
    useAppControlsStyle();
    installAppFonts();
    const QString qml = QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: 420; height: 760; visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    color: AppTheme.pageBackground
    %3
    GroupChatPage {
        objectName: "page"
        anchors.fill: parent
        controller.scope: "group"
        controller.groupId: 0 + %1
        controller.title: "%2"
        controller.canRead: true
        controller.canSend: true
        %4
    }
}
)")
                            .arg(groupId)
                            .arg(title, windowLines, pageLines);
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->loadData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/Zelmor/group_page_window.qml")));
    auto *window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    QQuickItem *page = findIn(window->contentItem(), QStringLiteral("page"));
    return page ? page->property("controller").value<GroupChatPageController *>() : nullptr;
}

// The theme and language the window draws in.
inline void setThreadLook(SharedPrefsStorageService &prefs, bool dark, const QString &language)
{
    runUntilDone(AppThemeController::instance().setThemeMode(
        dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, prefs));
    LocalizationScope::instance().setLanguage(language);
    QTest::qWait(120);
}

} // namespace zelmor::testing
