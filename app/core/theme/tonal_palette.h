#pragma once

#include <QColor>

namespace zelmor {

// Colours of one hue and colourfulness at any tone (0 black .. 100 white), where tone is the
// CIELAB lightness L*. Chroma is reduced where the sRGB gamut cannot hold it at that tone.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma);
    static TonalPalette fromColor(const QColor &color);

    [[nodiscard]] QColor tone(double tone) const;
    [[nodiscard]] double hue() const { return _hue; }
    [[nodiscard]] double chroma() const { return _chroma; }

private:
    double _hue;
    double _chroma;
};

// The colour roles of one brightness, derived from one seed colour.
struct ColorScheme
{
    bool dark = true;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface;
    QColor shadow;

    static ColorScheme fromSeed(const QColor &seed, bool dark);
};

} // namespace zelmor
