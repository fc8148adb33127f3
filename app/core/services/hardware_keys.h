#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// One raw physical-key event as a platform's key capture hands it over. Key codes are those of
// the phone platform's key events (24 volume up, 79 headset hook, ...). Fields of kind "value"
// hold a number or a text, as the platform gives them; they are only copied and used as text.
struct HwKeyEvent
{
    qint64 keyCode = 0;
    // 0 when none.
    qint64 scanCode = 0;
    // The platform's run-time id of the input device, 0 when none.
    qint64 androidDeviceId = 0;
    // The platform's input-source bits.
    qint64 androidSource = 0;
    bool isDown = false;
    bool isUp = false;
    // 0 for the first down of a held key.
    qint64 repeatCount = 0;

    std::optional<QString> transport;
    std::optional<QString> captureSource;
    std::optional<QString> stableDeviceDescriptor;
    std::optional<QString> deviceName;
    std::optional<qint64> vendorId;
    std::optional<qint64> productId;
    std::optional<qint64> androidFlags;
    QVariant inputDeviceTag;
    std::optional<QString> bluetoothIdentity;
    std::optional<QString> otherDeviceIdentity;
    std::optional<qint64> rawCode;
    std::optional<QString> rawPayload;
    std::optional<qint64> eventTimeMs;
    std::optional<QString> eventId;
    std::optional<qint64> downTime;
    std::optional<QString> protocol;
    std::optional<QString> deviceStableFingerprint;
    QVariant manufacturer, model;
    QVariant bluetoothProfile, bluetoothTransport;
    QVariant bleServiceUuid, bleCharacteristicUuid, bleDescriptorUuid;
    QVariant usbVendorId, usbProductId, usbInterfaceId, usbEndpointAddress, usbReportId;
    QVariant networkEndpointIdentity, networkProtocol;
    QVariant hidUsagePage, hidUsage;
    QVariant mediaCommand, avrcpCommand, hfpCommand;
    std::optional<QString> rawPayloadHash;
    std::optional<bool> supportsDown, supportsUp, supportsHold, supportsConsumption, supportsDeviceIdentity, supportsBackgroundDelivery;
    std::optional<double> confidence;
    std::optional<QString> buttonStableFingerprint;

    // The key's name for people (HardwareKeys::labelFor of the key and scan code).
    [[nodiscard]] QString label() const;
};

// The registry of physical-key listeners, with the key names and the keys that may never be
// assigned. A desktop has no physical-key capture: registering keeps nothing and no event is
// ever delivered; the switches towards the platform complete at once.
class HardwareKeys
{
public:
    // A listener's identity is its pointer, so the same one can be removed again.
    using Listener = std::shared_ptr<const std::function<void(const HwKeyEvent &)>>;
    // Answers true when it used the event up.
    using CaptureListener = std::shared_ptr<const std::function<bool(const HwKeyEvent &)>>;

    static Listener makeListener(std::function<void(const HwKeyEvent &)> f);
    static CaptureListener makeCaptureListener(std::function<bool(const HwKeyEvent &)> f);

    static void addListener(Listener listener);
    static void addCaptureListener(CaptureListener listener);
    // Removes the first entry that is the same listener; nothing when it is not there.
    static void removeListener(const Listener &listener);
    static void removeCaptureListener(const CaptureListener &listener);
    [[nodiscard]] static int listenerCount();
    [[nodiscard]] static int captureListenerCount();

    static QCoro::Task<> setMediaButtonCaptureActive(bool active);
    static QCoro::Task<> openAccessibilityKeyCaptureSettings();

    // "Volume Up", "Headset Hook", ... or "Key 300 (scan 57)".
    [[nodiscard]] static QString labelFor(qint64 keyCode, qint64 scanCode = 0);
    // False for home, back, power, menu, app switch, sleep and wake-up.
    [[nodiscard]] static bool isAssignable(qint64 keyCode);

    // Where a platform with key capture hands an event over: first to the capture listeners until
    // one uses it up, otherwise to every hardware-key listener. Nothing calls it on a desktop.
    static void deliver(const HwKeyEvent &event);

    // Tests stand in for a platform that captures keys; off on this desktop.
    static void setCaptureAvailable(bool available);
    [[nodiscard]] static bool captureAvailable();
};

} // namespace zelmor
