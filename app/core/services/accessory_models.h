#pragma once

#include "core/helper/ordered_json.h"
#include "core/services/hardware_keys.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

enum class AccessoryHotkeyAction { ptt, sos };

// "PTT" or "SOS", as texts name the action.
QString accessoryActionName(AccessoryHotkeyAction action);

enum class AccessoryConnectionType { wiredHeadset, usbAudio, usbDevice, bluetoothA2dp, bluetoothSco, mediaButton, unknown };

struct AccessoryConnectionTypeLabel
{
    // The value's own name ("wiredHeadset", "bluetoothSco", ...).
    [[nodiscard]] static QString persistenceName(AccessoryConnectionType type);
    // Exact match of the name; any other text, or none, is unknown.
    [[nodiscard]] static AccessoryConnectionType fromPersistence(const std::optional<QString> &text);
    [[nodiscard]] static bool isMediaButtonCapable(AccessoryConnectionType type);
};

// One learned button of an accessory.
struct AccessoryButtonMapping
{
    qint64 keyCode = 0;
    qint64 scanCode = 0;
    QString label;
    qint64 androidDeviceId = 0;
    qint64 androidSource = 0;
    std::optional<QString> transport;
    std::optional<QString> captureSource;
    std::optional<QString> stableDeviceDescriptor;
    std::optional<QString> sourceDeviceName;
    std::optional<qint64> sourceVendorId;
    std::optional<qint64> sourceProductId;
    std::optional<qint64> androidFlags;
    std::optional<QString> rawPayload;
    std::optional<QString> rawPayloadHash;
    std::optional<QString> protocol;
    std::optional<QString> deviceFingerprint;
    std::optional<QString> buttonFingerprint;
    std::optional<QString> canonicalButtonFingerprint;
    std::optional<bool> supportsHold;
    std::optional<bool> supportsBackgroundDelivery;
    std::optional<bool> supportsConsumption;
    std::optional<double> confidence;
    QDateTime assignedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    bool operator==(const AccessoryButtonMapping &) const = default;

    // Lenient: unreadable fields take their defaults, never an error.
    [[nodiscard]] static AccessoryButtonMapping fromJson(const QJsonObject &json);
    // All 23 keys, in order; absent values as null.
    [[nodiscard]] OrderedJson toJson() const;
    // The pressed button, normalised, stamped now.
    [[nodiscard]] static AccessoryButtonMapping fromKeyEvent(const HwKeyEvent &event);

    // Whether two mappings denote the same physical button. Fingerprints decide when both carry
    // them; otherwise the key code must match and no identity that both carry may differ (a zero
    // scan code matches any).
    [[nodiscard]] bool conflictsWith(const AccessoryButtonMapping &other) const;
    // What the learning messages call the button: label, transport, capture source, scan code,
    // device name, protocol, fingerprint and descriptor, as far as known, joined by " / ".
    [[nodiscard]] QString rawIdentityLabel() const;
};

// One remembered accessory.
struct AccessoryDeviceConfig
{
    QString stableId;
    QString displayName = QStringLiteral("Accessory");
    AccessoryConnectionType connectionType = AccessoryConnectionType::unknown;
    QString lastTransportLabel = QStringLiteral("Accessory");
    QDateTime lastSeenAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    std::optional<AccessoryButtonMapping> pttMapping;
    std::optional<AccessoryButtonMapping> sosMapping;

    bool operator==(const AccessoryDeviceConfig &) const = default;

    [[nodiscard]] static AccessoryDeviceConfig fromJson(const QJsonObject &json);
    [[nodiscard]] OrderedJson toJson() const;

    // A field left out keeps its value; for the mappings, an empty inner value clears it.
    struct Changes
    {
        std::optional<QString> displayName;
        std::optional<AccessoryConnectionType> connectionType;
        std::optional<QString> lastTransportLabel;
        std::optional<QDateTime> lastSeenAt;
        std::optional<std::optional<AccessoryButtonMapping>> pttMapping;
        std::optional<std::optional<AccessoryButtonMapping>> sosMapping;
    };
    [[nodiscard]] AccessoryDeviceConfig copyWith(const Changes &changes) const;
    [[nodiscard]] const std::optional<AccessoryButtonMapping> &mappingFor(AccessoryHotkeyAction action) const;
};

// An accessory as seen now: connected (from a platform's source) or remembered.
struct AccessoryDevice
{
    QString stableId;
    QString displayName;
    AccessoryConnectionType connectionType = AccessoryConnectionType::unknown;
    QString transportLabel;
    bool connected = false;
    bool hasAudio = false;
    bool hasMic = false;
    bool hasMediaButtons = false;
    std::optional<qint64> usbVendorId;
    std::optional<qint64> usbProductId;
    QStringList details;
    QStringList permissionMessages;
    std::optional<AccessoryButtonMapping> pttMapping;
    std::optional<AccessoryButtonMapping> sosMapping;

    bool operator==(const AccessoryDevice &) const = default;

    // Stamped `nowUtc` as last seen.
    [[nodiscard]] AccessoryDeviceConfig toConfig(const QDateTime &nowUtc) const;
    // How a remembered accessory is shown: not connected, last seen on its day.
    [[nodiscard]] static AccessoryDevice remembered(const AccessoryDeviceConfig &config);
    [[nodiscard]] const std::optional<AccessoryButtonMapping> &mappingFor(AccessoryHotkeyAction action) const;
};

// "before this session" for the epoch, else the UTC day as 2026-03-07.
QString accessoryCompactDate(const QDateTime &time);

} // namespace zelmor
