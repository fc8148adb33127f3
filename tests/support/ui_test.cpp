/*
 * Loads QML into windows for the tests, finds items in them, waits for movement or frames, and
 * saves pictures in four looks. loadWindow hands back the engine together with the window, and the
 * window dies with that engine, so a test keeps the LoadedWindow for as long as it uses the other
 * helpers. Pictures go through saveScreenshot, which writes nothing when no folder is set; the
 * looks are still switched then.
 */
#include "ui_test.h"
#include "core/theme/app_theme.h"
#include "coro_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickStyle>
#include <QTest>

namespace zelmor::testing {

QQuickItem *LoadedWindow::find(const QString &objectName) const
{
    return window ? window->findChild<QQuickItem *>(objectName) : nullptr;
}

QQuickItem *findShown(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName && root->isVisible())
        return root;
    // Walks the visual children, so delegates are reached too. isVisible is already false under a
    // hidden parent, and a hidden match does not end the search.
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findShown(child, objectName))
            return found;
    return nullptr;
}

LoadedWindow loadWindow(const QString &qrcPath, const QVariantMap &initialProperties)
{
    static const bool styled = [] {
        // Named in the environment, not set in code: when the last engine that loaded the
        // controls goes (a sign-in page in a window of its own, say), they forget a style set in
        // code, and the next engine comes up in the default style.
        qputenv("QT_QUICK_CONTROLS_STYLE", appControlsStyle);
        installAppFonts();
        return true;
    }();
    Q_UNUSED(styled);
    LoadedWindow loaded;
    loaded.engine = std::make_unique<QQmlApplicationEngine>();
    loaded.engine->addImportPath(QStringLiteral("qrc:/"));
    // The root object takes these while it is created, so they must be set before load.
    loaded.engine->setInitialProperties(initialProperties);
    loaded.engine->load(QUrl(qrcPath));
    if (loaded.engine->rootObjects().isEmpty())
        return loaded;
    loaded.window = qobject_cast<QQuickWindow *>(loaded.engine->rootObjects().first());
    if (loaded.window && !QTest::qWaitForWindowExposed(loaded.window))
        loaded.window = nullptr;
    return loaded;
}

QString saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("ZELMOR_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window)
        return {};
    QDir().mkpath(folder);
    QTest::qWait(50); // let pending bindings and animations settle into a frame
    const QImage image = window->grabWindow();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return !image.isNull() && image.save(path) ? path : QString();
}

QString Look::suffix() const
{
    return QStringLiteral("-%1-%2").arg(QLatin1String(dark ? "dark" : "light"), QLatin1String(language));
}

const std::vector<Look> &everyLook()
{
    static const std::vector<Look> looks = { { false, "en" }, { true, "en" }, { false, "fa" }, { true, "fa" } };
    return looks;
}

void saveEveryLook(QQuickWindow *window, const QString &name, const std::function<void(bool dark, const QString &language)> &setLook)
{
    for (const Look &look : everyLook()) {
        setLook(look.dark, QString::fromLatin1(look.language));
        saveScreenshot(window, name + look.suffix());
    }
    setLook(false, QStringLiteral("en"));
}

bool standsStill(QQuickItem *item, int timeoutMs)
{
    // Far off the scene, so the first reading cannot count as still. Three equal readings in a row
    // means at least four readings, 30 ms apart; a move sets the count back to 0.
    QPointF last(-1e9, -1e9);
    int still = 0;
    return waitUntil(
        [&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            still = now == last ? still + 1 : 0;
            last = now;
            QTest::qWait(30);
            return still >= 3;
        },
        timeoutMs);
}

double changeToFrameMs(QQuickWindow *window, const std::function<void()> &change, int timeoutMs)
{
    QElapsedTimer timer;
    double took = -1;
    bool started = false;
    // With the window as context the lambda runs in the window's thread, even when a render thread
    // emits the signal. The took < 0 test keeps the first frame's time.
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (started && took < 0)
            took = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    started = true;
    change();
    // Asks for a frame even when the change itself made nothing dirty.
    window->update();
    waitUntil([&] { return took >= 0; }, timeoutMs);
    // The lambda refers to locals of this call, so it must go before they do.
    QObject::disconnect(connection);
    return took;
}

} // namespace zelmor::testing
