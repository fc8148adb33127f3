#pragma once

#include "core/services/accessory_control_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

namespace zelmor {

// The accessory controls page's view of AccessoryControlService: the accessories as plain maps
// for QML, the learning sheet's state, and the page's actions. Holds no accessory state of its
// own; it re-reads the service on every change.
class Cli010AccessoryControlsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty when the stored configurations loaded.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // Each device: stableId, displayName, connectionType (its persistence name), transportLabel,
    // connected, hasAudio, hasMic, hasMediaButtons, usbVendorId and usbProductId (both or neither
    // set, else -1), detailsLine (the first three details joined by " • "), pttLabel and sosLabel
    // ("" when not assigned) and canForget.
    Q_PROPERTY(QVariantList connectedDevices READ connectedDevices NOTIFY changed)
    Q_PROPERTY(QVariantList rememberedDevices READ rememberedDevices NOTIFY changed)
    Q_PROPERTY(QStringList permissionMessages READ permissionMessages NOTIFY changed)
    // The buttons in force; "" when none.
    Q_PROPERTY(QString activePttLabel READ activePttLabel NOTIFY changed)
    Q_PROPERTY(QString activeSosLabel READ activeSosLabel NOTIFY changed)
    // "idle", "waiting", "detected", "saved", "conflict", "timeout", "saveFailed", "disconnected", "unsupported".
    Q_PROPERTY(QString learningStatus READ learningStatus NOTIFY changed)
    // The service's sentence; "" when none.
    Q_PROPERTY(QString learningMessage READ learningMessage NOTIFY changed)
    Q_PROPERTY(QString detectedLabel READ detectedLabel NOTIFY changed)
    Q_PROPERTY(bool showAccessibilityPrompt READ showAccessibilityPrompt NOTIFY changed)
    // "PTT" or "SOS" for the sheet's title, and the accessory it was opened for.
    Q_PROPERTY(QString sheetAction READ sheetAction NOTIFY changed)
    Q_PROPERTY(QString sheetDeviceName READ sheetDeviceName NOTIFY changed)

public:
    // On the process-wide service, taken when first needed.
    explicit Cli010AccessoryControlsController(QObject *parent = nullptr);
    explicit Cli010AccessoryControlsController(AccessoryControlService &service, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const;
    [[nodiscard]] QString loadError() const;
    [[nodiscard]] QVariantList connectedDevices() const;
    [[nodiscard]] QVariantList rememberedDevices() const;
    [[nodiscard]] QStringList permissionMessages() const;
    [[nodiscard]] QString activePttLabel() const;
    [[nodiscard]] QString activeSosLabel() const;
    [[nodiscard]] QString learningStatus() const;
    [[nodiscard]] QString learningMessage() const;
    [[nodiscard]] QString detectedLabel() const;
    [[nodiscard]] bool showAccessibilityPrompt() const;
    [[nodiscard]] QString sheetAction() const;
    [[nodiscard]] QString sheetDeviceName() const;

    // Loads the stored accessories (once per process).
    Q_INVOKABLE void warmUp();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void forget(const QString &stableId);
    // action: "ptt" or "sos". Opens learning for a listed device.
    Q_INVOKABLE void startLearning(const QString &stableId, const QString &action);
    // The sheet's Restart: the same device and action again.
    Q_INVOKABLE void restartLearning();
    Q_INVOKABLE void cancelLearning();
    // However the sheet closed: an unfinished learning is cancelled.
    Q_INVOKABLE void sheetClosed();
    Q_INVOKABLE void openAccessibilitySettings();

Q_SIGNALS:
    void changed();

private:
    AccessoryControlService &service() const;
    void attach() const;
    [[nodiscard]] std::optional<AccessoryDevice> findDevice(const QString &stableId) const;

    mutable QPointer<AccessoryControlService> _service;
    std::optional<AccessoryDevice> _sheetDevice;
    std::optional<AccessoryHotkeyAction> _sheetAction;
};

} // namespace zelmor
