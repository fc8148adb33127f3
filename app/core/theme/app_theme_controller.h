#pragma once

#include "core/theme/app_theme.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// The app-wide choice of theme mode, kept in the preferences under "app_theme_mode". Dark until
// init() has read the stored choice; only an exact "light" reads as light.
class AppThemeController : public QObject
{
    Q_OBJECT
public:
    enum class ThemeMode { system, light, dark };
    Q_ENUM(ThemeMode)

    static constexpr const char *preferenceKey = "app_theme_mode";

    explicit AppThemeController(QObject *parent);
    // The process-wide controller, made on first use.
    static AppThemeController &instance();

    [[nodiscard]] ThemeMode themeMode() const { return _mode; }
    // Whether pages draw in the dark theme: the mode, or for "system" the platform's palette.
    [[nodiscard]] bool usesDark() const;

    QCoro::Task<> init(std::reference_wrapper<SharedPrefsStorageService> prefs);
    // Writes the new mode before telling anyone; setting the current mode does nothing.
    QCoro::Task<> setThemeMode(ThemeMode mode, std::reference_wrapper<SharedPrefsStorageService> prefs);

    static QString modeName(ThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    ThemeMode _mode = ThemeMode::dark;
};

// What QML binds to: the colours of the theme in force, switched when the controller notifies.
class AppThemeBinding : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
    // True while the dark theme is shown.
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    // "system", "light" or "dark".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    // Scheme roles.
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed)
    // Component colours.
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor topBar READ topBar NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY changed)
    Q_PROPERTY(QColor snackBar READ snackBar NOTIFY changed)
    Q_PROPERTY(QColor snackBarText READ snackBarText NOTIFY changed)
    Q_PROPERTY(QColor tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(QColor tooltipBorder READ tooltipBorder NOTIFY changed)
    Q_PROPERTY(QColor tooltipText READ tooltipText NOTIFY changed)
    // Theme helpers: panel borders, dialog and sheet surfaces, links.
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor panel READ panel NOTIFY changed)
    Q_PROPERTY(QColor dialogSurface READ dialogSurface NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor link READ link NOTIFY changed)
    // Hint text in inputs; text in the brand colour (text buttons).
    Q_PROPERTY(QColor placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QColor textAction READ textAction NOTIFY changed)
    // The three stops of the full-page background.
    Q_PROPERTY(QColor gradient0 READ gradient0 NOTIFY changed)
    Q_PROPERTY(QColor gradient1 READ gradient1 NOTIFY changed)
    Q_PROPERTY(QColor gradient2 READ gradient2 NOTIFY changed)
    // Text roles (font: AppTheme.titleMedium); body text is drawn in onSurface.
    Q_PROPERTY(QFont displayLarge READ displayLarge CONSTANT)
    Q_PROPERTY(QFont displayMedium READ displayMedium CONSTANT)
    Q_PROPERTY(QFont displaySmall READ displaySmall CONSTANT)
    Q_PROPERTY(QFont headlineLarge READ headlineLarge CONSTANT)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(QFont labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(QFont labelMedium READ labelMedium CONSTANT)
    Q_PROPERTY(QFont labelSmall READ labelSmall CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    // The top bar's centred title.
    Q_PROPERTY(QFont topBarTitle READ topBarTitle CONSTANT)
    Q_PROPERTY(int radius READ radius CONSTANT)
    // Whether the platform draws dark (the start-up splash follows it, not the chosen mode).
    Q_PROPERTY(bool platformDark READ platformDark CONSTANT)

public:
    static AppThemeBinding &instance();
    static AppThemeBinding *create(QQmlEngine *, QJSEngine *);
    // Where setMode stores the mode; the composition root attaches the app's store and the
    // binding keeps it alive.
    void attachStore(std::shared_ptr<SharedPrefsStorageService> prefs);

    [[nodiscard]] const AppThemeData &theme() const { return appTheme(dark()); }
    [[nodiscard]] bool dark() const;
    [[nodiscard]] QString mode() const;
    QColor primary() const { return theme().scheme.primary; }
    QColor onPrimary() const { return theme().scheme.onPrimary; }
    QColor primaryContainer() const { return theme().scheme.primaryContainer; }
    QColor secondary() const { return theme().scheme.secondary; }
    QColor error() const { return theme().scheme.error; }
    QColor surface() const { return theme().scheme.surface; }
    QColor onSurface() const { return theme().scheme.onSurface; }
    QColor onSurfaceVariant() const { return theme().scheme.onSurfaceVariant; }
    QColor surfaceContainerHighest() const { return theme().scheme.surfaceContainerHighest; }
    QColor errorContainer() const { return theme().scheme.errorContainer; }
    QColor outline() const { return theme().scheme.outline; }
    QColor outlineVariant() const { return theme().scheme.outlineVariant; }
    QColor inverseSurface() const { return theme().scheme.inverseSurface; }
    QColor onInverseSurface() const { return theme().scheme.onInverseSurface; }
    QColor pageBackground() const { return theme().pageBackground; }
    QColor topBar() const { return theme().topBar; }
    QColor card() const { return theme().card; }
    QColor inputFill() const { return theme().inputFill; }
    QColor snackBar() const { return theme().snackBar; }
    QColor snackBarText() const { return theme().snackBarText; }
    QColor tooltip() const { return theme().tooltip; }
    QColor tooltipBorder() const { return theme().tooltipBorder; }
    QColor tooltipText() const { return theme().tooltipText; }
    QColor border() const { return appBorderColor(theme()); }
    QColor panel() const { return appPanelColor(theme()); }
    QColor dialogSurface() const { return appDialogSurface(theme()); }
    QColor scrim() const { return theme().scrim; }
    QColor link() const { return appLinkColor(theme()); }
    QColor placeholder() const { return theme().placeholder; }
    QColor textAction() const { return theme().textAction; }
    QColor gradient0() const { return theme().gradient[0]; }
    QColor gradient1() const { return theme().gradient[1]; }
    QColor gradient2() const { return theme().gradient[2]; }
    int radius() const { return appCornerRadius; }
    QFont displayLarge() const { return appTextStyle(AppTextRole::displayLarge); }
    QFont displayMedium() const { return appTextStyle(AppTextRole::displayMedium); }
    QFont displaySmall() const { return appTextStyle(AppTextRole::displaySmall); }
    QFont headlineLarge() const { return appTextStyle(AppTextRole::headlineLarge); }
    QFont headlineMedium() const { return appTextStyle(AppTextRole::headlineMedium); }
    QFont headlineSmall() const { return appTextStyle(AppTextRole::headlineSmall); }
    QFont titleLarge() const { return appTextStyle(AppTextRole::titleLarge); }
    QFont titleMedium() const { return appTextStyle(AppTextRole::titleMedium); }
    QFont titleSmall() const { return appTextStyle(AppTextRole::titleSmall); }
    QFont labelLarge() const { return appTextStyle(AppTextRole::labelLarge); }
    QFont labelMedium() const { return appTextStyle(AppTextRole::labelMedium); }
    QFont labelSmall() const { return appTextStyle(AppTextRole::labelSmall); }
    QFont bodyLarge() const { return appTextStyle(AppTextRole::bodyLarge); }
    QFont bodyMedium() const { return appTextStyle(AppTextRole::bodyMedium); }
    QFont bodySmall() const { return appTextStyle(AppTextRole::bodySmall); }
    QFont topBarTitle() const { return appTopBarTitleStyle(); }

    [[nodiscard]] static bool platformDark();
    // Colours of the theme of a given brightness, for views that do not follow the chosen mode.
    Q_INVOKABLE QColor pageBackgroundOf(bool dark) const { return appTheme(dark).pageBackground; }
    Q_INVOKABLE QColor gradientOf(bool dark, int stop) const { return appTheme(dark).gradient[qBound(0, stop, 2)]; }
    // Panel fill with the caller's alphas. Takes the brightness so that a binding passing
    // AppTheme.dark follows theme changes; `panel` is the fill with the default alphas.
    Q_INVOKABLE QColor panelColorOf(bool dark, double darkAlpha, double lightAlpha) const
    {
        return appPanelColor(appTheme(dark), darkAlpha, lightAlpha);
    }
    Q_INVOKABLE QColor alpha(const QColor &color, double alpha) const { return withAlpha(color, alpha); }
    // Stores and shows a mode chosen by the user ("light" or "dark"). Without a store attached,
    // the guarded zone gets a StateError.
    Q_INVOKABLE void setMode(const QString &mode);

Q_SIGNALS:
    void changed();

private:
    explicit AppThemeBinding(QObject *parent);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

} // namespace zelmor
