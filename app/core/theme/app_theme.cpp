/*
 * Builds the light and dark theme data from one seed colour, with the fonts and colour helpers
 * that go with them. buildTheme() derives a scheme, adjusts a few of its roles, then fills the
 * other colours from that scheme or from fixed ARGB values. Each theme is built once, on first
 * use, and handed out by reference. appTextPairs() lists text colours with the layers beneath
 * them, and appTextStyle() supplies the fonts, the application default included.
 */
#include "core/theme/app_theme.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>

namespace zelmor {
namespace {

// The top byte is alpha and must be given: 0xFF050907 is opaque, while 0x050907 would be fully
// transparent.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

AppThemeData buildTheme(bool dark)
{
    AppThemeData t;
    t.scheme = ColorScheme::fromSeed(argb(appSeedColor), dark);
    // The scheme is adjusted before other colours are taken from it: the card, the placeholder and
    // the light dialog surface below copy these roles and would otherwise keep the unadjusted
    // ones.
    if (!dark) {
        t.scheme.surface = argb(0xFFEEF2E9);
        t.scheme.surfaceContainerHighest = argb(0xFFDFE7DA);
    }
    if (dark) {
        // The tonal role is too dim for the bright centre of the dark page background (about
        // 4:1 there); one step lighter reads at 4.5:1 and more everywhere.
        t.scheme.onSurfaceVariant = mix(t.scheme.onSurfaceVariant, t.scheme.onSurface, 0.5);
    }
    const ColorScheme &s = t.scheme;
    t.pageBackground = argb(dark ? 0xFF050907 : 0xFFE7EDE1);
    t.topBar = dark ? withAlpha(argb(0xFF0D1711), 0.94) : withAlpha(argb(0xFFE9EFE3), 0.96);
    // Translucent, so the colour seen depends on the background: at 0.38 the dark card lets 62% of
    // the gradient through.
    t.card = withAlpha(s.surfaceContainerHighest, dark ? 0.38 : 0.72);
    t.inputFill = dark ? withAlpha(Qt::black, 0.18) : withAlpha(argb(0xFFF3F6EF), 0.9);
    t.snackBar = dark ? argb(0xFF102015) : s.inverseSurface;
    // The dark snack bar is dark itself: its text takes the light on-surface colour, since the
    // inverse one would be dark on dark.
    t.snackBarText = dark ? s.onSurface : s.onInverseSurface;
    t.tooltip = dark ? withAlpha(argb(0xFF0E1A14), 0.96) : withAlpha(argb(0xFFF9FFF8), 0.98);
    t.tooltipBorder = withAlpha(argb(0xFF6FE07F), dark ? 0.32 : 0.45);
    t.tooltipShadow = withAlpha(Qt::black, dark ? 0.35 : 0.12);
    t.tooltipText = dark ? QColor(Qt::white) : argb(0xFF18251B);
    t.dialogSurface = dark ? argb(0xFF10211A) : s.surface;
    t.scrim = withAlpha(Qt::black, dark ? 0.5 : 0.32);
    t.link = argb(dark ? 0xFF64B7FF : 0xFF0B63CE);
    t.border = dark ? withAlpha(Qt::white, 0.08) : withAlpha(s.outlineVariant, 0.75);
    t.placeholder = s.onSurfaceVariant;
    // Text in the brand colour: in the dark theme a lighter primary, readable at the page's
    // bright centre.
    t.textAction = dark ? mix(s.primary, Qt::white, 0.3) : s.primary;
    // Stop 0 is the brightest of the three in the dark theme but the darkest in the light one. The
    // last dark stop equals pageBackground; the last light stop does not.
    if (dark) {
        t.gradient[0] = argb(0xFF2F6539);
        t.gradient[1] = argb(0xFF13231A);
        t.gradient[2] = argb(0xFF050907);
    } else {
        t.gradient[0] = argb(0xFFD6E6D6);
        t.gradient[1] = argb(0xFFE4EBDD);
        t.gradient[2] = argb(0xFFEDF1E7);
    }
    return t;
}

} // namespace

// Replaces the alpha rather than scaling it: 0.5 applied to a colour already at 0.5 stays 0.5.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void useAppControlsStyle()
{
    // Qt Quick Controls settles on its style when its QML types are first loaded, so this has to
    // run before any QML that imports them.
    QQuickStyle::setStyle(QString::fromLatin1(appControlsStyle));
}

void installAppFonts()
{
    // Used for glyphs the named family lacks, so Arabic text and emoji still show. appTextStyle()
    // asks for "Roboto"; a change of family there needs the same name in the loop below.
    static const QStringList fallbacks
        = { QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Color Emoji") };
    for (const char *family : { "Roboto", "DejaVu Sans", "Sans Serif" })
        QFont::insertSubstitutions(QString::fromLatin1(family), fallbacks);
    // Text that names no role is body text.
    QGuiApplication::setFont(appTextStyle(AppTextRole::bodyMedium));
}

const AppThemeData &lightTheme()
{
    // Built on the first call and kept for the rest of the run, so callers may hold the reference.
    static const AppThemeData theme = buildTheme(false);
    return theme;
}

const AppThemeData &darkTheme()
{
    static const AppThemeData theme = buildTheme(true);
    return theme;
}

// Each pair names a text colour and the layers under it, bottom first, starting from an opaque one
// so that translucent layers have something to blend with. Twelve pairs for each of three gradient
// stops and eight single ones make 44. A new text colour or surface in the theme needs its pair
// here to be covered.
QList<ThemeTextPair> appTextPairs(const AppThemeData &t)
{
    const ColorScheme &s = t.scheme;
    QList<ThemeTextPair> pairs;
    // Pages draw on the radial background; cards and inputs sit on it.
    for (int stop = 0; stop < 3; ++stop) {
        const QString at = QStringLiteral(" on background stop %1").arg(stop);
        const QList<QColor> page = { t.gradient[stop] };
        const QList<QColor> card = { t.gradient[stop], t.card };
        const QList<QColor> input = { t.gradient[stop], t.card, t.inputFill };
        pairs << ThemeTextPair { QStringLiteral("text") + at, s.onSurface, page }
              << ThemeTextPair { QStringLiteral("secondary text") + at, s.onSurfaceVariant, page }
              << ThemeTextPair { QStringLiteral("text action") + at, t.textAction, page }
              << ThemeTextPair { QStringLiteral("text on a card") + at, s.onSurface, card }
              << ThemeTextPair { QStringLiteral("secondary text on a card") + at, s.onSurfaceVariant, card }
              << ThemeTextPair { QStringLiteral("text action on a card") + at, t.textAction, card }
              << ThemeTextPair { QStringLiteral("error on a card") + at, s.error, card }
              << ThemeTextPair { QStringLiteral("link on a card") + at, t.link, card }
              << ThemeTextPair { QStringLiteral("input text") + at, s.onSurface, input }
              << ThemeTextPair { QStringLiteral("placeholder") + at, t.placeholder, input }
              << ThemeTextPair { QStringLiteral("failure note") + at, s.onSurface, card + QList<QColor> { withAlpha(s.error, 0.14) } }
              << ThemeTextPair { QStringLiteral("panel text") + at, s.onSurface, page + QList<QColor> { appPanelColor(t) } };
    }
    // These do not vary by stop: they sit on the flat page background, except the top bar title,
    // which is paired with gradient stop 0.
    pairs << ThemeTextPair { QStringLiteral("filled button"), s.onPrimary, { t.pageBackground, s.primary } }
          << ThemeTextPair { QStringLiteral("check mark"), s.onPrimary, { t.pageBackground, s.primary }, true }
          << ThemeTextPair { QStringLiteral("text on the page"), s.onSurface, { t.pageBackground } }
          << ThemeTextPair { QStringLiteral("snack bar"), t.snackBarText, { t.pageBackground, t.snackBar } }
          << ThemeTextPair { QStringLiteral("tooltip"), t.tooltipText, { t.pageBackground, t.tooltip } }
          << ThemeTextPair { QStringLiteral("dialog text"), s.onSurface, { t.pageBackground, t.dialogSurface } }
          << ThemeTextPair { QStringLiteral("link in a dialog"), t.link, { t.pageBackground, t.dialogSurface } }
          << ThemeTextPair { QStringLiteral("top bar title"), s.onSurface, { t.gradient[0], t.topBar } };
    return pairs;
}

QFont appTextStyle(AppTextRole role)
{
    struct Style
    {
        int pixelSize;
        int weight;
        double letterSpacing;
    };
    // The 2021 scale (size, weight, tracking), refined: headline small and title large 700;
    // title medium, title small and label large 600; tracking 0 from title medium down.
    static const Style styles[] = {
        { 57, 400, -0.25 }, // displayLarge
        { 45, 400, 0 }, // displayMedium
        { 36, 400, 0 }, // displaySmall
        { 32, 400, 0 }, // headlineLarge
        { 28, 400, 0 }, // headlineMedium
        { 24, 700, 0 }, // headlineSmall
        { 22, 700, 0 }, // titleLarge
        { 16, 600, 0 }, // titleMedium
        { 14, 600, 0 }, // titleSmall
        { 14, 600, 0 }, // labelLarge
        { 12, 500, 0 }, // labelMedium
        { 11, 500, 0 }, // labelSmall
        { 16, 400, 0 }, // bodyLarge
        { 14, 400, 0 }, // bodyMedium
        { 12, 400, 0 }, // bodySmall
    };
    // The role's number picks the row, so the rows must keep the order of AppTextRole, and a new
    // role needs a row at the same position.
    const Style &style = styles[int(role)];
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(style.pixelSize);
    // Qt 6 weights use the same 1 to 1000 scale as the table, so 700 is QFont::Bold without
    // conversion.
    font.setWeight(QFont::Weight(style.weight));
    // Absolute spacing is in pixels: displayLarge is drawn 0.25 px tighter between letters, and 0
    // leaves the font's own spacing.
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

QFont appTopBarTitleStyle()
{
    QFont font = appTextStyle(AppTextRole::titleMedium);
    // Only the weight differs from titleMedium, 800 instead of 600; a change to that role's size
    // carries over to the top bar.
    font.setWeight(QFont::ExtraBold);
    return font;
}

// Only the alpha for the theme's own brightness is used. The dark panel is a black wash that
// deepens what lies beneath; the light one lays the surface colour over it.
QColor appPanelColor(const AppThemeData &theme, double darkAlpha, double lightAlpha)
{
    return theme.dark() ? withAlpha(Qt::black, darkAlpha) : withAlpha(theme.scheme.surface, lightAlpha);
}

// Translucent in both themes, so the line's shade follows what it is drawn on.
QColor appBorderColor(const AppThemeData &theme)
{
    return theme.border;
}

// Opaque in both themes, so the page does not show through a dialog; the light one is the adjusted
// scheme surface, 0xFFEEF2E9.
QColor appDialogSurface(const AppThemeData &theme)
{
    return theme.dialogSurface;
}

QColor appLinkColor(const AppThemeData &theme)
{
    return theme.link;
}

} // namespace zelmor
