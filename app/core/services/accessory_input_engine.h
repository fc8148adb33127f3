#pragma once

#include "core/helper/ordered_json.h"
#include "core/services/hardware_keys.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// How a key event reached the client.
enum class AccessoryInputTransport {
    androidKeyEvent,
    androidInputDevice,
    mediaSession,
    mediaButtonReceiver,
    accessibility,
    bluetoothClassic,
    bluetoothLe,
    usb,
    wiredHeadset,
    network,
    volumeFallback,
    unknown,
};

struct AccessoryInputTransportX
{
    // "android_keyevent", "media_session", ...
    [[nodiscard]] static QString persistenceName(AccessoryInputTransport transport);
    // Exact match after trimming; "media_button" also reads as mediaSession; anything else unknown.
    [[nodiscard]] static AccessoryInputTransport fromNative(const std::optional<QString> &text);
};

enum class AccessoryInputProtocol {
    keyEvent,
    inputDevice,
    avrcp,
    hfp,
    bluetoothHid,
    publicBluetoothProtocol,
    bleGattNotification,
    bleGattIndication,
    hidOverGatt,
    usbHid,
    usbInterrupt,
    usbBulk,
    wiredMediaButton,
    tcp,
    udp,
    websocket,
    httpCallback,
    volumeState,
    unknown,
};

struct AccessoryInputProtocolX
{
    [[nodiscard]] static QString wireName(AccessoryInputProtocol protocol);
    // A given name must match exactly; without one the transport (and for media buttons the key
    // code) decides.
    [[nodiscard]] static AccessoryInputProtocol fromNative(
        const std::optional<QString> &text, qint64 keyCode, AccessoryInputTransport transport);
};

enum class AccessoryInputAction { down, up, unknown };

// One raw key event, normalised: who sent it, over what, what it can do, and fingerprints that
// name the device and the button across capture paths.
struct AccessoryInputEvent
{
    QString eventId;
    QDateTime timestamp;
    std::optional<qint64> downTime;
    AccessoryInputTransport transport = AccessoryInputTransport::unknown;
    AccessoryInputProtocol protocol = AccessoryInputProtocol::unknown;
    QString captureSource;
    std::optional<QString> deviceRuntimeId;
    QString deviceStableFingerprint;
    std::optional<QString> deviceDescriptor;
    std::optional<QString> deviceName;
    QVariant manufacturer, model;
    std::optional<qint64> vendorId, productId;
    std::optional<QString> bluetoothIdentity;
    QVariant bluetoothProfile, bluetoothTransport;
    QVariant bleServiceUuid, bleCharacteristicUuid, bleDescriptorUuid;
    QVariant usbVendorId, usbProductId, usbInterfaceId, usbEndpointAddress, usbReportId;
    QVariant networkEndpointIdentity, networkProtocol;
    qint64 keyCode = 0;
    qint64 scanCode = 0;
    QVariant hidUsagePage, hidUsage;
    QVariant mediaCommand, avrcpCommand, hfpCommand;
    qint64 rawCode = 0;
    std::optional<QString> rawPayloadHash;
    AccessoryInputAction action = AccessoryInputAction::unknown;
    qint64 repeatCount = 0;
    qint64 androidSource = 0;
    std::optional<qint64> androidFlags;
    bool supportsDown = true;
    bool supportsUp = true;
    bool supportsHold = true;
    bool supportsConsumption = false;
    bool supportsDeviceIdentity = false;
    bool supportsBackgroundDelivery = false;
    double confidence = 0;
    QString buttonStableFingerprint;

    [[nodiscard]] static AccessoryInputEvent fromHardwareKey(const HwKeyEvent &event);
    // The button fingerprint without the capture path, so two paths that see the same button of
    // the same device agree. Always computed here, never taken from the platform.
    [[nodiscard]] QString canonicalButtonFingerprint() const;
    // The 49 keys, in order; absent values as null.
    [[nodiscard]] OrderedJson toJson() const;
};

struct DeviceFingerprintStrategy
{
    [[nodiscard]] static QString fromHardwareKey(const HwKeyEvent &event);
};

struct AccessoryButtonFingerprintStrategy
{
    // "button:" over device, transport, protocol, capture source and the button's own fields.
    [[nodiscard]] static QString fromFields(const AccessoryInputEvent &event);
    // The same without the capture source.
    [[nodiscard]] static QString canonicalFromFields(const AccessoryInputEvent &event);
};

} // namespace zelmor
