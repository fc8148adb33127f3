/*
 * Drives ShakeController with played sensor samples, a virtual clock and real preference storage,
 * and counts its callbacks in shakes. A test stores settings, calls start, then plays samples and
 * advances the clock between them, since the rules depend on elapsed time. The tests cover stored
 * defaults and clamping, the derived thresholds, each firing rule, the spacing of hits, and when
 * the sensors are listened to.
 */
#include "core/sensors/shake_controller.h"
#include "core/sensors/shake_keys.h"
#include "core/sensors/shake_settings_bus.h"

#include "played_motion.h"
#include "prefs_fixture.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::PlayedMotion;

constexpr double g = ShakeController::gravity;

// Fields left untouched must keep their current setting: the retuning test changes magG alone and
// relies on simple mode staying on.
ShakeSettings::Fields with(const std::function<void(ShakeSettings::Fields &)> &set)
{
    ShakeSettings::Fields fields;
    set(fields);
    return fields;
}

class ShakeDetector : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        PlayedMotion::install();
    }
    void TearDown() override
    {
        // The controller goes first, while the played sensors, the clock and the preferences it
        // was given still exist.
        detector.reset();
        PlayedMotion::uninstall();
    }

    void storeBool(QLatin1StringView key, bool value) { testing::runUntilDone(prefs.setBoolValue(QString(key), value)); }
    void storeDouble(QLatin1StringView key, double value) { testing::runUntilDone(prefs.setDoubleValue(QString(key), value)); }
    // -1 marks a value that is absent or stored with another type.
    double stored(QLatin1StringView key) { return prefs.getDoubleValue(QString(key), -1); }

    void start()
    {
        // Assigning destroys the previous controller before the new one is initialised. The shakes
        // count carries over, so loops reset it themselves.
        detector = std::make_unique<ShakeController>([this] { ++shakes; }, clock, &prefs);
        detector->init();
        detector->enableDebug();
    }
    void user(double xG, double yG = 0, double zG = 0) { PlayedMotion::play(MotionKind::userAcceleration, xG * g, yG * g, zG * g); }
    void raw(double xG, double yG = 0, double zG = 0) { PlayedMotion::play(MotionKind::rawAcceleration, xG * g, yG * g, zG * g); }
    // Two user samples 10 ms apart: the least the user rules look at.
    void userPair(double xG)
    {
        user(xG);
        clock.advance(10);
        user(xG);
    }

    int shakes = 0;
    std::unique_ptr<ShakeController> detector;
};

TEST_F(ShakeDetector, FreshInstallFirstStartWritesTheBusDefaultsAndStoredThresholdsAreClampedBack)
{
    start();
    // Settings are written asynchronously. Only z is awaited before the others are read, so the
    // test relies on z not being stored ahead of them.
    ASSERT_TRUE(testing::waitUntil([this] { return stored(shake_keys::zThresholdG) >= 0; }));
    // The fallbacks here are the opposite of what is expected, so a key that was never written
    // fails the test.
    EXPECT_TRUE(prefs.getBoolValue(QString(shake_keys::enabled), false));
    EXPECT_FALSE(prefs.getBoolValue(QString(shake_keys::simpleMode), true));
    for (auto key : { shake_keys::magThresholdG, shake_keys::xThresholdG, shake_keys::yThresholdG, shake_keys::zThresholdG })
        EXPECT_DOUBLE_EQ(stored(key), 7.0) << key.data();

    detector.reset();
    // Thresholds are held between 2.5 and 12, so 1.0 rises to 2.5 and 20.0 falls to 12. The text
    // "9.0" is not converted; it gives way to the default 7.
    storeDouble(shake_keys::xThresholdG, 1.0);
    storeDouble(shake_keys::yThresholdG, 20.0);
    testing::runUntilDone(prefs.setStringValue(QString(shake_keys::zThresholdG), QStringLiteral("9.0"))); // wrong type
    start();
    ASSERT_TRUE(testing::waitUntil([this] { return stored(shake_keys::zThresholdG) >= 0; }));
    EXPECT_DOUBLE_EQ(stored(shake_keys::xThresholdG), 2.5);
    EXPECT_DOUBLE_EQ(stored(shake_keys::yThresholdG), 12.0);
    EXPECT_DOUBLE_EQ(stored(shake_keys::zThresholdG), 7.0);
    EXPECT_DOUBLE_EQ(ShakeSettingsBus::current().xG, 2.5);
}

TEST_F(ShakeDetector, ThresholdsRetuneImpactAndJerkFromTheSettings)
{
    storeBool(shake_keys::simpleMode, true);
    start();
    struct Case
    {
        double magG;
        double impact;
        double jerk;
    };
    // Jerk runs in a line from 12 at 2.5 g to 32 at 12 g: for 7 g it is 12 + 4.5 / 9.5 × 20 =
    // 21.4737. Impact equals the magnitude threshold but never drops below 3. The row with 1.0 is
    // first clamped to 2.5.
    for (const Case c : { Case { 7.0, 7.0, 21.4737 }, Case { 2.5, 3.0, 12.0 }, Case { 12.0, 12.0, 32.0 }, Case { 1.0, 3.0, 12.0 } }) {
        ShakeSettingsBus::updateFromFields(prefs, with([&c](ShakeSettings::Fields &f) { f.magG = c.magG; }));
        EXPECT_DOUBLE_EQ(detector->impactThresholdG(), c.impact) << c.magG;
        EXPECT_NEAR(detector->jerkThresholdGPerS(), c.jerk, 1e-3) << c.magG;
    }
    // Advanced mode takes the mean of the three axes.
    ShakeSettingsBus::updateFromFields(prefs, with([](ShakeSettings::Fields &f) {
        f.simpleMode = false;
        f.xG = 4.0;
        f.yG = 5.0;
        f.zG = 6.0;
    }));
    EXPECT_DOUBLE_EQ(detector->impactThresholdG(), 5.0);
}

TEST_F(ShakeDetector, UserRulesFireAtTheirThresholds)
{
    struct Case
    {
        bool simple;
        double thresholdG;
        double xG;
        bool fires;
    };
    // Two equal samples: unfiltered axis peak and RMS are xG; the filtered magnitude reaches
    // 0.85 and 0.9775 of it, so its RMS is 0.916 xG.
    const Case cases[] = {
        { false, 7.0, 4.19, false }, // axis RMS under 0.6 × 7
        { false, 7.0, 4.21, true },
        { true, 7.0, 4.5, false }, // magnitude RMS 4.12 < 4.2, axis 4.5 < 5.25
        { true, 7.0, 4.7, true },
        { true, 2.5, 2.4, false }, // the 2.5 g floor holds
        { true, 2.5, 2.55, true },
    };
    // Preferences outlive a row, so the mode and all four thresholds are stored anew each time. In
    // the last row the axis rule fires: 2.55 passes the floor, while the magnitude RMS is only
    // about 2.34.
    for (const Case &c : cases) {
        storeBool(shake_keys::simpleMode, c.simple);
        for (auto key : { shake_keys::magThresholdG, shake_keys::xThresholdG, shake_keys::yThresholdG, shake_keys::zThresholdG })
            storeDouble(key, c.thresholdG);
        shakes = 0;
        start();
        clock.advance(2000);
        userPair(c.xG);
        EXPECT_EQ(shakes, c.fires ? 1 : 0) << c.simple << " " << c.thresholdG << " " << c.xG;
    }
}

TEST_F(ShakeDetector, FreeFallThenImpactFiresWithin800Ms)
{
    for (const auto &[gapMs, fires] : { std::pair { 800, true }, std::pair { 801, false } }) {
        shakes = 0;
        start();
        raw(0, 0, 0.3);
        clock.advance(gapMs);
        // 7.5 g is over the default impact threshold of 7. The rise of 7.2 g over 800 ms is about
        // 9 g/s, well under the jerk threshold, so only the free-fall rule can fire.
        raw(0, 0, 7.5);
        EXPECT_EQ(shakes, fires ? 1 : 0) << gapMs;
    }
}

TEST_F(ShakeDetector, HitsAreSpacedBy1200MsAndTheFirstFiresAtOnce)
{
    for (const auto &[gapMs, expected] : { std::pair { 1190, 1 }, std::pair { 1200, 2 } }) {
        shakes = 0;
        start();
        userPair(9.0);
        EXPECT_EQ(shakes, 1);
        // A pair fires on its second sample, 10 ms after its first. Taking those 10 ms off here
        // puts the two hits exactly gapMs apart.
        clock.advance(gapMs - 10);
        userPair(9.0);
        EXPECT_EQ(shakes, expected) << gapMs;
    }
}

TEST_F(ShakeDetector, OneUserSampleIsNoUserRuleButSupportsTheJerkRule)
{
    start();
    user(9.0);
    EXPECT_EQ(shakes, 0);
    EXPECT_EQ(detector->windowSize(), 1);
    // The first raw sample is the base for the jerk. The next one stays near 5.1 g, below the 7 g
    // impact threshold, so the hit comes from the jerk rule.
    raw(0, 0, 1.0);
    clock.advance(10);
    // 5 g in 10 ms: 500 g/s, over the 21.47 g/s of the stored 7 g.
    raw(5.0, 0, 1.0);
    EXPECT_EQ(shakes, 1);
}

TEST_F(ShakeDetector, TheSwitchAndTheForegroundDecideWhetherItListens)
{
    start();
    EXPECT_EQ(PlayedMotion::started(MotionKind::userAcceleration), 1);
    EXPECT_EQ(PlayedMotion::started(MotionKind::rawAcceleration), 1);
    // This sample marks the window: it would be gone if the settings change restarted listening.
    user(1.0);
    // A settings change retunes without restarting: the window stays.
    ShakeSettingsBus::updateFromFields(prefs, with([](ShakeSettings::Fields &f) { f.magG = 3.0; }));
    EXPECT_EQ(detector->windowSize(), 1);

    ShakeSettingsBus::updateFromFields(prefs, with([](ShakeSettings::Fields &f) { f.enabled = false; }));
    EXPECT_EQ(PlayedMotion::started(MotionKind::userAcceleration), 0);
    EXPECT_EQ(PlayedMotion::started(MotionKind::rawAcceleration), 0);
    EXPECT_TRUE(testing::waitUntil([this] { return !prefs.getBoolValue(QString(shake_keys::enabled), true); })) << "stored";

    // Listening needs both the switch and the foreground, so enabling while in the background
    // starts nothing.
    detector->lifecycleChanged(false);
    ShakeSettingsBus::updateFromFields(prefs, with([](ShakeSettings::Fields &f) { f.enabled = true; }));
    EXPECT_FALSE(detector->listening());
    userPair(9.0);
    EXPECT_EQ(shakes, 0);

    detector->lifecycleChanged(true);
    EXPECT_TRUE(detector->listening());
    // The window is empty again on return, so old samples cannot combine with new ones.
    EXPECT_EQ(detector->windowSize(), 0);
    // Restarting while already listening must leave one subscription per sensor, not two.
    detector->restart();
    EXPECT_EQ(PlayedMotion::started(MotionKind::userAcceleration), 1);
    userPair(9.0);
    EXPECT_EQ(shakes, 1);

    detector->dispose();
    EXPECT_EQ(PlayedMotion::started(MotionKind::userAcceleration), 0);
}

TEST_F(ShakeDetector, WithoutASensorNothingStartsAndNothingFires)
{
    PlayedMotion::uninstall();
    EXPECT_FALSE(hasAccelerometer());
    start();
    EXPECT_EQ(PlayedMotion::play(MotionKind::userAcceleration, 90, 0, 0), 0);
    EXPECT_EQ(shakes, 0);
    // Presence is asked afresh, so hasAccelerometer follows the sensors as they come and go.
    PlayedMotion::install();
    EXPECT_TRUE(hasAccelerometer());
}

} // namespace
} // namespace zelmor
