/*
 * Holds the stored side of accessory buttons: which button of which accessory is assigned to which
 * action. A live key event is normalised by AccessoryInputEvent and becomes an
 * AccessoryButtonMapping; mappings sit in an AccessoryDeviceConfig, which goes to JSON and back
 * and can be turned into a disconnected AccessoryDevice. Reading is lenient: a missing or
 * malformed value becomes a default or stays unset, and no error is reported. conflictsWith()
 * decides whether two mappings mean the same button, preferring fingerprints to raw codes. The
 * field names in each toJson() must match those in its fromJson().
 */
#include "core/services/accessory_models.h"

#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/services/accessory_input_engine.h"
#include "core/services/accessory_learning_state.h"
#include "core/time/clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cmath>
#include <limits>

namespace zelmor {
namespace {

using Type = AccessoryConnectionType;

// Used for writing and for reading, where case counts. The count must equal the number of rows,
// since a spare slot would hold a null name.
constexpr std::array<std::pair<Type, const char *>, 7> typeNames { {
    { Type::wiredHeadset, "wiredHeadset" },
    { Type::usbAudio, "usbAudio" },
    { Type::usbDevice, "usbDevice" },
    { Type::bluetoothA2dp, "bluetoothA2dp" },
    { Type::bluetoothSco, "bluetoothSco" },
    { Type::mediaButton, "mediaButton" },
    { Type::unknown, "unknown" },
} };

// --- The reading rules, shared by the two stored record types -------------------------------

std::optional<qint64> optionalInteger(const QJsonValue &value)
{
    // A JSON number may have a fraction, which is cut: 12.9 gives 12 and -12.9 gives -12. Text is
    // stricter: " 42 " gives 42, but "12.9" gives nothing.
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Must come before the cast, since converting a double outside the range of qint64 is
        // undefined. The limit lies just inside that range, which ends near 9.22e18.
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
            return std::nullopt;
        // toInteger keeps large whole numbers exact; anything else is cut toward zero.
        return d == std::trunc(d) ? value.toInteger() : qint64(std::trunc(d));
    }
    const auto text = jsonValueText(value);
    if (!text)
        return std::nullopt;
    // Base 10 is fixed, so a text such as "0x10" fails and leaves the value unset.
    bool ok = false;
    const qint64 parsed = text->trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// For fields that have no unset state. A scan code that falls to 0 here is later treated as not
// known by conflictsWith().
qint64 integer(const QJsonValue &value)
{
    return optionalInteger(value).value_or(0);
}

std::optional<QString> optionalText(const QJsonValue &value)
{
    const auto text = jsonValueText(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // The word "null" as text counts as absent, but only in lower case; "Null" would be kept as a
    // real value.
    if (trimmed.isEmpty() || trimmed == QLatin1String("null"))
        return std::nullopt;
    return trimmed;
}

// Three outcomes: true, false, or unset when the value is neither. " TRUE " reads as true, while
// the text "1" stays unset rather than becoming true.
std::optional<bool> optionalFlag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const auto text = jsonValueText(value);
    if (!text)
        return std::nullopt;
    const QString word = text->trimmed().toLower();
    if (word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// Text is parsed with a decimal point whatever the system locale, so "0.65" reads the same
// everywhere. The range isn't checked.
std::optional<double> optionalReal(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    const auto text = jsonValueText(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double parsed = text->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

// Unlike optionalText(), this neither trims nor drops the word "null"; the fallback is used only
// when the value has no text form.
QString textOr(const QJsonValue &value, const QString &fallback)
{
    return jsonValueText(value).value_or(fallback);
}

// A time that can't be parsed becomes the epoch, which accessoryCompactDate() recognises and shows
// in words instead of as a date in 1970.
QDateTime dateTime(const QJsonValue &value)
{
    const auto parsed = parseIsoDateTime(jsonValueText(value));
    return parsed ? *parsed : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// Keeps a set false or 0 apart from an unset value, so an ability known to be missing isn't stored
// as one that was never reported.
template <typename T> QVariant opt(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant optMapping(const std::optional<AccessoryButtonMapping> &mapping)
{
    return mapping ? QVariant::fromValue(mapping->toJson()) : QVariant();
}

// A null or missing entry means no button is assigned. An empty object still yields a mapping,
// with key code 0 and the label "Hardware key".
std::optional<AccessoryButtonMapping> mappingFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return AccessoryButtonMapping::fromJson(value.toObject());
}

// Makes unset and blank text look the same, which the comparisons in conflictsWith() rely on.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

// Tests for PTT alone; anything else is named SOS, as the mappingFor() methods also assume.
QString accessoryActionName(AccessoryHotkeyAction action)
{
    return action == AccessoryHotkeyAction::ptt ? QStringLiteral("PTT") : QStringLiteral("SOS");
}

QString AccessoryConnectionTypeLabel::persistenceName(AccessoryConnectionType type)
{
    for (const auto &[value, name] : typeNames) {
        if (value == type)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("unknown");
}

// The text must match exactly and isn't trimmed, so "usbaudio" or "usbAudio " reads as unknown.
AccessoryConnectionType AccessoryConnectionTypeLabel::fromPersistence(const std::optional<QString> &text)
{
    if (!text)
        return Type::unknown;
    for (const auto &[value, name] : typeNames) {
        if (*text == QLatin1String(name))
            return value;
    }
    return Type::unknown;
}

// USB audio, USB devices and unknown connections are left out. remembered() uses the answer when
// no live device is there to report its buttons.
bool AccessoryConnectionTypeLabel::isMediaButtonCapable(AccessoryConnectionType type)
{
    return type == Type::wiredHeadset || type == Type::bluetoothA2dp || type == Type::bluetoothSco || type == Type::mediaButton;
}

// --- AccessoryButtonMapping --------------------------------------------------------------------

AccessoryButtonMapping AccessoryButtonMapping::fromJson(const QJsonObject &json)
{
    // A missing key gives an undefined value, which the readers turn into their own fallback, so
    // no separate check for the key is needed.
    const auto at = [&json](const char *key) { return json.value(QLatin1String(key)); };
    AccessoryButtonMapping m;
    // Plain numbers fall back to 0, while optional fields further down stay unset, so "not stored"
    // remains visible for those.
    m.keyCode = integer(at("key_code"));
    m.scanCode = integer(at("scan_code"));
    m.label = textOr(at("label"), QStringLiteral("Hardware key"));
    m.androidDeviceId = integer(at("android_device_id"));
    m.androidSource = integer(at("android_source"));
    m.transport = optionalText(at("transport"));
    m.captureSource = optionalText(at("capture_source"));
    m.stableDeviceDescriptor = optionalText(at("stable_device_descriptor"));
    m.sourceDeviceName = optionalText(at("source_device_name"));
    m.sourceVendorId = optionalInteger(at("source_vendor_id"));
    m.sourceProductId = optionalInteger(at("source_product_id"));
    m.androidFlags = optionalInteger(at("android_flags"));
    m.rawPayload = optionalText(at("raw_payload"));
    m.rawPayloadHash = optionalText(at("raw_payload_hash"));
    m.protocol = optionalText(at("protocol"));
    m.deviceFingerprint = optionalText(at("device_fingerprint"));
    m.buttonFingerprint = optionalText(at("button_fingerprint"));
    m.canonicalButtonFingerprint = optionalText(at("canonical_button_fingerprint"));
    m.supportsHold = optionalFlag(at("supports_hold"));
    m.supportsBackgroundDelivery = optionalFlag(at("supports_background_delivery"));
    m.supportsConsumption = optionalFlag(at("supports_consumption"));
    m.confidence = optionalReal(at("confidence"));
    m.assignedAt = dateTime(at("assigned_at"));
    return m;
}

// Unset fields are still listed, so the set of keys is the same for every mapping. An assignment
// time that fell back to the epoch on reading is written out again as the epoch.
OrderedJson AccessoryButtonMapping::toJson() const
{
    const auto s = [](const char *key) { return QString::fromLatin1(key); };
    return {
        { s("key_code"), keyCode },
        { s("scan_code"), scanCode },
        { s("label"), label },
        { s("android_device_id"), androidDeviceId },
        { s("android_source"), androidSource },
        { s("transport"), opt(transport) },
        { s("capture_source"), opt(captureSource) },
        { s("stable_device_descriptor"), opt(stableDeviceDescriptor) },
        { s("source_device_name"), opt(sourceDeviceName) },
        { s("source_vendor_id"), opt(sourceVendorId) },
        { s("source_product_id"), opt(sourceProductId) },
        { s("android_flags"), opt(androidFlags) },
        { s("raw_payload"), opt(rawPayload) },
        { s("raw_payload_hash"), opt(rawPayloadHash) },
        { s("protocol"), opt(protocol) },
        { s("device_fingerprint"), opt(deviceFingerprint) },
        { s("button_fingerprint"), opt(buttonFingerprint) },
        { s("canonical_button_fingerprint"), opt(canonicalButtonFingerprint) },
        { s("supports_hold"), opt(supportsHold) },
        { s("supports_background_delivery"), opt(supportsBackgroundDelivery) },
        { s("supports_consumption"), opt(supportsConsumption) },
        { s("confidence"), opt(confidence) },
        { s("assigned_at"), toIsoUtc(assignedAt) },
    };
}

AccessoryButtonMapping AccessoryButtonMapping::fromKeyEvent(const HwKeyEvent &event)
{
    // Normalised once; the protocol, fingerprints, abilities and confidence below are taken from
    // this result, the other key details straight from the event.
    const AccessoryInputEvent normalised = AccessoryInputEvent::fromHardwareKey(event);
    AccessoryButtonMapping m;
    m.keyCode = event.keyCode;
    m.scanCode = event.scanCode;
    m.label = event.label();
    m.androidDeviceId = event.androidDeviceId;
    m.androidSource = event.androidSource;
    m.androidFlags = event.androidFlags;
    // Taken from the raw event, so an absent transport or capture source stays unset instead of
    // turning into the word "unknown".
    m.transport = event.transport;
    m.captureSource = event.captureSource;
    m.stableDeviceDescriptor = event.stableDeviceDescriptor;
    m.sourceDeviceName = event.deviceName;
    m.sourceVendorId = event.vendorId;
    m.sourceProductId = event.productId;
    m.rawPayload = event.rawPayload;
    m.rawPayloadHash = event.rawPayloadHash;
    // The resolved protocol, not the event's own text: a media session event with key code 85 and
    // no protocol name is stored as "avrcp".
    m.protocol = AccessoryInputProtocolX::wireName(normalised.protocol);
    m.deviceFingerprint = normalised.deviceStableFingerprint;
    m.buttonFingerprint = normalised.buttonStableFingerprint;
    m.canonicalButtonFingerprint = normalised.canonicalButtonFingerprint();
    m.supportsHold = normalised.supportsHold;
    m.supportsBackgroundDelivery = normalised.supportsBackgroundDelivery;
    m.supportsConsumption = normalised.supportsConsumption;
    m.confidence = normalised.confidence;
    // The time of assignment by the application's clock, not the time at which the key was
    // pressed.
    m.assignedAt = Clock::instance().nowUtc();
    return m;
}

// Goes from the strongest evidence to the weakest, and the first kind of fingerprint both sides
// have decides alone. The result is the same whichever mapping is asked.
bool AccessoryButtonMapping::conflictsWith(const AccessoryButtonMapping &other) const
{
    const auto bothSet = [](const std::optional<QString> &a, const std::optional<QString> &b) {
        return !trimmedOrEmpty(a).isEmpty() && !trimmedOrEmpty(b).isEmpty();
    };
    // Settles the matter in both directions. The capture source isn't part of this fingerprint, so
    // one button learned through two capture sources is still recognised, and key codes are no
    // longer looked at.
    if (bothSet(canonicalButtonFingerprint, other.canonicalButtonFingerprint))
        return trimmedOrEmpty(canonicalButtonFingerprint) == trimmedOrEmpty(other.canonicalButtonFingerprint);
    // Reached when at least one side lacks the canonical form. This fingerprint may include the
    // capture source, so it separates more finely.
    if (bothSet(buttonFingerprint, other.buttonFingerprint))
        return trimmedOrEmpty(buttonFingerprint) == trimmedOrEmpty(other.buttonFingerprint);
    // From here on there is no shared kind of button fingerprint, so equal key codes are the
    // minimum.
    if (keyCode != other.keyCode)
        return false;
    // Device details can only rule a conflict out, and only when both sides have them and they
    // differ. A detail missing on one side leaves the question open.
    if (bothSet(deviceFingerprint, other.deviceFingerprint) && trimmedOrEmpty(deviceFingerprint) != trimmedOrEmpty(other.deviceFingerprint))
        return false;
    if (bothSet(stableDeviceDescriptor, other.stableDeviceDescriptor)
        && trimmedOrEmpty(stableDeviceDescriptor) != trimmedOrEmpty(other.stableDeviceDescriptor))
        return false;
    // Scan code 0 means not known. With equal key codes, 226 against 164 is no conflict, but 226
    // against 0 may still be one.
    if (scanCode != 0 && other.scanCode != 0 && scanCode != other.scanCode)
        return false;
    // Same key code and nothing to tell the two apart, so it is treated as a conflict; doubt
    // counts in favour of warning.
    return true;
}

// Parts without a value are skipped along with their separator: label "Hook", transport
// "media_session" and scan code 226 give "Hook / media_session / scan 226".
QString AccessoryButtonMapping::rawIdentityLabel() const
{
    QStringList parts { label };
    for (const auto &part : { transport, captureSource }) {
        if (part)
            parts << *part;
    }
    if (scanCode != 0)
        parts << QStringLiteral("scan ") + QString::number(scanCode);
    for (const auto &part : { sourceDeviceName, protocol, buttonFingerprint, stableDeviceDescriptor }) {
        if (part)
            parts << *part;
    }
    return parts.join(QStringLiteral(" / "));
}

// --- AccessoryDeviceConfig ---------------------------------------------------------------------

AccessoryDeviceConfig AccessoryDeviceConfig::fromJson(const QJsonObject &json)
{
    const auto at = [&json](const char *key) { return json.value(QLatin1String(key)); };
    AccessoryDeviceConfig c;
    // A record without an id gets an empty one and is still returned, so a caller that needs an id
    // has to check for it.
    c.stableId = textOr(at("stable_id"), QString());
    c.displayName = textOr(at("display_name"), QStringLiteral("Accessory"));
    c.connectionType = AccessoryConnectionTypeLabel::fromPersistence(jsonValueText(at("connection_type")));
    c.lastTransportLabel = textOr(at("last_transport_label"), QStringLiteral("Accessory"));
    c.lastSeenAt = dateTime(at("last_seen_at"));
    // The two mappings are read independently, so one that is missing doesn't affect the other.
    c.pttMapping = mappingFrom(at("ptt_mapping"));
    c.sosMapping = mappingFrom(at("sos_mapping"));
    return c;
}

// An accessory without a button for an action is written with an empty entry, which mappingFrom()
// reads back as no mapping.
OrderedJson AccessoryDeviceConfig::toJson() const
{
    return {
        { QStringLiteral("stable_id"), stableId },
        { QStringLiteral("display_name"), displayName },
        { QStringLiteral("connection_type"), AccessoryConnectionTypeLabel::persistenceName(connectionType) },
        { QStringLiteral("last_transport_label"), lastTransportLabel },
        { QStringLiteral("last_seen_at"), toIsoUtc(lastSeenAt) },
        { QStringLiteral("ptt_mapping"), optMapping(pttMapping) },
        { QStringLiteral("sos_mapping"), optMapping(sosMapping) },
    };
}

// Replaces just what the changes contain. The stable id is never among the replaced fields, so the
// copy still stands for the same accessory.
AccessoryDeviceConfig AccessoryDeviceConfig::copyWith(const Changes &changes) const
{
    AccessoryDeviceConfig c = *this;
    if (changes.displayName)
        c.displayName = *changes.displayName;
    if (changes.connectionType)
        c.connectionType = *changes.connectionType;
    if (changes.lastTransportLabel)
        c.lastTransportLabel = *changes.lastTransportLabel;
    if (changes.lastSeenAt)
        c.lastSeenAt = *changes.lastSeenAt;
    if (changes.pttMapping)
        c.pttMapping = *changes.pttMapping;
    if (changes.sosMapping)
        c.sosMapping = *changes.sosMapping;
    return c;
}

// Returns a reference into this object, so it mustn't outlive the config; don't call it on a
// temporary and keep the result.
const std::optional<AccessoryButtonMapping> &AccessoryDeviceConfig::mappingFor(AccessoryHotkeyAction action) const
{
    return action == AccessoryHotkeyAction::ptt ? pttMapping : sosMapping;
}

// --- AccessoryDevice ---------------------------------------------------------------------------

AccessoryDeviceConfig AccessoryDevice::toConfig(const QDateTime &nowUtc) const
{
    // Saves identity, labels and mappings. Connection state, audio, microphone and details are
    // left out, and remembered() has to fill them in again.
    AccessoryDeviceConfig c;
    c.stableId = stableId;
    c.displayName = displayName;
    c.connectionType = connectionType;
    c.lastTransportLabel = transportLabel;
    // The caller supplies the time; converting it here keeps stored times in UTC even if a local
    // time is passed.
    c.lastSeenAt = nowUtc.toUTC();
    c.pttMapping = pttMapping;
    c.sosMapping = sosMapping;
    return c;
}

// The counterpart of toConfig(), for an accessory known from storage rather than currently found.
AccessoryDevice AccessoryDevice::remembered(const AccessoryDeviceConfig &config)
{
    AccessoryDevice d;
    d.stableId = config.stableId;
    d.displayName = config.displayName;
    d.connectionType = config.connectionType;
    d.transportLabel = config.lastTransportLabel;
    d.connected = false;
    // Inferred from the connection type, since the config doesn't record it: everything except a
    // plain USB device counts as having audio, an unknown type included.
    d.hasAudio = config.connectionType != Type::usbDevice;
    d.hasMic = false;
    d.hasMediaButtons = AccessoryConnectionTypeLabel::isMediaButtonCapable(config.connectionType);
    d.details = { QStringLiteral("Last seen ") + accessoryCompactDate(config.lastSeenAt) };
    d.pttMapping = config.pttMapping;
    d.sosMapping = config.sosMapping;
    return d;
}

// The reference points into this device and is valid only as long as the device is.
const std::optional<AccessoryButtonMapping> &AccessoryDevice::mappingFor(AccessoryHotkeyAction action) const
{
    return action == AccessoryHotkeyAction::ptt ? pttMapping : sosMapping;
}

QString accessoryCompactDate(const QDateTime &time)
{
    // Catches the epoch that dateTime() puts in for an unreadable time.
    if (time.toMSecsSinceEpoch() == 0)
        return QStringLiteral("before this session");
    // The day is taken in UTC, so it doesn't depend on the machine's zone: 23:30 on 5 March at two
    // hours behind UTC shows as 6 March.
    const QDate day = time.toUTC().date();
    // Zero padding keeps the width fixed, so the sixth of March 2024 becomes "2024-03-06".
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString accessoryLearningStatusName(AccessoryLearningStatus status)
{
    using S = AccessoryLearningStatus;
    // There is no default label, so compilers that check enum switches can point out a status
    // added without a name.
    switch (status) {
    case S::idle:
        return QStringLiteral("idle");
    case S::waiting:
        return QStringLiteral("waiting");
    case S::detected:
        return QStringLiteral("detected");
    case S::saved:
        return QStringLiteral("saved");
    case S::conflict:
        return QStringLiteral("conflict");
    case S::timeout:
        return QStringLiteral("timeout");
    case S::saveFailed:
        return QStringLiteral("saveFailed");
    case S::disconnected:
        return QStringLiteral("disconnected");
    case S::unsupported:
        return QStringLiteral("unsupported");
    }
    // Reached only by a value outside the enumerators handled above.
    return QStringLiteral("idle");
}

} // namespace zelmor
