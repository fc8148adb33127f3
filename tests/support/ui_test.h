#pragma once

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace zelmor::testing {

// Loads a QML file of the application module into its own engine (Material style, the module's
// import path) with the given initial properties, and waits until its window is exposed.
// Returns nullptr (and prints the QML errors) when it does not load.
struct LoadedWindow
{
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // The item with this objectName anywhere in the window (nullptr when absent).
    [[nodiscard]] QQuickItem *find(const QString &objectName) const;
};
LoadedWindow loadWindow(const QString &qrcPath, const QVariantMap &initialProperties = {});

// The first shown item with this objectName under `root`, depth first (nullptr when none is shown).
QQuickItem *findShown(QQuickItem *root, const QString &objectName);

// Waits until the item stops moving (a page or tab sliding in): a tap on an item still on its
// way lands elsewhere. False when it still moves after `timeoutMs`.
bool standsStill(QQuickItem *item, int timeoutMs = 5000);

// Milliseconds from `change` to the next frame the window swaps; -1 when none comes in `timeoutMs`.
double changeToFrameMs(QQuickWindow *window, const std::function<void()> &change, int timeoutMs = 10000);

// Saves a picture of the window as <ZELMOR_SCREENSHOT_DIR>/<name>.png for people to look at.
// Returns the file written, or an empty text when no folder is set or the grab failed.
QString saveScreenshot(QQuickWindow *window, const QString &name);

// One look the screenshots cover: a theme and a language (English left to right, Persian right
// to left).
struct Look
{
    bool dark;
    const char *language;
    // "-light-en", "-dark-fa", ...
    [[nodiscard]] QString suffix() const;
};
const std::vector<Look> &everyLook();

// Saves <name><suffix>.png of what the window shows now in every look, switching with `setLook`,
// and ends on the light English look.
void saveEveryLook(QQuickWindow *window, const QString &name, const std::function<void(bool dark, const QString &language)> &setLook);

} // namespace zelmor::testing
