/*
 * Builds a colour scheme from one seed by working in CIELAB, where lightness can be set apart from
 * hue and chroma. The seed goes from sRGB through linear light and XYZ to Lab, and only its hue
 * and chroma are kept. Each role then asks a palette for a tone, which is converted back the same
 * way, with chroma lowered if sRGB cannot show it. Linear channels and XYZ use a 0 to 100 scale
 * throughout, so the conversion helpers must be changed in pairs.
 */
#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelmor {
namespace {

// D65 white point.
constexpr double whiteX = 95.047, whiteY = 100.0, whiteZ = 108.883;

// Undoes the sRGB transfer curve, taking 0..255 to 0..100. Near black the curve is a straight
// line: channel 10 is 0.039 and is divided by 12.92, while 11 is 0.043 and takes the power branch.
double linearised(double channel)
{
    const double c = channel / 255.0;
    return (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) * 100.0;
}

double delinearised(double linear)
{
    const double c = linear / 100.0;
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return v * 255.0;
}

// The cube root is too steep near zero, so small ratios use a straight line instead. A ratio of 0
// gives 16/116, which toLab turns into a lightness of exactly 0.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labInvF(double f)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double cube = f * f * f;
    // The branch is chosen on the cube because e is a limit on the ratio, not on f.
    return cube > e ? cube : (116.0 * f - 16.0) / k;
}

struct Lab
{
    double l, a, b;
};

Lab toLab(const QColor &color)
{
    const double r = linearised(color.red()), g = linearised(color.green()), b = linearised(color.blue());
    const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
    const double fx = labF(x / whiteX), fy = labF(y / whiteY), fz = labF(z / whiteZ);
    return { 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz) };
}

// The linear sRGB channels (0..100) of a Lab colour; out-of-gamut values fall outside 0..100.
void toLinearRgb(const Lab &lab, double &r, double &g, double &b)
{
    // Lightness depends on fy alone, so it is recovered first; a and b are offsets from it.
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy, fz = fy - lab.b / 200.0;
    const double x = labInvF(fx) * whiteX, y = labInvF(fy) * whiteY, z = labInvF(fz) * whiteZ;
    r = 3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z;
    g = -0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z;
    b = 0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z;
}

Lab fromLch(double l, double c, double hueDegrees)
{
    const double h = hueDegrees * std::numbers::pi / 180.0;
    return { l, c * std::cos(h), c * std::sin(h) };
}

bool inGamut(const Lab &lab)
{
    double r, g, b;
    toLinearRgb(lab, r, g, b);
    // Absorbs rounding in the matrices, so colours on the gamut's edge still count as inside;
    // toColor clamps the small excess.
    constexpr double eps = 0.01;
    return r >= -eps && r <= 100 + eps && g >= -eps && g <= 100 + eps && b >= -eps && b <= 100 + eps;
}

QColor toColor(const Lab &lab)
{
    double r, g, b;
    toLinearRgb(lab, r, g, b);
    auto channel = [](double linear) { return int(std::lround(std::clamp(delinearised(std::clamp(linear, 0.0, 100.0)), 0.0, 255.0))); };
    return QColor(channel(r), channel(g), channel(b));
}

} // namespace

TonalPalette::TonalPalette(double hue, double chroma)
    : _hue(hue)
    , _chroma(chroma)
{ }

TonalPalette TonalPalette::fromColor(const QColor &color)
{
    const Lab lab = toLab(color);
    double hue = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
    // atan2 gives -180 to 180 degrees, so -30 becomes 330.
    if (hue < 0)
        hue += 360.0;
    return TonalPalette(hue, std::hypot(lab.a, lab.b));
}

QColor TonalPalette::tone(double tone) const
{
    // Black and white are returned directly, as no chroma above zero fits at either end.
    if (tone <= 0)
        return QColor(0, 0, 0);
    if (tone >= 100)
        return QColor(255, 255, 255);
    if (inGamut(fromLch(tone, _chroma, _hue)))
        return toColor(fromLch(tone, _chroma, _hue));
    // Keep hue and tone, give up colourfulness until the colour fits.
    double low = 0.0, high = _chroma;
    // Bisection: low holds a chroma that fits, starting from grey, and high one that does not.
    // From 48 the first try is 24, and 30 halvings leave a gap far below one channel step.
    for (int i = 0; i < 30; ++i) {
        const double mid = (low + high) / 2.0;
        (inGamut(fromLch(tone, mid, _hue)) ? low : high) = mid;
    }
    // Uses low, not high, because low is the side known to fit.
    return toColor(fromLch(tone, low, _hue));
}

ColorScheme ColorScheme::fromSeed(const QColor &seed, bool dark)
{
    // The seed's own tone is dropped. A seed of chroma 30 gets a primary of 48, while one of 60
    // keeps 60.
    const TonalPalette source = TonalPalette::fromColor(seed);
    // Tonal-spot roles: a colourful primary, muted secondary, a tertiary turned 60 degrees, and
    // nearly grey neutrals that still lean to the seed's hue.
    const TonalPalette a1(source.hue(), std::max(48.0, source.chroma()));
    const TonalPalette a2(source.hue(), 16.0);
    // Wraps past the full circle: hue 330 turns to 390 and then 30.
    const TonalPalette a3(std::fmod(source.hue() + 60.0, 360.0), 24.0);
    const TonalPalette n1(source.hue(), 4.0);
    const TonalPalette n2(source.hue(), 8.0);

    ColorScheme s;
    s.dark = dark;
    // A fill and the content on it are kept at least 60 tones apart for legibility: primary 80
    // with 20 in dark, 40 with 100 in light.
    s.primary = a1.tone(dark ? 80 : 40);
    s.onPrimary = a1.tone(dark ? 20 : 100);
    s.primaryContainer = a1.tone(dark ? 30 : 90);
    s.onPrimaryContainer = a1.tone(dark ? 90 : 10);
    // Takes the primary tone of the opposite brightness, to suit the inverse surface.
    s.inversePrimary = a1.tone(dark ? 40 : 80);
    s.secondary = a2.tone(dark ? 80 : 40);
    s.onSecondary = a2.tone(dark ? 20 : 100);
    s.secondaryContainer = a2.tone(dark ? 30 : 90);
    s.onSecondaryContainer = a2.tone(dark ? 90 : 10);
    s.tertiary = a3.tone(dark ? 80 : 40);
    s.onTertiary = a3.tone(dark ? 20 : 100);
    // The error roles do not follow the seed.
    s.error = dark ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A);
    s.onError = dark ? QColor(0x69, 0x00, 0x05) : QColor(0xFF, 0xFF, 0xFF);
    s.errorContainer = dark ? QColor(0x93, 0x00, 0x0A) : QColor(0xFF, 0xDA, 0xD6);
    s.onErrorContainer = dark ? QColor(0xFF, 0xDA, 0xD6) : QColor(0x41, 0x00, 0x02);
    s.surface = n1.tone(dark ? 6 : 98);
    s.onSurface = n1.tone(dark ? 90 : 10);
    s.onSurfaceVariant = n2.tone(dark ? 80 : 30);
    s.surfaceContainerHighest = n1.tone(dark ? 22 : 90);
    s.outline = n2.tone(dark ? 60 : 50);
    s.outlineVariant = n2.tone(dark ? 30 : 80);
    s.inverseSurface = n1.tone(dark ? 90 : 20);
    s.onInverseSurface = n1.tone(dark ? 20 : 95);
    s.shadow = QColor(0, 0, 0);
    return s;
}

} // namespace zelmor
