#pragma once

#include "core/theme/tonal_palette.h"

#include <QColor>
#include <QFont>

namespace zelmor {

// One of the two built themes: the seed scheme plus the colours of the components that carry
// the look. Everything not here is the Material style's default.
struct AppThemeData
{
    ColorScheme scheme;
    QColor pageBackground;
    QColor topBar;
    QColor card;
    QColor inputFill;
    QColor snackBar, snackBarText;
    QColor tooltip, tooltipBorder, tooltipShadow, tooltipText;
    QColor dialogSurface;
    // The dim behind modal dialogs and sheets.
    QColor scrim;
    QColor link;
    QColor border;
    // Hint text inside inputs and other secondary text that must stay readable.
    QColor placeholder;
    // Text buttons and other text in the brand colour.
    QColor textAction;
    // The full-page radial background: stops 0, 0.52 and 1.
    QColor gradient[3];
    [[nodiscard]] bool dark() const { return scheme.dark; }
};

inline constexpr quint32 appSeedColor = 0xFF3D7C44;
inline constexpr int appCornerRadius = 12;

const AppThemeData &lightTheme();
const AppThemeData &darkTheme();
inline const AppThemeData &appTheme(bool dark)
{
    return dark ? darkTheme() : lightTheme();
}

// The text roles every page uses: the 2021 Material type scale in Roboto, with titles and
// labels a step heavier and no letter spacing on the roles people read most.
enum class AppTextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    labelLarge,
    labelMedium,
    labelSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
};
QFont appTextStyle(AppTextRole role);
// The top bar's title: title-medium at weight 800.
QFont appTopBarTitleStyle();

// Panel fill: black at `darkAlpha` in the dark theme, the surface at `lightAlpha` in the light.
QColor appPanelColor(const AppThemeData &theme, double darkAlpha = 0.24, double lightAlpha = 0.78);
QColor appBorderColor(const AppThemeData &theme);
QColor appDialogSurface(const AppThemeData &theme);
QColor appLinkColor(const AppThemeData &theme);

QColor withAlpha(QColor color, double alpha);

// A text colour and the layers it is drawn on (bottom first, each may be translucent), as the
// controls and pages use them. `large` text (18.5 px bold or 24 px and up) needs 3:1, the rest
// 4.5:1.
struct ThemeTextPair
{
    QString name;
    QColor text;
    QList<QColor> layers;
    bool large = false;
};
QList<ThemeTextPair> appTextPairs(const AppThemeData &theme);

// The controls style of every window: Material with the theme's buttons, inputs, check boxes
// and tooltips. Call before the first QML engine.
inline constexpr const char *appControlsStyle = "ZelmorStyle";
void useAppControlsStyle();

// Roboto for Latin text, with Persian and colour emoji taken from the fonts that have them
// rather than from whatever the system's fallback finds first.
void installAppFonts();

} // namespace zelmor
