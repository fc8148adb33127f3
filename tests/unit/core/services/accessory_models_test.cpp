/*
 * Checks how accessory button mappings and remembered accessories are read from JSON, written
 * back, compared for conflicts and shown as text. The reading tests parse a literal through
 * object() and compare single fields, while the others start from mappings made by button(). The
 * writing tests pass toJson() through toVariantMap() into a QJsonObject and feed that to
 * fromJson(), so a key changed on one side only breaks the final equality. The tests share no
 * state and can run in any order.
 */
#include "core/services/accessory_models.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// A literal that does not parse gives an empty object and no error, so a typo in a test's JSON
// shows up as default values in the fields that are compared.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The label comes from the same codes, so a mapping made here is complete enough to survive a
// round trip. The default scan code 0 is the value that the conflict cases treat as matching any
// other.
AccessoryButtonMapping button(qint64 key, qint64 scan = 0)
{
    AccessoryButtonMapping m;
    m.keyCode = key;
    m.scanCode = scan;
    m.label = HardwareKeys::labelFor(key, scan);
    return m;
}

} // namespace

TEST(AccessoryButtonMapping, ReadsStoredValuesLeniently)
{
    const auto m = AccessoryButtonMapping::fromJson(object(R"({
        "key_code": "24", "scan_code": 115.9, "android_device_id": -3.7, "android_source": true,
        "transport": "  media_session  ", "capture_source": "null", "stable_device_descriptor": "   ",
        "source_device_name": 42, "source_vendor_id": " 1133 ", "source_product_id": "0x0a3b",
        "android_flags": null, "protocol": "hfp",
        "supports_hold": "TRUE ", "supports_background_delivery": false, "supports_consumption": "yes",
        "confidence": "high", "assigned_at": "2026-03-07T10:15:30.125Z"})"));
    EXPECT_EQ(m.keyCode, 24) << "a key code stored as text";
    // 115.9 gives 115 and -3.7 gives -3. The negative value matters: rounding down would give -4,
    // and only cutting toward zero gives -3.
    EXPECT_EQ(m.scanCode, 115) << "other numbers are cut toward zero";
    EXPECT_EQ(m.androidDeviceId, -3);
    // A JSON boolean is not taken for a number: true gives 0, not 1. Plain integer fields fall
    // back to 0, while the optional ones below fall back to no value.
    EXPECT_EQ(m.androidSource, 0);
    // The literal has no label, and the fallback is a fixed text. It is not worked out from key
    // code 24, which the raw identity test shows as "Volume Up".
    EXPECT_EQ(m.label, QStringLiteral("Hardware key"));
    EXPECT_EQ(m.transport, QStringLiteral("media_session"));
    EXPECT_EQ(m.captureSource, std::nullopt) << "the text null is no value";
    // Text is trimmed first, so three spaces become empty and count as no value.
    EXPECT_EQ(m.stableDeviceDescriptor, std::nullopt);
    EXPECT_EQ(m.sourceDeviceName, QStringLiteral("42"));
    EXPECT_EQ(m.sourceVendorId, 1133);
    EXPECT_EQ(m.sourceProductId, std::nullopt) << "only decimal integers";
    EXPECT_EQ(m.androidFlags, std::nullopt);
    // Booleans stored as text are trimmed and read without regard to case. Text that is neither
    // true nor false, such as "yes", stays unknown instead of becoming false.
    EXPECT_EQ(m.supportsHold, true);
    EXPECT_EQ(m.supportsBackgroundDelivery, false);
    EXPECT_EQ(m.supportsConsumption, std::nullopt);
    EXPECT_EQ(m.confidence, std::nullopt);
    EXPECT_EQ(m.assignedAt, QDateTime(QDate(2026, 3, 7), QTime(10, 15, 30, 125), Qt::UTC));

    // An explicit null label acts like a missing one, a number stored as text is read, and a time
    // that cannot be read gives the epoch.
    const auto empty = AccessoryButtonMapping::fromJson(object(R"({"label": null, "confidence": "0.65", "assigned_at": "soon"})"));
    EXPECT_EQ(empty.keyCode, 0);
    EXPECT_EQ(empty.label, QStringLiteral("Hardware key"));
    EXPECT_EQ(empty.confidence, 0.65);
    EXPECT_EQ(empty.assignedAt.toMSecsSinceEpoch(), 0);
}

TEST(AccessoryButtonMapping, WritesEveryKeyInOrderAndReadsItBack)
{
    AccessoryButtonMapping m = button(79, 226);
    m.transport = QStringLiteral("media_session");
    m.sourceVendorId = 1133;
    m.supportsHold = true;
    m.confidence = 0.9;
    // The zone is one hour ahead of UTC, so 10:15:30.125 must be written as 09:15:30.125Z.
    // QDateTime compares instants, so the value read back still equals this one.
    m.assignedAt = QDateTime(QDate(2026, 3, 7), QTime(10, 15, 30, 125), QTimeZone(3600));
    const OrderedJson json = m.toJson();
    QStringList keys;
    // The order has to be read from the OrderedJson itself, because the variant map and the
    // QJsonObject made from it below sort their keys.
    for (const auto &[key, value] : json)
        keys << key;
    // Fields left unset, such as protocol, are in the list too: they are written as null, not left
    // out.
    EXPECT_EQ(keys,
        (QStringList { "key_code", "scan_code", "label", "android_device_id", "android_source", "transport", "capture_source",
            "stable_device_descriptor", "source_device_name", "source_vendor_id", "source_product_id", "android_flags", "raw_payload",
            "raw_payload_hash", "protocol", "device_fingerprint", "button_fingerprint", "canonical_button_fingerprint", "supports_hold",
            "supports_background_delivery", "supports_consumption", "confidence", "assigned_at" }));
    const QJsonObject written = QJsonObject::fromVariantMap(toVariantMap(json));
    EXPECT_EQ(written.value(QStringLiteral("assigned_at")).toString(), QStringLiteral("2026-03-07T09:15:30.125Z"));
    // isNull() is false for an absent key, so this also proves that the key was written.
    EXPECT_TRUE(written.value(QStringLiteral("capture_source")).isNull());
    EXPECT_TRUE(written.value(QStringLiteral("supports_hold")).isBool());
    EXPECT_TRUE(written.value(QStringLiteral("key_code")).isDouble());
    EXPECT_EQ(AccessoryButtonMapping::fromJson(written), m);
}

TEST(AccessoryButtonMapping, ConflictsDecidedByFingerprintsThenByCodes)
{
    // Returns a changed copy of the mapping. A nullptr leaves the field without a value, while " "
    // is stored as blank text, so the table can tell the two apart.
    const auto with
        = [](AccessoryButtonMapping m, const char *canonical, const char *buttonPrint, const char *device, const char *descriptor) {
              const auto opt = [](const char *t) { return t ? std::optional<QString>(QString::fromLatin1(t)) : std::nullopt; };
              m.canonicalButtonFingerprint = opt(canonical);
              m.buttonFingerprint = opt(buttonPrint);
              m.deviceFingerprint = opt(device);
              m.stableDeviceDescriptor = opt(descriptor);
              return m;
          };
    // Canonical prints decide when both sides have one, then button prints, then the codes. A
    // device or descriptor known to both sides and different rules a conflict out. With
    // "button:a"/"b1" against no canonical print/"b2", the button prints are compared and differ,
    // so there is no conflict although both key codes are 79.
    const struct
    {
        const char *what;
        AccessoryButtonMapping a, b;
        bool conflict;
    } cases[] = {
        { "no fingerprints, a zero scan code matches any", button(79, 0), button(79, 226), true },
        { "different scan codes", button(79, 225), button(79, 226), false },
        { "different key codes", button(79), button(85), false },
        { "canonical prints differ, codes equal", with(button(79), "button:a", nullptr, nullptr, nullptr),
            with(button(79), "button:b", nullptr, nullptr, nullptr), false },
        { "canonical prints equal, codes differ", with(button(79), " button:a ", nullptr, nullptr, nullptr),
            with(button(85), "button:a", nullptr, nullptr, nullptr), true },
        { "one canonical print only: button prints decide", with(button(79), "button:a", "b1", nullptr, nullptr),
            with(button(79), nullptr, "b2", nullptr, nullptr), false },
        { "blank canonical print counts as none", with(button(79), " ", "b1", nullptr, nullptr),
            with(button(79), "button:a", "b1", nullptr, nullptr), true },
        { "devices differ", with(button(79), nullptr, nullptr, "device:a", nullptr),
            with(button(79), nullptr, nullptr, "device:b", nullptr), false },
        { "descriptors differ", with(button(79), nullptr, nullptr, nullptr, "usb:a"), with(button(79), nullptr, nullptr, nullptr, "usb:b"),
            false },
        { "only one side knows its device", with(button(79), nullptr, nullptr, "device:a", "usb:a"), button(79), true },
    };
    // Each pair is tried both ways round, since the answer must not depend on which mapping is
    // asked.
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.conflictsWith(c.b), c.conflict) << c.what;
        EXPECT_EQ(c.b.conflictsWith(c.a), c.conflict) << c.what << " (reversed)";
    }
}

TEST(AccessoryButtonMapping, RawIdentityLabelNamesWhatIsKnown)
{
    AccessoryButtonMapping m = button(79, 226);
    m.transport = QStringLiteral("media_session");
    m.captureSource = QStringLiteral("receiver");
    m.sourceDeviceName = QStringLiteral("Desk Set");
    m.protocol = QStringLiteral("hfp");
    m.buttonFingerprint = QStringLiteral("button:x");
    m.stableDeviceDescriptor = QStringLiteral("usb:desk");
    EXPECT_EQ(
        m.rawIdentityLabel(), QStringLiteral("Headset Hook / media_session / receiver / scan 226 / Desk Set / hfp / button:x / usb:desk"));
    // Parts that are not set, including a scan code of 0, are dropped together with their
    // separators.
    EXPECT_EQ(button(24).rawIdentityLabel(), QStringLiteral("Volume Up"));
}

TEST(AccessoryDeviceConfig, ReadsRememberedAccessoriesLeniently)
{
    const auto c = AccessoryDeviceConfig::fromJson(object(R"({
        "stable_id": "usb:desk", "connection_type": "bluetoothsco", "last_transport_label": null,
        "ptt_mapping": {"key_code": 79}, "sos_mapping": "none"})"));
    // A mapping given as an object is read even with a single key, while the text "none" gives no
    // mapping.
    EXPECT_EQ(c.stableId, QStringLiteral("usb:desk"));
    EXPECT_EQ(c.displayName, QStringLiteral("Accessory"));
    EXPECT_EQ(c.connectionType, AccessoryConnectionType::unknown) << "the name must match exactly";
    EXPECT_EQ(c.lastTransportLabel, QStringLiteral("Accessory"));
    EXPECT_EQ(c.lastSeenAt.toMSecsSinceEpoch(), 0);
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(c.pttMapping);
    EXPECT_EQ(c.pttMapping->keyCode, 79);
    EXPECT_EQ(c.sosMapping, std::nullopt);

    // The last-seen time fell back to the epoch, which is shown as a phrase and not as a date in
    // 1970.
    const AccessoryDevice shown = AccessoryDevice::remembered(c);
    EXPECT_FALSE(shown.connected);
    EXPECT_TRUE(shown.hasAudio);
    EXPECT_FALSE(shown.hasMediaButtons);
    EXPECT_EQ(shown.details, QStringList { QStringLiteral("Last seen before this session") });

    const QJsonObject written = QJsonObject::fromVariantMap(toVariantMap(c.toJson()));
    EXPECT_EQ(written.value(QStringLiteral("connection_type")).toString(), QStringLiteral("unknown"));
    EXPECT_TRUE(written.value(QStringLiteral("sos_mapping")).isNull());
    EXPECT_EQ(AccessoryDeviceConfig::fromJson(written), c);
}

TEST(AccessoryDeviceConfig, RememberedDevicesByConnectionType)
{
    // The types are listed by hand, so a new connection type is tested only once it has a row
    // here.
    const struct
    {
        AccessoryConnectionType type;
        bool audio, mediaButtons;
    } cases[] = {
        { AccessoryConnectionType::wiredHeadset, true, true },
        { AccessoryConnectionType::usbAudio, true, false },
        { AccessoryConnectionType::usbDevice, false, false },
        { AccessoryConnectionType::bluetoothA2dp, true, true },
        { AccessoryConnectionType::bluetoothSco, true, true },
        { AccessoryConnectionType::mediaButton, true, true },
        { AccessoryConnectionType::unknown, true, false },
    };
    for (const auto &c : cases) {
        AccessoryDeviceConfig config;
        config.stableId = QStringLiteral("x");
        config.connectionType = c.type;
        // 23:30 one hour behind UTC is 00:30 UTC on the next day, hence 2026-03-08 below.
        config.lastSeenAt = QDateTime(QDate(2026, 3, 7), QTime(23, 30), QTimeZone(-3600));
        const auto name = AccessoryConnectionTypeLabel::persistenceName(c.type);
        EXPECT_EQ(AccessoryConnectionTypeLabel::fromPersistence(name), c.type);
        const auto shown = AccessoryDevice::remembered(config);
        EXPECT_EQ(shown.hasAudio, c.audio) << name.toStdString();
        EXPECT_EQ(shown.hasMediaButtons, c.mediaButtons) << name.toStdString();
        EXPECT_EQ(shown.details, QStringList { QStringLiteral("Last seen 2026-03-08") }) << "the UTC day";
    }
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(accessoryCompactDate(QDateTime(QDate(987, 1, 2), QTime(0, 0), Qt::UTC)), QStringLiteral("0987-01-02"));
}

TEST(AccessoryDeviceConfig, CopyWithKeepsOrClearsMappings)
{
    AccessoryDeviceConfig c;
    c.stableId = QStringLiteral("a");
    c.pttMapping = button(79);
    c.sosMapping = button(24);
    AccessoryDeviceConfig::Changes rename;
    rename.displayName = QStringLiteral("Desk");
    const auto renamed = c.copyWith(rename);
    EXPECT_EQ(renamed.displayName, QStringLiteral("Desk"));
    EXPECT_EQ(renamed.pttMapping, c.pttMapping);
    EXPECT_EQ(renamed.sosMapping, c.sosMapping);
    AccessoryDeviceConfig::Changes clear;
    // Assigning an empty inner optional sets the change to "no mapping", which clears the field.
    // Assigning std::nullopt would leave the change itself unset, and an unset change keeps the
    // old value, as the rename above shows.
    clear.sosMapping = std::optional<AccessoryButtonMapping>();
    const auto cleared = c.copyWith(clear);
    EXPECT_EQ(cleared.sosMapping, std::nullopt);
    EXPECT_EQ(cleared.pttMapping, c.pttMapping);
    EXPECT_EQ(cleared.stableId, QStringLiteral("a"));
}
