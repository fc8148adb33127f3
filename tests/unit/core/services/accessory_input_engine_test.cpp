/*
 * Pins how a raw key event becomes a normalised input event and then a button mapping that can be
 * stored. The transport and protocol texts are resolved first, a device fingerprint is built from
 * the best identity available, and the button fingerprints are built on top of these. Confidence,
 * capabilities, event id and JSON are derived from the same fields, with values given by the
 * platform taking precedence where the tests supply them. Expected fingerprints are written out in
 * full, because a change in their layout would stop new presses from matching mappings already
 * stored. Tests that depend on the time run under a fixed clock.
 */
#include "core/services/accessory_input_engine.h"
#include "core/services/accessory_models.h"
#include "core/time/clock.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

using Transport = AccessoryInputTransport;
using Protocol = AccessoryInputProtocol;

// A complete press from which tests change one field at a time. The scan code is left unset and
// therefore appears as 0 in the fingerprints.
HwKeyEvent headsetHook()
{
    HwKeyEvent e;
    e.keyCode = 79;
    e.androidSource = 257;
    e.isDown = true;
    e.transport = QStringLiteral("media_session");
    e.protocol = QStringLiteral("hfp");
    e.captureSource = QStringLiteral("receiver");
    e.stableDeviceDescriptor = QStringLiteral("abc");
    return e;
}

class AccessoryInputEngine : public ::testing::Test
{
protected:
    // The 250 ms are there so that a timestamp that loses its milliseconds fails the comparison.
    VirtualClock clock { QDateTime(QDate(2026, 3, 7), QTime(9, 30, 0, 250), Qt::UTC) };
    // fromHardwareKey() takes no clock argument, so the fixed clock has to be installed around it.
    // This guard is declared after the clock and is destroyed first, so the clock outlives its
    // use.
    ScopedClock scoped { clock };
};

} // namespace

// Surrounding blanks are ignored but letter case is not: MEDIA_SESSION ends up as unknown. The
// text media_button is a second spelling of the media session transport, so two different inputs
// can give the same value.
TEST(AccessoryInputNames, TransportsMatchExactlyAfterTrimming)
{
    const struct
    {
        std::optional<QString> text;
        Transport expected;
    } cases[] = {
        { QStringLiteral("android_keyevent"), Transport::androidKeyEvent },
        { QStringLiteral("accessibility_keyevent"), Transport::accessibility },
        { QStringLiteral("  media_button  "), Transport::mediaSession },
        { QStringLiteral("media_button_receiver"), Transport::mediaButtonReceiver },
        { QStringLiteral("volume_fallback"), Transport::volumeFallback },
        { QStringLiteral("MEDIA_SESSION"), Transport::unknown },
        { QStringLiteral("unknown"), Transport::unknown },
        { std::nullopt, Transport::unknown },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccessoryInputTransportX::fromNative(c.text), c.expected) << c.text.value_or("<none>").toStdString();
    EXPECT_EQ(AccessoryInputTransportX::persistenceName(Transport::accessibility), QStringLiteral("accessibility_keyevent"));
    EXPECT_EQ(AccessoryInputTransportX::persistenceName(Transport::bluetoothLe), QStringLiteral("bluetooth_le"));
}

// A missing or blank protocol is derived from the transport, and for the media button receiver
// also from the key: 79 gives hfp and 85 gives avrcp. A text that is present but not recognised,
// such as HFP in capitals, gives unknown and does not fall back to the transport.
TEST(AccessoryInputNames, AProtocolNameWinsElseTheTransportDecides)
{
    const struct
    {
        std::optional<QString> text;
        qint64 key;
        Transport transport;
        Protocol expected;
    } cases[] = {
        { QStringLiteral(""), 79, Transport::mediaButtonReceiver, Protocol::hfp },
        { std::nullopt, 85, Transport::mediaButtonReceiver, Protocol::avrcp },
        { QStringLiteral("  "), 79, Transport::mediaSession, Protocol::hfp },
        { std::nullopt, 24, Transport::volumeFallback, Protocol::volumeState },
        { std::nullopt, 24, Transport::accessibility, Protocol::keyEvent },
        { std::nullopt, 24, Transport::androidKeyEvent, Protocol::keyEvent },
        { std::nullopt, 24, Transport::usb, Protocol::unknown },
        { QStringLiteral("HFP"), 79, Transport::mediaSession, Protocol::unknown },
        { QStringLiteral(" usb_hid "), 0, Transport::unknown, Protocol::usbHid },
        { QStringLiteral("ble_gatt_indication"), 0, Transport::bluetoothLe, Protocol::bleGattIndication },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AccessoryInputProtocolX::fromNative(c.text, c.key, c.transport), c.expected)
            << c.text.value_or("<none>").toStdString() << " " << c.key;
    }
}

TEST_F(AccessoryInputEngine, DeviceFingerprints)
{
    HwKeyEvent descriptor;
    descriptor.stableDeviceDescriptor = QStringLiteral("abc");
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(descriptor), QStringLiteral("device:abc"));

    HwKeyEvent platform = descriptor;
    // Even a fingerprint supplied by the platform is put in lower case, so Device:ABC and the
    // descriptor abc end in the same text.
    platform.deviceStableFingerprint = QStringLiteral("Device:ABC");
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(platform), QStringLiteral("device:abc"));

    HwKeyEvent spaced;
    spaced.stableDeviceDescriptor = QStringLiteral("  ");
    // Runs of blanks shrink to one and letters become lower case, so small differences in spelling
    // don't make a second device.
    spaced.bluetoothIdentity = QStringLiteral("ABC  1");
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(spaced), QStringLiteral("device:abc 1")) << "a blank descriptor is skipped";

    // Without an identity text, the device is described by vendor, product, name and source, in
    // that order.
    HwKeyEvent input;
    input.vendorId = 1133;
    input.productId = 2617;
    input.deviceName = QStringLiteral("Desk Set");
    input.androidSource = 257;
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(input), QStringLiteral("input:1133|2617|desk set|257"));

    HwKeyEvent usb = input;
    // A USB field switches to the usb form. The text 0A3B replaces the numeric product 2617, while
    // the vendor, which has no USB value of its own, is still taken from the input vendor 1133.
    usb.usbProductId = QStringLiteral("0A3B");
    usb.usbInterfaceId = 2;
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(usb), QStringLiteral("usb:1133|0a3b|2|desk set"));

    // With nothing to tell devices apart, the result is the transport followed by unknown, so
    // different devices on that transport share one fingerprint.
    HwKeyEvent nothing;
    nothing.transport = QStringLiteral("media_session");
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(nothing), QStringLiteral("media_session:unknown"));
    // A name and a Bluetooth profile are still used when there is no stronger identity; the
    // leading unknown is the transport, which isn't set here.
    HwKeyEvent named;
    named.deviceName = QStringLiteral("  Car   Kit ");
    named.bluetoothProfile = QStringLiteral("HFP");
    EXPECT_EQ(DeviceFingerprintStrategy::fromHardwareKey(named), QStringLiteral("unknown:car kit|hfp"));
}

TEST_F(AccessoryInputEngine, ButtonFingerprintsFollowTheProtocolFamily)
{
    AccessoryInputEvent e = AccessoryInputEvent::fromHardwareKey(headsetHook());
    // The full fingerprint has the capture source, receiver, between the protocol and the key
    // code. The canonical one leaves it out and is otherwise the same.
    EXPECT_EQ(e.buttonStableFingerprint, QStringLiteral("button:device:abc|media_session|hfp|receiver|79|0|257"));
    EXPECT_EQ(e.canonicalButtonFingerprint(), QStringLiteral("button:device:abc|media_session|hfp|79|0|257"));

    // Another capture path sees the same button: the canonical fingerprint agrees.
    HwKeyEvent viaAccessibility = headsetHook();
    viaAccessibility.captureSource = QStringLiteral("accessibility");
    const auto other = AccessoryInputEvent::fromHardwareKey(viaAccessibility);
    EXPECT_NE(other.buttonStableFingerprint, e.buttonStableFingerprint);
    EXPECT_EQ(other.canonicalButtonFingerprint(), e.canonicalButtonFingerprint());

    // A platform fingerprint is used unchanged, yet the canonical one is still computed.
    HwKeyEvent given = headsetHook();
    // The platform's text keeps its capitals and its blank, unlike a device fingerprint, which is
    // normalised.
    given.buttonStableFingerprint = QStringLiteral("Platform Button");
    const auto fromPlatform = AccessoryInputEvent::fromHardwareKey(given);
    EXPECT_EQ(fromPlatform.buttonStableFingerprint, QStringLiteral("Platform Button"));
    EXPECT_EQ(fromPlatform.canonicalButtonFingerprint(), e.canonicalButtonFingerprint());

    HwKeyEvent ble;
    ble.protocol = QStringLiteral("ble_gatt_notification");
    ble.transport = QStringLiteral("bluetooth_le");
    ble.bluetoothIdentity = QStringLiteral("AA:BB");
    ble.bleServiceUuid = QStringLiteral("FFE0");
    ble.bleCharacteristicUuid = QStringLiteral("FFE1");
    ble.rawCode = 5;
    ble.rawPayloadHash = QStringLiteral("h1");
    // Key code 79 is set to show that it stays out of a BLE fingerprint. There the button is told
    // apart by service, characteristic, raw code 5 and payload hash.
    ble.keyCode = 79;
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(ble).canonicalButtonFingerprint(),
        QStringLiteral("button:device:aa:bb|bluetooth_le|ble_gatt_notification|ffe0|ffe1|5|h1"));

    HwKeyEvent usb;
    usb.protocol = QStringLiteral("usb_hid");
    usb.transport = QStringLiteral("usb");
    usb.stableDeviceDescriptor = QStringLiteral("pad");
    // For USB HID the interface, endpoint, usage page and usage come before the raw code, so equal
    // codes on different interfaces stay different buttons.
    usb.usbInterfaceId = 1;
    usb.usbEndpointAddress = QStringLiteral("0x81");
    usb.hidUsagePage = 12;
    usb.hidUsage = 205;
    usb.keyCode = 85;
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(usb).canonicalButtonFingerprint(),
        QStringLiteral("button:device:pad|usb|usb_hid|1|0x81|12|205|85"))
        << "the raw code defaults to the key code";

    // The key event form ends in four numbers, the media form in three. Unset numbers are written
    // as 0 and not dropped, so the parts keep their positions.
    HwKeyEvent zero;
    zero.transport = QStringLiteral("android_keyevent");
    zero.stableDeviceDescriptor = QStringLiteral("kbd");
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(zero).canonicalButtonFingerprint(),
        QStringLiteral("button:device:kbd|android_keyevent|key_event|0|0|0|0"))
        << "a zero key code is still written";
}

TEST_F(AccessoryInputEngine, ConfidenceAndCapabilitiesByIdentityAndTransport)
{
    // A device identity gives 0.9 on both transports tried with one. Without it the transport
    // decides: 0.25 for the volume fallback, 0.4 when no transport is known and 0.65 for the
    // others listed. Background delivery depends on the transport alone in these rows.
    const struct
    {
        const char *transport;
        bool identity;
        double confidence;
        bool background;
    } cases[] = {
        { "usb", true, 0.9, false },
        { "volume_fallback", false, 0.25, false },
        { nullptr, false, 0.4, false },
        { "bluetooth_classic", false, 0.65, false },
        { "media_session", false, 0.65, true },
        { "media_button_receiver", true, 0.9, true },
        { "accessibility_keyevent", false, 0.65, true },
    };
    for (const auto &c : cases) {
        HwKeyEvent raw;
        if (c.transport)
            raw.transport = QString::fromLatin1(c.transport);
        if (c.identity)
            raw.otherDeviceIdentity = QStringLiteral("dev-1");
        const auto e = AccessoryInputEvent::fromHardwareKey(raw);
        EXPECT_DOUBLE_EQ(e.confidence, c.confidence) << (c.transport ? c.transport : "<none>");
        EXPECT_EQ(e.supportsDeviceIdentity, c.identity);
        EXPECT_EQ(e.supportsBackgroundDelivery, c.background);
        // Down, up and hold are assumed to be supported unless the event says otherwise, while
        // consumption has to be reported.
        EXPECT_TRUE(e.supportsDown && e.supportsUp && e.supportsHold);
        EXPECT_FALSE(e.supportsConsumption);
    }

    // Every value set here is the opposite of what would be derived or at least differs from it:
    // media_session alone would give 0.65 and background delivery. An explicit false must
    // therefore be told apart from a value that isn't set.
    HwKeyEvent told;
    told.transport = QStringLiteral("media_session");
    told.confidence = 0.1;
    told.supportsHold = false;
    told.supportsBackgroundDelivery = false;
    told.supportsConsumption = true;
    const auto e = AccessoryInputEvent::fromHardwareKey(told);
    EXPECT_DOUBLE_EQ(e.confidence, 0.1);
    EXPECT_FALSE(e.supportsHold);
    EXPECT_FALSE(e.supportsBackgroundDelivery);
    EXPECT_TRUE(e.supportsConsumption);

    HwKeyEvent none;
    const auto bare = AccessoryInputEvent::fromHardwareKey(none);
    EXPECT_DOUBLE_EQ(bare.confidence, 0.4);
    EXPECT_EQ(bare.deviceStableFingerprint, QStringLiteral("unknown:unknown"));
}

TEST_F(AccessoryInputEngine, EventIdsTimesAndActions)
{
    // Neither isDown nor isUp is set, so the action is unknown. The id takes the normalised
    // receiver, while the event's own field keeps the capital letter.
    HwKeyEvent neither;
    neither.keyCode = 24;
    neither.scanCode = 115;
    neither.captureSource = QStringLiteral("Receiver");
    neither.stableDeviceDescriptor = QStringLiteral("abc");
    const auto e = AccessoryInputEvent::fromHardwareKey(neither);
    EXPECT_EQ(e.action, AccessoryInputAction::unknown);
    // The two trailing numbers are the down time and the event time. Both are 0 when missing, even
    // though the timestamp itself falls back to the clock.
    EXPECT_EQ(e.eventId, QStringLiteral("evt|device:abc|receiver|24|115|unknown|0|0"));
    EXPECT_EQ(e.timestamp, QDateTime(QDate(2026, 3, 7), QTime(9, 30, 0, 250), Qt::UTC)) << "no event time: now";
    EXPECT_EQ(e.captureSource, QStringLiteral("Receiver"));

    // With only an event time, the id uses it for the down time as well. Once a down time is set,
    // it fills the first of the two places and the event time stays in the second.
    HwKeyEvent timed = neither;
    timed.isUp = true;
    timed.eventTimeMs = 1'700'000'000'123;
    const auto up = AccessoryInputEvent::fromHardwareKey(timed);
    EXPECT_EQ(up.eventId, QStringLiteral("evt|device:abc|receiver|24|115|up|1700000000123|1700000000123"));
    EXPECT_EQ(up.timestamp.toMSecsSinceEpoch(), 1'700'000'000'123);
    timed.downTime = 1'700'000'000'000;
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(timed).eventId,
        QStringLiteral("evt|device:abc|receiver|24|115|up|1700000000000|1700000000123"));
    // An id given by the platform is taken as it is, capitals included, and nothing is composed.
    timed.eventId = QStringLiteral("Given-1");
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(timed).eventId, QStringLiteral("Given-1"));

    HwKeyEvent noSource;
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(noSource).captureSource, QStringLiteral("unknown"));
    noSource.androidDeviceId = 7;
    EXPECT_EQ(AccessoryInputEvent::fromHardwareKey(noSource).deviceRuntimeId, QStringLiteral("7"));
}

// The position of a key matters as well as its presence. The size is asserted first because the
// checks below index into the list, and a shorter one would be read past its end.
TEST_F(AccessoryInputEngine, TheJsonHasFortyNineKeysInOrder)
{
    HwKeyEvent raw = headsetHook();
    raw.vendorId = 1133;
    const OrderedJson json = AccessoryInputEvent::fromHardwareKey(raw).toJson();
    ASSERT_EQ(json.size(), 49);
    const QStringList firstKeys { "event_id", "timestamp", "down_time", "transport", "protocol", "capture_source", "device_runtime_id",
        "device_stable_fingerprint", "device_descriptor", "device_name", "manufacturer" };
    for (int i = 0; i < firstKeys.size(); ++i)
        EXPECT_EQ(json[i].first, firstKeys[i]);
    // The marker for a missing key is a valid value, so down_time, which must be invalid further
    // down, is known to be present without a value and not simply absent.
    const auto value = [&json](const QString &key) {
        for (const auto &[k, v] : json) {
            if (k == key)
                return v;
        }
        return QVariant(QStringLiteral("<missing>"));
    };
    EXPECT_EQ(json[27].first, QStringLiteral("key_code"));
    EXPECT_EQ(json.last().first, QStringLiteral("canonical_button_fingerprint"));
    EXPECT_EQ(value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-03-07T09:30:00.250Z"));
    EXPECT_EQ(value(QStringLiteral("transport")).toString(), QStringLiteral("media_session"));
    EXPECT_EQ(value(QStringLiteral("action")).toString(), QStringLiteral("down"));
    EXPECT_FALSE(value(QStringLiteral("down_time")).isValid());
    EXPECT_EQ(value(QStringLiteral("usb_vendor_id")).toLongLong(), 1133) << "the USB vendor falls back to the input vendor";
    // No raw code was set, so the key code 79 stands in for it.
    EXPECT_EQ(value(QStringLiteral("raw_code")).toLongLong(), 79);
}

TEST_F(AccessoryInputEngine, AMappingFromAKeyEventKeepsRawTextsAndNormalisedFingerprints)
{
    HwKeyEvent raw = headsetHook();
    // The blanks and the second spelling test both sides at once: the mapping keeps this text, but
    // its fingerprints contain media_session.
    raw.transport = QStringLiteral(" media_button ");
    // Without a protocol text, hfp has to be derived from key 79 on the media session transport,
    // so the fingerprints still match those of an event that names it.
    raw.protocol.reset();
    raw.scanCode = 226;
    raw.deviceName = QStringLiteral("Desk Set");
    raw.vendorId = 1133;
    raw.productId = 2617;
    raw.androidFlags = 8;
    raw.rawPayload = QStringLiteral("AQI=");
    const AccessoryButtonMapping m = AccessoryButtonMapping::fromKeyEvent(raw);
    EXPECT_EQ(m.keyCode, 79);
    EXPECT_EQ(m.scanCode, 226);
    EXPECT_EQ(m.label, QStringLiteral("Headset Hook"));
    EXPECT_EQ(m.transport, QStringLiteral(" media_button ")) << "the transport text is kept as the platform gave it";
    EXPECT_EQ(m.captureSource, QStringLiteral("receiver"));
    EXPECT_EQ(m.protocol, QStringLiteral("hfp"));
    EXPECT_EQ(m.sourceDeviceName, QStringLiteral("Desk Set"));
    EXPECT_EQ(m.sourceVendorId, 1133);
    EXPECT_EQ(m.sourceProductId, 2617);
    EXPECT_EQ(m.androidFlags, 8);
    EXPECT_EQ(m.androidSource, 257);
    EXPECT_EQ(m.rawPayload, QStringLiteral("AQI="));
    EXPECT_EQ(m.deviceFingerprint, QStringLiteral("device:abc"));
    EXPECT_EQ(m.buttonFingerprint, QStringLiteral("button:device:abc|media_session|hfp|receiver|79|226|257"));
    EXPECT_EQ(m.canonicalButtonFingerprint, QStringLiteral("button:device:abc|media_session|hfp|79|226|257"));
    EXPECT_EQ(m.supportsHold, true);
    EXPECT_EQ(m.supportsBackgroundDelivery, true);
    EXPECT_EQ(m.supportsConsumption, false);
    // The descriptor abc counts as a device identity, hence 0.9 and not the 0.65 of a media
    // session without one.
    EXPECT_EQ(m.confidence, 0.9);
    EXPECT_EQ(m.assignedAt, clock.nowUtc());

    HwKeyEvent bare;
    // Key 300 has no name of its own, so the label is made from the key code and the scan code.
    bare.keyCode = 300;
    bare.scanCode = 57;
    const auto plain = AccessoryButtonMapping::fromKeyEvent(bare);
    EXPECT_EQ(plain.label, QStringLiteral("Key 300 (scan 57)"));
    EXPECT_EQ(plain.captureSource, std::nullopt) << "no capture source stays none, not \"unknown\"";
    EXPECT_EQ(plain.transport, std::nullopt);
    // Transport and capture source stay empty because they are copied from the event, but the
    // protocol is the resolved value and so is stored as unknown.
    EXPECT_EQ(plain.protocol, QStringLiteral("unknown"));
}
