/*
 * Tests the path of a hardware key from its capture to the SOS callback, and the record of hotkey
 * settings for the phone. HardwareKeys keeps its listeners and a capture switch in static state:
 * with the switch off, added listeners are dropped and presses go nowhere. SosHotkey reads its key
 * from preferences, attaches a listener when configured, and calls its callbacks on a matching
 * press, subject to a cool-down. Tests that turn capture on must turn it off again, or the desktop
 * case would start from the wrong state.
 */
#include "core/services/hardware_keys.h"
#include "core/services/hotkey_keys.h"
#include "core/services/hotkeys_on_the_phone.h"
#include "core/services/sos_hotkey.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// A repeat count above 0 marks a key that is being held down, and a scan code of 0 means that none
// is known.
HwKeyEvent press(qint64 keyCode, qint64 scanCode = 0, qint64 repeat = 0)
{
    HwKeyEvent event;
    event.keyCode = keyCode;
    event.scanCode = scanCode;
    event.isDown = true;
    event.repeatCount = repeat;
    return event;
}

// Stands in for a platform that captures keys, so the SOS listener receives presses.
class SosHotkeyTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // Must come before any configure call, because a listener added while capture is off is
        // not kept.
        HardwareKeys::setCaptureAvailable(true);
        hotkey.addSosCallback([this] { ++fired; });
    }
    void TearDown() override { HardwareKeys::setCaptureAvailable(false); }

    // Stores the key first and then configures with no arguments, so the values take the same way
    // as saved settings.
    void configureSos(qint64 code, qint64 scan)
    {
        runUntilDone(prefs.setBoolValue(HotkeyKeys::sos.enabled, true));
        runUntilDone(prefs.setIntValue(HotkeyKeys::sos.code, code));
        runUntilDone(prefs.setIntValue(HotkeyKeys::sos.scan, scan));
        runUntilDone(hotkey.configure());
    }

    SosHotkey hotkey { prefs, &clock };
    int fired = 0;
};

} // namespace

TEST(HardwareKeys, LabelsAndAssignableKeys)
{
    const struct
    {
        qint64 key, scan;
        const char *label;
    } labels[] = {
        { 24, 0, "Volume Up" },
        { 79, 0, "Headset Hook" },
        { 85, 0, "Play/Pause" },
        { 226, 0, "Headset Mic Toggle" },
        { 79, 33, "Headset Hook" },
        { 26, 0, "Key 26" },
        { 300, 57, "Key 300 (scan 57)" },
        { 0, 0, "Key 0" },
    };
    for (const auto &c : labels)
        EXPECT_EQ(HardwareKeys::labelFor(c.key, c.scan), QString::fromLatin1(c.label)) << c.key << "/" << c.scan;

    // Having a name and being assignable are separate matters: 300 has no name of its own, yet it
    // may be assigned.
    for (qint64 reserved : { 3, 4, 26, 82, 187, 223, 224 })
        EXPECT_FALSE(HardwareKeys::isAssignable(reserved)) << reserved;
    for (qint64 free : { 24, 25, 79, 85, 225, 300 })
        EXPECT_TRUE(HardwareKeys::isAssignable(free)) << free;
}

TEST(HardwareKeys, ADesktopKeepsNoListenerAndDeliversNothing)
{
    // The switch is shared by the whole process, so this makes sure that no earlier test left it
    // on.
    ASSERT_FALSE(HardwareKeys::captureAvailable());
    int heard = 0;
    HardwareKeys::addListener(HardwareKeys::makeListener([&heard](const HwKeyEvent &) { ++heard; }));
    HardwareKeys::addCaptureListener(HardwareKeys::makeCaptureListener([&heard](const HwKeyEvent &) { return ++heard > 0; }));
    EXPECT_EQ(HardwareKeys::listenerCount(), 0);
    EXPECT_EQ(HardwareKeys::captureListenerCount(), 0);
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(heard, 0);
}

TEST(HardwareKeys, ACaptureListenerThatUsesAPressUpKeepsItFromTheOthers)
{
    HardwareKeys::setCaptureAvailable(true);
    QStringList heard;
    // The return value decides who else hears the press: 79 returns true and stops here, while 24
    // returns false and goes on to the plain listener, after this one.
    auto capture = HardwareKeys::makeCaptureListener([&heard](const HwKeyEvent &e) {
        heard << QStringLiteral("capture %1").arg(e.keyCode);
        return e.keyCode == 79;
    });
    auto plain = HardwareKeys::makeListener([&heard](const HwKeyEvent &e) { heard << QStringLiteral("plain %1").arg(e.keyCode); });
    HardwareKeys::addCaptureListener(capture);
    HardwareKeys::addListener(plain);
    HardwareKeys::deliver(press(79));
    HardwareKeys::deliver(press(24));
    HardwareKeys::removeCaptureListener(capture);
    HardwareKeys::removeListener(plain);
    // Removing a listener that is already gone must do no harm.
    HardwareKeys::removeListener(plain);
    HardwareKeys::deliver(press(25));
    EXPECT_EQ(heard, (QStringList { "capture 79", "capture 24", "plain 24" }));
    HardwareKeys::setCaptureAvailable(false);
}

TEST_F(SosHotkeyTest, OnePressFiresAndTheCoolDownHoldsTwoSeconds)
{
    configureSos(24, 0);
    ASSERT_TRUE(hotkey.attached());
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(fired, 1);
    HardwareKeys::deliver(press(24, 0, 1));
    HardwareKeys::deliver(press(24, 0, 2));
    HwKeyEvent release = press(24);
    release.isDown = false;
    release.isUp = true;
    HardwareKeys::deliver(release);
    EXPECT_EQ(fired, 1) << "held keys and releases count for nothing";
    // The first press was at 0 ms. At 1500 ms the cool-down still holds, and at exactly 2000 ms a
    // press fires again, so the ignored press did not restart the wait.
    clock.advance(1'500);
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(fired, 1);
    clock.advance(500);
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(fired, 2);

    // The cool-down outlives a re-configuration.
    runUntilDone(hotkey.configure());
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(fired, 2);
}

TEST_F(SosHotkeyTest, TheKeyCodeMustMatchAndAScanCodeOnlyNarrowsIt)
{
    const struct
    {
        qint64 sosCode, sosScan, key, scan;
        bool fires;
    } cases[] = {
        // Another key that only shares the scan code used to fire SOS.
        { 24, 115, 25, 115, false },
        { 24, 115, 24, 115, true },
        { 24, 115, 24, 0, true },
        { 24, 115, 24, 114, false },
        { 24, 0, 24, 57, true },
        { 24, 0, 25, 0, false },
        { 24, 0, 25, 57, false },
    };
    // Scan codes are compared only when both sides have one: 115 against 114 fails, but 115
    // against 0 passes, and so does a setting of 0 against 57. An equal scan code never makes up
    // for a different key code.
    for (const auto &c : cases) {
        EXPECT_EQ(SosHotkey::matches(press(c.key, c.scan), c.sosCode, c.sosScan), c.fires)
            << c.sosCode << "/" << c.sosScan << " pressed " << c.key << "/" << c.scan;
    }

    configureSos(24, 115);
    HardwareKeys::deliver(press(25, 115));
    EXPECT_EQ(fired, 0);
    HardwareKeys::deliver(press(24, 115));
    EXPECT_EQ(fired, 1);
}

TEST_F(SosHotkeyTest, ConfigureReadsWhatIsNotGivenAndAttachesOnlyWithACode)
{
    configureSos(24, 115);
    EXPECT_EQ(hotkey.code(), 24);
    EXPECT_EQ(hotkey.scanCode(), 115);
    EXPECT_EQ(HardwareKeys::listenerCount(), 1);

    // The settings cleared the code: still enabled, but nothing attaches.
    runUntilDone(prefs.removeKey(HotkeyKeys::sos.code));
    // The missing code is looked up in the preferences and not found there, so the listener
    // attached before must go. The enabled flag is read from storage too and is still true, which
    // shows that being enabled does not mean being attached.
    runUntilDone(hotkey.configure(std::nullopt, std::nullopt, 0));
    EXPECT_TRUE(hotkey.enabled());
    EXPECT_EQ(hotkey.code(), std::nullopt);
    EXPECT_FALSE(hotkey.attached());
    EXPECT_EQ(HardwareKeys::listenerCount(), 0);
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(fired, 0);

    // Given values win over the stored ones; switching off detaches.
    runUntilDone(hotkey.configure(79, true, 0));
    EXPECT_EQ(HardwareKeys::listenerCount(), 1);
    // The stored flag still says enabled, so it is the given false that detaches the listener.
    runUntilDone(hotkey.configure(std::nullopt, false));
    EXPECT_FALSE(hotkey.attached());
    EXPECT_EQ(HardwareKeys::listenerCount(), 0);
}

TEST_F(SosHotkeyTest, AFailingCallbackDoesNotKeepSosFromTheNextOne)
{
    SosHotkey other { prefs, &clock };
    int after = 0;
    // Added first so that it throws before the counting callback gets its turn. The exception must
    // also stay inside the delivery, or it would end this test.
    other.addSosCallback([] { throw std::runtime_error("broken"); });
    other.addSosCallback([&after] { ++after; });
    runUntilDone(other.configure(24, true, 0));
    HardwareKeys::deliver(press(24));
    EXPECT_EQ(after, 1);
}

using HotkeysOnThePhoneTest = zelmor::testing::PrefsFixture;

TEST_F(HotkeysOnThePhoneTest, TheRecordHasSixteenEntriesInOrderWithDefaults)
{
    const OrderedJson empty = HotkeysOnThePhone::record(prefs);
    QStringList keys;
    for (const auto &[key, value] : empty)
        keys << key;
    EXPECT_EQ(keys,
        (QStringList { "pttHotkeyEnabled", "pttHotkeyCode", "pttHotkeyScan", "pttHotkeyTransport", "pttHotkeyDescriptor",
            "pttHotkeyDeviceFingerprint", "pttHotkeyButtonFingerprint", "pttHotkeyCanonicalButtonFingerprint", "sosHotkeyEnabled",
            "sosHotkeyCode", "sosHotkeyScan", "sosHotkeyTransport", "sosHotkeyDescriptor", "sosHotkeyDeviceFingerprint",
            "sosHotkeyButtonFingerprint", "sosHotkeyCanonicalButtonFingerprint" }));
    // Both key families use the same eight places, PTT from 0 and SOS from 8: enabled, code, scan,
    // then five texts. A code of -1 stands for none stored.
    for (int family : { 0, 8 }) {
        EXPECT_EQ(empty[family].second, QVariant(false));
        EXPECT_EQ(empty[family + 1].second.toLongLong(), -1);
        EXPECT_EQ(empty[family + 2].second.toLongLong(), 0);
        for (int text = 3; text < 8; ++text)
            EXPECT_EQ(empty[family + text].second, QVariant(QString()));
    }

    runUntilDone(prefs.setBoolValue(HotkeyKeys::sos.enabled, true));
    runUntilDone(prefs.setIntValue(HotkeyKeys::sos.code, 79));
    runUntilDone(prefs.setStringValue(HotkeyKeys::ptt.deviceDescriptor, QStringLiteral("usb:desk")));
    const OrderedJson set = HotkeysOnThePhone::record(prefs);
    // Place 4 is the PTT descriptor (0 + 4), and 8 and 9 are the SOS enabled flag and code (8 + 0
    // and 8 + 1).
    EXPECT_EQ(set[4].second.toString(), QStringLiteral("usb:desk"));
    EXPECT_EQ(set[8].second, QVariant(true));
    EXPECT_EQ(set[9].second.toLongLong(), 79);
    EXPECT_FALSE(runUntilDone(HotkeysOnThePhone::remember(prefs))) << "a desktop has no platform hotkeys to hand them to";
}
