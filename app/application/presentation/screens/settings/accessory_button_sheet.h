#pragma once

// The accessory button sheet's state: one learning run of the accessory service for one
// accessory and action, followed while the sheet is open and cancelled when it goes.
#include "core/services/accessory_learning_state.h"
#include "core/services/accessory_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class AccessoryControlService;

class AccessoryButtonSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Set once, before start(): the accessory and "ptt" or "sos".
    Q_PROPERTY(QString stableId READ stableId WRITE setStableId NOTIFY changed)
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The learning status when the service's run is this sheet's, else "idle": "waiting",
    // "detected", "saved", "conflict", "timeout", "saveFailed", "disconnected", "unsupported".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    // On the process-wide accessory service.
    explicit AccessoryButtonSheetState(QObject *parent = nullptr);
    AccessoryButtonSheetState(AccessoryControlService &service, QObject *parent = nullptr);
    // However the sheet closed, an unfinished run ends with it.
    ~AccessoryButtonSheetState() override;

    [[nodiscard]] QString stableId() const { return _device.stableId; }
    void setStableId(const QString &stableId);
    [[nodiscard]] QString action() const;
    void setAction(const QString &action);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString message() const;

    // Starts a learning run; "Listen again" starts a fresh one.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();
    // The button was saved: the sheet closes, once.
    void closeRequested();

private:
    [[nodiscard]] bool runIsOurs() const;
    void followService();

    AccessoryControlService &_service;
    AccessoryDevice _device;
    AccessoryHotkeyAction _action = AccessoryHotkeyAction::ptt;
    bool _closeAsked = false;
};

} // namespace zelmor
