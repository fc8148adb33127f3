#pragma once

// The conversation thread's real view in a window of its own, drawn in the program's controls
// style and fonts, for tests that drive a thread through its screen.
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"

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
    static const bool styled = [] {
        useAppControlsStyle();
        installAppFonts();
        return true;
    }();
    Q_UNUSED(styled);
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

// The theme and language the window draws in.
inline void setThreadLook(SharedPrefsStorageService &prefs, bool dark, const QString &language)
{
    runUntilDone(AppThemeController::instance().setThemeMode(
        dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, prefs));
    LocalizationScope::instance().setLanguage(language);
    QTest::qWait(120);
}

} // namespace zelmor::testing
