#pragma once

// A window of the application's QML module around a piece of QML, with the theme and language
// switched for screenshots.
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/secure_key_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"
#include "coro_test.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelmor::testing {

struct Host
{
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QQuickItem *find(const QString &name) const { return window ? window->findChild<QQuickItem *>(name) : nullptr; }
    QObject *findObject(const QString &name) const { return window ? window->findChild<QObject *>(name) : nullptr; }
    QQuickItem *content() const { return window ? window->findChild<QQuickItem *>(QStringLiteral("host-content")) : nullptr; }
};

// `body` is placed inside an ApplicationWindow of the given size, in an Item named "host-content".
inline Host hostWindow(const QString &body, int width = 420, int height = 720)
{
    static const bool styled = [] {
        useAppControlsStyle();
        installAppFonts();
        return true;
    }();
    Q_UNUSED(styled);
    const QString source = QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    width: %1; height: %2; visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    color: AppTheme.pageBackground
    Item {
        objectName: "host-content"
        anchors.fill: parent
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        %3
    }
}
)")
                               .arg(width)
                               .arg(height)
                               .arg(body);
    Host host;
    host.engine = std::make_unique<QQmlApplicationEngine>();
    host.engine->addImportPath(QStringLiteral("qrc:/"));
    host.engine->loadData(source.toUtf8(), QUrl(QStringLiteral("qrc:/Zelmor/host.qml")));
    if (host.engine->rootObjects().isEmpty())
        return host;
    host.window = qobject_cast<QQuickWindow *>(host.engine->rootObjects().first());
    if (host.window && !QTest::qWaitForWindowExposed(host.window))
        host.window = nullptr;
    return host;
}

// Switches theme and language for the looks that the screenshots cover.
class Looks
{
public:
    Looks()
    {
        _prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), _dir.filePath(QStringLiteral("prefs.ini")));
        runUntilDone(_prefs->init());
    }
    ~Looks() { set(false, QStringLiteral("en")); }

    void set(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *_prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(30);
    }

    using Look = zelmor::testing::Look;
    static const std::vector<Look> &all() { return everyLook(); }

    // Pictures of what the window shows now in every look; ends on light English.
    void saveEach(QQuickWindow *window, const QString &name)
    {
        saveEveryLook(window, name, [this](bool dark, const QString &language) { set(dark, language); });
    }

    SharedPrefsStorageService &prefs() { return *_prefs; }

private:
    QTemporaryDir _dir;
    std::unique_ptr<SharedPrefsStorageService> _prefs;
};

// An item by objectName in the visual tree: list and repeater delegates hang only there.
inline QQuickItem *findVisual(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findVisual(child, name))
            return found;
    return nullptr;
}

// Makes `loader` active and returns the milliseconds until `window` shows a frame with it.
inline double activateToFirstFrameMs(QQuickWindow *window, QObject *loader)
{
    bool swapped = false;
    const auto once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    QElapsedTimer t;
    t.start();
    loader->setProperty("active", true);
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QObject::disconnect(once);
    return double(t.nsecsElapsed()) / 1e6;
}

inline void click(QQuickWindow *window, QQuickItem *item)
{
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

// Clicks a field and types `text` into it, key by key.
inline void type(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    ASSERT_NE(field, nullptr);
    click(window, field);
    field->forceActiveFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, window, Qt::Key_unknown, c.unicode(), Qt::NoModifier);
}

} // namespace zelmor::testing
