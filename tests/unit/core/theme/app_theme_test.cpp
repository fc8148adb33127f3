/*
 * Checks how the theme mode is stored and announced, and that text in both themes can be read. The
 * controller tests keep the mode in a real preference file and build new controllers to stand for
 * a restart. The colour tests compare helpers with fixed values, then work out contrast on their
 * own: over() flattens a pair's layers into one backdrop, luminance() weighs colours, and
 * contrast() makes a ratio of them.
 */
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "coro_test.h"

#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

class ThemeControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")));
        runUntilDone(prefs->init());
        // Connected before a test does anything, so notified counts each change from the start.
        // The controller is also the context object, which ends the connection with it.
        QObject::connect(&controller, &AppThemeController::changed, &controller, [this] { ++notified; });
    }

    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    // Not initialised by the fixture, so tests meet it in its starting mode, dark.
    AppThemeController controller { nullptr };
    int notified = 0;
};

} // namespace

TEST_F(ThemeControllerTest, onlyAStoredLightReadsAsLight)
{
    EXPECT_EQ(controller.themeMode(), AppThemeController::ThemeMode::dark);
    struct Case
    {
        std::optional<QString> stored;
        AppThemeController::ThemeMode expected;
    };
    // What is not recognised falls back to dark: "system" does, and so does "Light " with its
    // capital and trailing space.
    const Case cases[] = {
        { std::nullopt, AppThemeController::ThemeMode::dark },
        { QStringLiteral("light"), AppThemeController::ThemeMode::light },
        { QStringLiteral("dark"), AppThemeController::ThemeMode::dark },
        { QStringLiteral("system"), AppThemeController::ThemeMode::dark },
        { QStringLiteral("Light "), AppThemeController::ThemeMode::dark },
    };
    // The cases share one prefs object, so each sets or removes the key itself and does not depend
    // on its place in the list.
    for (const Case &c : cases) {
        if (c.stored)
            runUntilDone(prefs->setStringValue(QString::fromLatin1(AppThemeController::preferenceKey), *c.stored));
        else
            runUntilDone(prefs->removeKey(QString::fromLatin1(AppThemeController::preferenceKey)));
        // A new controller each time, so a mode read in an earlier case cannot carry over.
        AppThemeController fresh(nullptr);
        runUntilDone(fresh.init(*prefs));
        EXPECT_EQ(fresh.themeMode(), c.expected) << c.stored.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST_F(ThemeControllerTest, settingAModeStoresItThenNotifiesAndTheSameModeDoesNothing)
{
    // Dark is already the mode, so nothing is stored and the key stays absent rather than turning
    // into an explicit "dark".
    runUntilDone(controller.setThemeMode(AppThemeController::ThemeMode::dark, *prefs));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(prefs->containsKey(QString::fromLatin1(AppThemeController::preferenceKey)));

    runUntilDone(controller.setThemeMode(AppThemeController::ThemeMode::light, *prefs));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs->getStringValue(QString::fromLatin1(AppThemeController::preferenceKey)), QStringLiteral("light"));
    EXPECT_FALSE(controller.usesDark());

    // A restart reads the stored choice back.
    AppThemeController restarted(nullptr);
    runUntilDone(restarted.init(*prefs));
    EXPECT_EQ(restarted.themeMode(), AppThemeController::ThemeMode::light);

    // Going back to dark writes "dark" and does not remove the key, although an absent key would
    // read the same.
    runUntilDone(controller.setThemeMode(AppThemeController::ThemeMode::dark, *prefs));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(prefs->getStringValue(QString::fromLatin1(AppThemeController::preferenceKey)), QStringLiteral("dark"));
}

TEST(AppTheme, helpersAndSeedSchemeFollowTheBrightness)
{
    const AppThemeData &dark = darkTheme();
    const AppThemeData &light = lightTheme();
    EXPECT_EQ(appPanelColor(dark), withAlpha(Qt::black, 0.24));
    EXPECT_EQ(appPanelColor(light), withAlpha(QColor(0xEE, 0xF2, 0xE9), 0.78));
    // On a light theme the second opacity counts: 0.72 replaces the usual 0.78, and 0.24 has no
    // effect.
    EXPECT_EQ(appPanelColor(light, 0.24, 0.72), withAlpha(QColor(0xEE, 0xF2, 0xE9), 0.72));
    EXPECT_EQ(appBorderColor(dark), withAlpha(Qt::white, 0.08));
    EXPECT_EQ(appBorderColor(light), withAlpha(light.scheme.outlineVariant, 0.75));
    EXPECT_EQ(appDialogSurface(dark), QColor(0x10, 0x21, 0x1A));
    EXPECT_EQ(appDialogSurface(light), light.scheme.surface);
    EXPECT_EQ(appLinkColor(dark), QColor(0x64, 0xB7, 0xFF));
    EXPECT_EQ(appLinkColor(light), QColor(0x0B, 0x63, 0xCE));
    EXPECT_EQ(light.scheme.surfaceContainerHighest, QColor(0xDF, 0xE7, 0xDA));

    // The seed scheme: green primaries, a dark primary light enough to read on a dark surface,
    // and on-colours that contrast with what they sit on.
    for (const AppThemeData *theme : { &dark, &light }) {
        const ColorScheme &s = theme->scheme;
        EXPECT_GT(s.primary.green(), s.primary.red());
        EXPECT_GT(s.primary.green(), s.primary.blue());
        // QColor's lightness runs from 0 to 255, so the text must differ from its ground by well
        // over a third of the scale here and by more than half on the surface.
        EXPECT_GT(std::abs(s.primary.lightness() - s.onPrimary.lightness()), 100);
        EXPECT_GT(std::abs(s.surface.lightness() - s.onSurface.lightness()), 150);
    }
    EXPECT_GT(dark.scheme.primary.lightness(), light.scheme.primary.lightness());
    EXPECT_LT(dark.scheme.surface.lightness(), 40);
    // Tone 0 and 100 are black and white whatever the hue.
    const TonalPalette palette = TonalPalette::fromColor(QColor::fromRgba(appSeedColor));
    EXPECT_EQ(palette.tone(0), QColor(Qt::black));
    EXPECT_EQ(palette.tone(100), QColor(Qt::white));
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so white gives 1 and black 0. Alpha is ignored, so colours have to be
// flattened with over() first.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Blends by the top colour's alpha and returns an opaque colour. The bottom's own alpha is
// ignored, so it has to be opaque already. Black at 0.24 over white gives 0.76 in each channel.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double contrast(const ThemeTextPair &pair)
{
    // Layers run from the bottom up, and the lowest is taken as opaque. With an empty list
    // value(0) gives a default QColor, which counts as black.
    QColor backdrop = pair.layers.value(0);
    for (qsizetype i = 1; i < pair.layers.size(); ++i)
        backdrop = over(pair.layers[i], backdrop);
    // The text may be translucent too, so it is blended onto the backdrop before it is weighed.
    const double a = luminance(over(pair.text, backdrop)), b = luminance(backdrop);
    // Dividing the lighter by the darker makes the order of a and b irrelevant, and the 0.05 keeps
    // black from dividing by zero: black on white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

TEST(AppTheme, everyTextPairIsReadableInBothThemes)
{
    // The ratio itself: black on white is 21:1, and the old dark filled button (white on the
    // light green primary) fell short.
    EXPECT_NEAR(contrast({ QStringLiteral("black"), Qt::black, { Qt::white } }), 21.0, 0.01);
    EXPECT_LT(contrast({ QStringLiteral("old button"), Qt::white, { darkTheme().scheme.primary } }), 4.5);

    for (const AppThemeData *theme : { &lightTheme(), &darkTheme() }) {
        const QList<ThemeTextPair> pairs = appTextPairs(*theme);
        // Without this, an empty or much shortened list would pass with little or nothing checked.
        EXPECT_GT(pairs.size(), 30);
        for (const ThemeTextPair &pair : pairs) {
            const double ratio = contrast(pair);
            // The link colours are fixed by the design; over a card at the very centre of the
            // page background they come to about 4.0 (dark) and 4.46 (light). Guard that floor.
            const bool fixedLink = pair.name == QLatin1String("link on a card on background stop 0");
            // Large text needs 3.0 and other text 4.5, the WCAG AA limits. The link exception goes
            // by the pair's name, so renaming that pair puts it back under 4.5, which it does not
            // reach.
            EXPECT_GE(ratio,
                fixedLink        ? 4.0
                    : pair.large ? 3.0
                                 : 4.5)
                << (theme->dark() ? "dark: " : "light: ") << pair.name.toStdString() << " " << pair.text.name().toStdString();
        }
    }
}
