/*
 * Keeps one process-wide theme mode and lets QML read and change it. A mode set from QML goes
 * through a detached coroutine that updates the controller, awaits the preference write and then
 * emits changed, which the binding relays so that bound colours are read again. The binding keeps
 * no copy of the mode; it asks the controller on each read. Call init before anything binds,
 * because it sets the mode without emitting changed.
 */
#include "core/theme/app_theme_controller.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace zelmor {

namespace {
// Holds the store while the mode is written.
QCoro::Task<> storeMode(AppThemeController::ThemeMode mode, std::shared_ptr<SharedPrefsStorageService> prefs)
{
    // Thrown inside the coroutine, so the error travels with the task to startDetached instead of
    // reaching the caller of setMode.
    if (!prefs)
        throw StateError(QStringLiteral("the theme has no preferences store attached"));
    co_await AppThemeController::instance().setThemeMode(mode, *prefs);
}
} // namespace

AppThemeController::AppThemeController(QObject *parent)
    : QObject(parent)
{ }

AppThemeController &AppThemeController::instance()
{
    static auto *controller = new AppThemeController(nullptr);
    return *controller;
}

bool AppThemeController::usesDark() const
{
    switch (_mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    return AppThemeBinding::platformDark();
}

QString AppThemeController::modeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        break;
    }
    return QStringLiteral("dark");
}

QCoro::Task<> AppThemeController::init(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    const auto stored = prefs.get().getStringValue(QString::fromLatin1(preferenceKey));
    _mode = stored == QStringLiteral("light") ? ThemeMode::light : ThemeMode::dark;
    co_return;
}

QCoro::Task<> AppThemeController::setThemeMode(ThemeMode mode, std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    if (mode == _mode)
        co_return;
    // Set before the write, so usesDark answers with the new mode while the write is pending and a
    // repeated call returns early.
    _mode = mode;
    // The controller may be destroyed while the write is suspended; the guarded pointer then turns
    // null and the signal is skipped.
    QPointer<AppThemeController> self(this);
    co_await prefs.get().setStringValue(QString::fromLatin1(preferenceKey), modeName(mode));
    if (self)
        Q_EMIT changed();
}

AppThemeBinding::AppThemeBinding(QObject *parent)
    : QObject(parent)
{
    connect(&AppThemeController::instance(), &AppThemeController::changed, this, &AppThemeBinding::changed);
}

AppThemeBinding &AppThemeBinding::instance()
{
    static auto *binding = new AppThemeBinding(nullptr);
    return *binding;
}

void AppThemeBinding::attachStore(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs = std::move(prefs);
}

AppThemeBinding *AppThemeBinding::create(QQmlEngine *, QJSEngine *)
{
    auto *binding = &instance();
    // The object is a static shared with C++ code, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(binding, QJSEngine::CppOwnership);
    return binding;
}

bool AppThemeBinding::dark() const
{
    return AppThemeController::instance().usesDark();
}

bool AppThemeBinding::platformDark()
{
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QString AppThemeBinding::mode() const
{
    return AppThemeController::modeName(AppThemeController::instance().themeMode());
}

void AppThemeBinding::setMode(const QString &mode)
{
    // Any string other than "light" selects dark, "system" included.
    const auto value = mode == QStringLiteral("light") ? AppThemeController::ThemeMode::light : AppThemeController::ThemeMode::dark;
    startDetached(storeMode(value, _prefs), QStringLiteral("theme_mode"));
}

} // namespace zelmor
