/*
 * Turns one raw key event into a normalised AccessoryInputEvent, with text fingerprints that name
 * the sending device and the pressed button. Building runs in a fixed order: transport, then the
 * protocol that may depend on it, then the device fingerprint, then the copied fields, and last
 * the button fingerprint, which reads the earlier results. Fingerprints are readable text, not
 * hashes: a prefix, a colon, then lower-case parts joined with a bar. The same name tables serve
 * both parsing the platform's text and writing JSON. The clock is asked only when the event
 * carries no time of its own.
 */
#include "core/services/accessory_input_engine.h"

#include "core/helper/iso_time.h"
#include "core/time/clock.h"

#include <QRegularExpression>

#include <array>

namespace zelmor {
namespace {

using Transport = AccessoryInputTransport;
using Protocol = AccessoryInputProtocol;

// Read in both directions, so a transport and its name must each appear once. The names go into
// button fingerprints and sometimes serve as the device prefix, so renaming one changes the
// fingerprints computed afterwards. The count must match the rows: a spare slot would be
// zero-filled and pair the first enum value with a null name.
constexpr std::array<std::pair<Transport, const char *>, 12> transportNames { {
    { Transport::androidKeyEvent, "android_keyevent" },
    { Transport::androidInputDevice, "android_input_device" },
    { Transport::mediaSession, "media_session" },
    { Transport::mediaButtonReceiver, "media_button_receiver" },
    { Transport::accessibility, "accessibility_keyevent" },
    { Transport::bluetoothClassic, "bluetooth_classic" },
    { Transport::bluetoothLe, "bluetooth_le" },
    { Transport::usb, "usb" },
    { Transport::wiredHeadset, "wired_headset" },
    { Transport::network, "network" },
    { Transport::volumeFallback, "volume_fallback" },
    { Transport::unknown, "unknown" },
} };

// A protocol without a row here is written as "unknown" and can't be read back as itself. Like the
// transport names, these become part of the button fingerprint text.
constexpr std::array<std::pair<Protocol, const char *>, 19> protocolNames { {
    { Protocol::keyEvent, "key_event" },
    { Protocol::inputDevice, "input_device" },
    { Protocol::avrcp, "avrcp" },
    { Protocol::hfp, "hfp" },
    { Protocol::bluetoothHid, "bluetooth_hid" },
    { Protocol::publicBluetoothProtocol, "public_bluetooth_protocol" },
    { Protocol::bleGattNotification, "ble_gatt_notification" },
    { Protocol::bleGattIndication, "ble_gatt_indication" },
    { Protocol::hidOverGatt, "hid_over_gatt" },
    { Protocol::usbHid, "usb_hid" },
    { Protocol::usbInterrupt, "usb_interrupt" },
    { Protocol::usbBulk, "usb_bulk" },
    { Protocol::wiredMediaButton, "wired_media_button" },
    { Protocol::tcp, "tcp" },
    { Protocol::udp, "udp" },
    { Protocol::websocket, "websocket" },
    { Protocol::httpCallback, "http_callback" },
    { Protocol::volumeState, "volume_state" },
    { Protocol::unknown, "unknown" },
} };

// An unset optional becomes an invalid QVariant, which stableJoin() leaves out.
QVariant opt(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}

QVariant opt(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant();
}

// A number 0 counts as present, so a scan code of 0 still appears in a fingerprint.
bool present(const QVariant &v)
{
    return v.isValid() && !v.isNull();
}

// Trimmed, lower case, runs of white space as one space.
QString normalize(const QString &text)
{
    // Static, so the pattern is built once. With the ends trimmed first, the replacement meets
    // inner runs only: "  Foo   Key " becomes "foo key".
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

QString textOf(const QVariant &value)
{
    return present(value) ? value.toString() : QString();
}

// Blank parts are dropped without a placeholder: "A", unset, 5 gives "a|5", not "a||5". A part's
// position therefore doesn't tell its field, and callers must keep the order of their lists, or
// equal input no longer gives equal text.
QString stableJoin(const QVariantList &values)
{
    QStringList parts;
    for (const QVariant &value : values) {
        const QString part = normalize(textOf(value));
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('|'));
}

// Normalises the body but takes the prefix as given. A body with nothing left in it becomes a
// fixed word, so prefix "usb" without parts gives "usb:unknown".
QString fingerprint(const QString &prefix, const QString &body)
{
    const QString normalised = normalize(body);
    return prefix + QLatin1Char(':') + (normalised.isEmpty() ? QStringLiteral("unknown") : normalised);
}

// The order of the list is the order of preference; unset and white-space-only texts are passed
// over.
std::optional<QString> firstNotBlank(std::initializer_list<std::optional<QString>> texts)
{
    for (const auto &text : texts) {
        if (text && !text->trimmed().isEmpty())
            return text->trimmed();
    }
    return std::nullopt;
}

// Supplies the default for supportsDeviceIdentity and selects the 0.9 step of the confidence
// ladder in AccessoryInputEvent::fromHardwareKey().
bool hasIdentity(const HwKeyEvent &event)
{
    return event.stableDeviceDescriptor || event.bluetoothIdentity || event.otherDeviceIdentity;
}

// The word goes into generated event ids as well as the JSON, so changing it changes both.
QString actionName(AccessoryInputAction action)
{
    switch (action) {
    case AccessoryInputAction::down:
        return QStringLiteral("down");
    case AccessoryInputAction::up:
        return QStringLiteral("up");
    case AccessoryInputAction::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The fields that tell one button from another within its protocol family.
QString buttonCore(const AccessoryInputEvent &e)
{
    // Runs after rawCode has been filled in. That field falls back to the key code, so a Bluetooth
    // LE event with key code 85 and no UUIDs, raw code or payload hash still yields "85".
    switch (e.protocol) {
    case Protocol::bleGattNotification:
    case Protocol::bleGattIndication:
    case Protocol::hidOverGatt:
        return stableJoin({ e.bleServiceUuid, e.bleCharacteristicUuid, e.rawCode, opt(e.rawPayloadHash) });
    case Protocol::usbHid:
    case Protocol::usbInterrupt:
    case Protocol::usbBulk:
        return stableJoin(
            { e.usbInterfaceId, e.usbEndpointAddress, e.usbReportId, e.hidUsagePage, e.hidUsage, e.rawCode, opt(e.rawPayloadHash) });
    case Protocol::tcp:
    case Protocol::udp:
    case Protocol::websocket:
    case Protocol::httpCallback:
        return stableJoin({ e.networkProtocol, e.networkEndpointIdentity, e.rawCode, opt(e.rawPayloadHash) });
    // Media buttons are told apart by command and key fields; the raw code and payload hash play
    // no part here.
    case Protocol::avrcp:
    case Protocol::hfp:
    case Protocol::wiredMediaButton:
        return stableJoin({ e.mediaCommand, e.avrcpCommand, e.hfpCommand, e.keyCode, e.scanCode, e.androidSource });
    // Takes in plain key events, input devices, Bluetooth HID, volume state and unknown protocols.
    // Key code 85, scan code 0, source 257 and nothing else set gives "85|0|257|85", the last 85
    // being the raw code's fallback.
    default:
        return stableJoin({ e.keyCode, e.scanCode, e.androidSource, e.hidUsagePage, e.hidUsage, e.rawCode, opt(e.rawPayloadHash) });
    }
}

} // namespace

QString AccessoryInputTransportX::persistenceName(AccessoryInputTransport transport)
{
    for (const auto &[value, name] : transportNames) {
        if (value == transport)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("unknown");
}

AccessoryInputTransport AccessoryInputTransportX::fromNative(const std::optional<QString> &text)
{
    if (!text)
        return Transport::unknown;
    const QString trimmed = text->trimmed();
    for (const auto &[value, name] : transportNames) {
        if (trimmed == QLatin1String(name))
            return value;
    }
    // An alias accepted on reading only: persistenceName() writes this transport back as
    // "media_session".
    if (trimmed == QLatin1String("media_button"))
        return Transport::mediaSession;
    return Transport::unknown;
}

QString AccessoryInputProtocolX::wireName(AccessoryInputProtocol protocol)
{
    for (const auto &[value, name] : protocolNames) {
        if (value == protocol)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("unknown");
}

AccessoryInputProtocol AccessoryInputProtocolX::fromNative(
    const std::optional<QString> &text, qint64 keyCode, AccessoryInputTransport transport)
{
    // Missing and blank names are treated alike and leave the choice to the transport.
    const QString trimmed = text ? text->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        for (const auto &[value, name] : protocolNames) {
            if (trimmed == QLatin1String(name))
                return value;
        }
        // A name that was given but isn't in the table ends here; the transport isn't used to
        // guess over it.
        return Protocol::unknown;
    }
    switch (transport) {
    case Transport::mediaSession:
    case Transport::mediaButtonReceiver:
        // 79 is the headset hook, the hands-free profile's button.
        return keyCode == 79 ? Protocol::hfp : Protocol::avrcp;
    case Transport::volumeFallback:
        return Protocol::volumeState;
    case Transport::accessibility:
    case Transport::androidKeyEvent:
        return Protocol::keyEvent;
    // Transports such as USB or network can carry several of the listed protocols, so the
    // transport alone doesn't settle which one it was.
    default:
        return Protocol::unknown;
    }
}

// Tries the strongest evidence first, and the prefix shows which step answered: "device" for a
// stated identity, "usb" for USB ids, "input" for general vendor or product ids, and otherwise the
// transport name.
QString DeviceFingerprintStrategy::fromHardwareKey(const HwKeyEvent &event)
{
    if (const auto identity = firstNotBlank(
            { event.deviceStableFingerprint, event.stableDeviceDescriptor, event.bluetoothIdentity, event.otherDeviceIdentity })) {
        const QString normalised = normalize(*identity);
        // A value that already has the prefix is kept, to avoid "device:device:". Both "Ab1" and
        // "DEVICE:Ab1" end up as "device:ab1".
        return normalised.startsWith(QLatin1String("device:")) ? normalised : fingerprint(QStringLiteral("device"), *identity);
    }
    // One USB id of the two is enough to take the USB path below.
    if (!present(event.usbVendorId) && !present(event.usbProductId)) {
        if (!event.vendorId && !event.productId) {
            // The weakest step, resting on the name, Bluetooth details and network endpoint. A
            // media session event with none of these gives "media_session:unknown", so two such
            // events share one fingerprint.
            const QString prefix = AccessoryInputTransportX::persistenceName(AccessoryInputTransportX::fromNative(event.transport));
            return fingerprint(prefix,
                stableJoin({ normalize(event.deviceName.value_or(QString())), event.bluetoothProfile, event.bluetoothTransport,
                    event.networkEndpointIdentity }));
        }
        // Vendor 10, product 20, name "Foo Key", no tag and source 257 give "input:10|20|foo
        // key|257".
        return fingerprint(QStringLiteral("input"),
            stableJoin({ opt(event.vendorId), opt(event.productId), normalize(event.deviceName.value_or(QString())), event.inputDeviceTag,
                event.androidSource }));
    }
    // Each missing USB id is filled from its general counterpart. If that is unset too, the part
    // drops out of the join.
    const QVariant vendor = present(event.usbVendorId) ? event.usbVendorId : opt(event.vendorId);
    const QVariant product = present(event.usbProductId) ? event.usbProductId : opt(event.productId);
    return fingerprint(
        QStringLiteral("usb"), stableJoin({ vendor, product, event.usbInterfaceId, event.usbEndpointAddress, opt(event.deviceName) }));
}

// Reads finished fields, so the device fingerprint, transport, protocol, capture source and raw
// code must be set before the call. With device "device:ab1", capture source "activity" and the
// key event traced in buttonCore(), the result is
// "button:device:ab1|android_keyevent|key_event|activity|85|0|257|85".
QString AccessoryButtonFingerprintStrategy::fromFields(const AccessoryInputEvent &e)
{
    return fingerprint(QStringLiteral("button"),
        stableJoin({ e.deviceStableFingerprint, AccessoryInputTransportX::persistenceName(e.transport),
            AccessoryInputProtocolX::wireName(e.protocol), e.captureSource, buttonCore(e) }));
}

// Transport and protocol stay in the text, so canonical fingerprints agree across capture sources
// but still differ when the transport does.
QString AccessoryButtonFingerprintStrategy::canonicalFromFields(const AccessoryInputEvent &e)
{
    return fingerprint(QStringLiteral("button"),
        stableJoin({ e.deviceStableFingerprint, AccessoryInputTransportX::persistenceName(e.transport),
            AccessoryInputProtocolX::wireName(e.protocol), buttonCore(e) }));
}

AccessoryInputEvent AccessoryInputEvent::fromHardwareKey(const HwKeyEvent &event)
{
    AccessoryInputEvent e;
    e.transport = AccessoryInputTransportX::fromNative(event.transport);
    e.captureSource = event.captureSource.value_or(QStringLiteral("unknown"));
    // Needs e.transport, which is why the transport is resolved first.
    e.protocol = AccessoryInputProtocolX::fromNative(event.protocol, event.keyCode, e.transport);
    e.deviceStableFingerprint = DeviceFingerprintStrategy::fromHardwareKey(event);
    // Down wins if an event reports both down and up.
    e.action = event.isDown ? AccessoryInputAction::down : event.isUp ? AccessoryInputAction::up : AccessoryInputAction::unknown;
    // Both branches go through epoch milliseconds, so the timestamp is in UTC with whole
    // milliseconds whichever source it came from.
    e.timestamp = event.eventTimeMs ? QDateTime::fromMSecsSinceEpoch(*event.eventTimeMs, Qt::UTC)
                                    : QDateTime::fromMSecsSinceEpoch(Clock::instance().nowUtc().toMSecsSinceEpoch(), Qt::UTC);
    if (event.eventId) {
        e.eventId = *event.eventId;
    } else {
        // The generated id uses the event's own times and never the clock, so the same event
        // converted twice gets the same id. Without a down time the event time stands in, and
        // without either it is 0.
        const qint64 down = event.downTime ? *event.downTime : event.eventTimeMs.value_or(0);
        // A key-down with code 85, scan code 0 and event time 1000, but no down time, gives
        // "evt|device:ab1|activity|85|0|down|1000|1000".
        e.eventId = stableJoin({ QStringLiteral("evt"), e.deviceStableFingerprint, e.captureSource, event.keyCode, event.scanCode,
            actionName(e.action), down, event.eventTimeMs.value_or(0) });
    }
    // Device id 0 is taken as no device, which leaves the runtime id unset.
    if (event.androidDeviceId != 0)
        e.deviceRuntimeId = QString::number(event.androidDeviceId);

    e.downTime = event.downTime;
    e.deviceDescriptor = event.stableDeviceDescriptor;
    e.deviceName = event.deviceName;
    e.manufacturer = event.manufacturer;
    e.model = event.model;
    e.vendorId = event.vendorId;
    e.productId = event.productId;
    e.bluetoothIdentity = event.bluetoothIdentity;
    e.bluetoothProfile = event.bluetoothProfile;
    e.bluetoothTransport = event.bluetoothTransport;
    e.bleServiceUuid = event.bleServiceUuid;
    e.bleCharacteristicUuid = event.bleCharacteristicUuid;
    e.bleDescriptorUuid = event.bleDescriptorUuid;
    e.usbInterfaceId = event.usbInterfaceId;
    e.usbEndpointAddress = event.usbEndpointAddress;
    e.usbReportId = event.usbReportId;
    e.networkEndpointIdentity = event.networkEndpointIdentity;
    e.networkProtocol = event.networkProtocol;
    e.keyCode = event.keyCode;
    e.scanCode = event.scanCode;
    e.hidUsagePage = event.hidUsagePage;
    e.hidUsage = event.hidUsage;
    e.mediaCommand = event.mediaCommand;
    e.avrcpCommand = event.avrcpCommand;
    e.hfpCommand = event.hfpCommand;
    e.rawPayloadHash = event.rawPayloadHash;
    e.repeatCount = event.repeatCount;
    e.androidSource = event.androidSource;
    e.androidFlags = event.androidFlags;

    // The general ids stand in for missing USB ids on every transport, not just USB.
    e.usbVendorId = present(event.usbVendorId) ? event.usbVendorId : opt(event.vendorId);
    e.usbProductId = present(event.usbProductId) ? event.usbProductId : opt(event.productId);
    e.rawCode = event.rawCode.value_or(event.keyCode);

    const bool identity = hasIdentity(event);
    // What the event states about its abilities wins; the defaults below apply only to what it
    // leaves unset.
    e.supportsDown = event.supportsDown.value_or(true);
    e.supportsUp = event.supportsUp.value_or(true);
    e.supportsHold = event.supportsHold.value_or(true);
    e.supportsConsumption = event.supportsConsumption.value_or(false);
    e.supportsDeviceIdentity = event.supportsDeviceIdentity.value_or(identity);
    // These three transports count as able to deliver in the background unless the event says
    // otherwise.
    const bool background = e.transport == Transport::mediaSession || e.transport == Transport::mediaButtonReceiver
        || e.transport == Transport::accessibility;
    e.supportsBackgroundDelivery = event.supportsBackgroundDelivery.value_or(background);

    // The first match decides, so the order matters: a volume fallback event with a device
    // identity gets 0.9, not 0.25. A supplied confidence is taken as it is, without a range check.
    if (event.confidence)
        e.confidence = *event.confidence;
    else if (identity)
        e.confidence = 0.9;
    else if (e.transport == Transport::volumeFallback)
        e.confidence = 0.25;
    else if (e.transport == Transport::unknown)
        e.confidence = 0.4;
    else
        e.confidence = 0.65;

    // Has to come last, because fromFields() reads the fields set above. A fingerprint supplied
    // with the event is kept unchanged, not normalised.
    e.buttonStableFingerprint
        = event.buttonStableFingerprint ? *event.buttonStableFingerprint : AccessoryButtonFingerprintStrategy::fromFields(e);
    return e;
}

// Computed afresh on each call, so it follows later changes to the fields, while
// buttonStableFingerprint keeps the text it was given.
QString AccessoryInputEvent::canonicalButtonFingerprint() const
{
    return AccessoryButtonFingerprintStrategy::canonicalFromFields(*this);
}

// Transport, protocol and action are written as their table words, not as enum numbers, so
// reordering the enums doesn't alter the output.
OrderedJson AccessoryInputEvent::toJson() const
{
    const auto s = [](const char *key) { return QString::fromLatin1(key); };
    return {
        { s("event_id"), eventId },
        { s("timestamp"), toIsoUtc(timestamp) },
        { s("down_time"), opt(downTime) },
        { s("transport"), AccessoryInputTransportX::persistenceName(transport) },
        { s("protocol"), AccessoryInputProtocolX::wireName(protocol) },
        { s("capture_source"), captureSource },
        { s("device_runtime_id"), opt(deviceRuntimeId) },
        { s("device_stable_fingerprint"), deviceStableFingerprint },
        { s("device_descriptor"), opt(deviceDescriptor) },
        { s("device_name"), opt(deviceName) },
        { s("manufacturer"), manufacturer },
        { s("model"), model },
        { s("vendor_id"), opt(vendorId) },
        { s("product_id"), opt(productId) },
        { s("bluetooth_identity"), opt(bluetoothIdentity) },
        { s("bluetooth_profile"), bluetoothProfile },
        { s("bluetooth_transport"), bluetoothTransport },
        { s("ble_service_uuid"), bleServiceUuid },
        { s("ble_characteristic_uuid"), bleCharacteristicUuid },
        { s("ble_descriptor_uuid"), bleDescriptorUuid },
        { s("usb_vendor_id"), usbVendorId },
        { s("usb_product_id"), usbProductId },
        { s("usb_interface_id"), usbInterfaceId },
        { s("usb_endpoint_address"), usbEndpointAddress },
        { s("usb_report_id"), usbReportId },
        { s("network_endpoint_identity"), networkEndpointIdentity },
        { s("network_protocol"), networkProtocol },
        { s("key_code"), keyCode },
        { s("scan_code"), scanCode },
        { s("hid_usage_page"), hidUsagePage },
        { s("hid_usage"), hidUsage },
        { s("media_command"), mediaCommand },
        { s("avrcp_command"), avrcpCommand },
        { s("hfp_command"), hfpCommand },
        { s("raw_code"), rawCode },
        { s("raw_payload_hash"), opt(rawPayloadHash) },
        { s("action"), actionName(action) },
        { s("repeat_count"), repeatCount },
        { s("android_source"), androidSource },
        { s("android_flags"), opt(androidFlags) },
        { s("supports_down"), supportsDown },
        { s("supports_up"), supportsUp },
        { s("supports_hold"), supportsHold },
        { s("supports_consumption"), supportsConsumption },
        { s("supports_device_identity"), supportsDeviceIdentity },
        { s("supports_background_delivery"), supportsBackgroundDelivery },
        { s("confidence"), confidence },
        { s("button_stable_fingerprint"), buttonStableFingerprint },
        { s("canonical_button_fingerprint"), canonicalButtonFingerprint() },
    };
}

} // namespace zelmor
