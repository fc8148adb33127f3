#include "core/theme/app_theme.h"

#include <QFont>
#include <QGuiApplication>

namespace zelmor {
namespace {

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

AppThemeData buildTheme(bool dark)
{
    AppThemeData t;
    t.scheme = ColorScheme::fromSeed(argb(appSeedColor), dark);
    if (!dark) {
        t.scheme.surface = argb(0xFFEEF2E9);
        t.scheme.surfaceContainerHighest = argb(0xFFDFE7DA);
    }
    const ColorScheme &s = t.scheme;
    t.pageBackground = argb(dark ? 0xFF050907 : 0xFFE7EDE1);
    t.topBar = dark ? withAlpha(argb(0xFF0D1711), 0.94) : withAlpha(argb(0xFFE9EFE3), 0.96);
    t.card = withAlpha(s.surfaceContainerHighest, dark ? 0.38 : 0.72);
    t.inputFill = dark ? withAlpha(Qt::black, 0.18) : withAlpha(argb(0xFFF3F6EF), 0.9);
    t.snackBar = dark ? argb(0xFF102015) : s.inverseSurface;
    t.snackBarText = s.onInverseSurface;
    t.tooltip = dark ? withAlpha(argb(0xFF0E1A14), 0.96) : withAlpha(argb(0xFFF9FFF8), 0.98);
    t.tooltipBorder = withAlpha(argb(0xFF6FE07F), dark ? 0.32 : 0.45);
    t.tooltipShadow = withAlpha(Qt::black, dark ? 0.35 : 0.12);
    t.tooltipText = dark ? QColor(Qt::white) : argb(0xFF18251B);
    t.dialogSurface = dark ? argb(0xFF10211A) : s.surface;
    t.link = argb(dark ? 0xFF64B7FF : 0xFF0B63CE);
    t.border = dark ? withAlpha(Qt::white, 0.08) : withAlpha(s.outlineVariant, 0.75);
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

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void installAppFonts()
{
    static const QStringList fallbacks = {QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic"),
                                          QStringLiteral("Noto Color Emoji")};
    for (const char *family : {"Roboto", "DejaVu Sans", "Sans Serif"})
        QFont::insertSubstitutions(QString::fromLatin1(family), fallbacks);
    QFont font = QGuiApplication::font();
    font.setFamily(QStringLiteral("Roboto"));
    QGuiApplication::setFont(font);
}

const AppThemeData &lightTheme()
{
    static const AppThemeData theme = buildTheme(false);
    return theme;
}

const AppThemeData &darkTheme()
{
    static const AppThemeData theme = buildTheme(true);
    return theme;
}

QColor appPanelColor(const AppThemeData &theme, double darkAlpha, double lightAlpha)
{
    return theme.dark() ? withAlpha(Qt::black, darkAlpha) : withAlpha(theme.scheme.surface, lightAlpha);
}

QColor appBorderColor(const AppThemeData &theme)
{
    return theme.border;
}

QColor appDialogSurface(const AppThemeData &theme)
{
    return theme.dialogSurface;
}

QColor appLinkColor(const AppThemeData &theme)
{
    return theme.link;
}

} // namespace zelmor
