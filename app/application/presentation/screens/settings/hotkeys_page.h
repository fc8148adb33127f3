#pragma once

// The hotkey pages' states: the overview of the phone's two hotkeys and each accessory's learned
// buttons, the PTT and SOS key sections, and the listening sheet that takes the next key press.
// The phone keys are the settings controller's; the accessories are the accessory service's.
#include "application/presentation/screens/settings/settings_controller.h"
#include "core/services/hardware_keys.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelmor {

class AccessoryControlService;

class SettingsHotkeysState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // The two phone rows' values: the key's name, "None" without a key, "Off" when switched off.
    Q_PROPERTY(QString pttValue READ pttValue NOTIFY changed)
    Q_PROPERTY(QString sosValue READ sosValue NOTIFY changed)
    // [{stableId, name, wired, pttLabel, sosLabel}] in the service's order; a label is "" when
    // no button is learned for that action.
    Q_PROPERTY(QVariantList connected READ connected NOTIFY changed)
    // [{stableId, name, line}]: the accessories stored but not connected now.
    Q_PROPERTY(QVariantList remembered READ remembered NOTIFY changed)
    Q_PROPERTY(QString rememberedTitle READ rememberedTitle NOTIFY changed)

public:
    // On the process-wide accessory service.
    explicit SettingsHotkeysState(QObject *parent = nullptr);
    SettingsHotkeysState(AccessoryControlService &service, QObject *parent = nullptr);

    [[nodiscard]] SettingsController *controller() const { return _controller; }
    void setController(SettingsController *controller);
    [[nodiscard]] QString pttValue() const;
    [[nodiscard]] QString sosValue() const;
    [[nodiscard]] QVariantList connected() const;
    [[nodiscard]] QVariantList remembered() const;
    [[nodiscard]] QString rememberedTitle() const;

    // action: "ptt" or "sos".
    Q_INVOKABLE void clearButton(const QString &stableId, const QString &action);
    // Forgets a remembered accessory; letGoDone follows once it is forgotten.
    Q_INVOKABLE void letGo(const QString &stableId);

    // "None" without a key, else the key's name.
    [[nodiscard]] static QString nameOf(qint64 code, qint64 scan);
    // "1 accessory remembered", "3 accessories remembered".
    [[nodiscard]] static QString rememberedTitleFor(qsizetype count);

Q_SIGNALS:
    void changed();
    void controllerChanged();
    void letGoDone(const QString &stableId);

private:
    QCoro::Task<> letGoAsync(QString stableId);

    AccessoryControlService &_service;
    QPointer<SettingsController> _controller;
    QMetaObject::Connection _controllerLink;
};

// One of the two key sections: its switch, its chips of phone keys and the key it has.
class HotkeySectionState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsController *controller READ controller WRITE setController NOTIFY changed)
    // False for the PTT section, true for the SOS section.
    Q_PROPERTY(bool sos READ sos WRITE setSos NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    // The key's name, "None" without one.
    Q_PROPERTY(QString keyName READ keyName NOTIFY changed)
    // [{code, label, selected, taken}]: one chip per phone key on offer; `taken` is the other
    // action's key, shown with its tag and not to be chosen.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    explicit HotkeySectionState(QObject *parent = nullptr);

    [[nodiscard]] SettingsController *controller() const { return _controller; }
    void setController(SettingsController *controller);
    [[nodiscard]] bool sos() const { return _sos; }
    void setSos(bool sos);
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] bool hasKey() const;
    [[nodiscard]] QString keyName() const;
    [[nodiscard]] QVariantList chips() const;

    // Once the page has slid in: which phone keys can be offered.
    Q_INVOKABLE void ensureKeysKnown();
    Q_INVOKABLE void setEnabled(bool on);
    // The "None" chip: selecting it clears the key, deselecting it does nothing.
    Q_INVOKABLE void chooseNone(bool selected);
    // A key's chip: selecting picks it, deselecting the chosen one clears the key.
    Q_INVOKABLE void chooseKey(int code, bool selected);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] SettingsController &own() const;
    [[nodiscard]] int ownCode() const;
    [[nodiscard]] int otherCode() const;
    void clear();

    QPointer<SettingsController> _controller;
    QMetaObject::Connection _controllerLink;
    bool _sos = false;
};

// One opening of a listening sheet: while listening, the next fitting key press becomes the
// section's key. Listening ends with the object, however the sheet closed.
class HotkeyListening : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsController *controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(bool sos READ sos WRITE setSos NOTIFY changed)
    Q_PROPERTY(bool listening READ listening NOTIFY changed)

public:
    explicit HotkeyListening(QObject *parent = nullptr);
    ~HotkeyListening() override;

    [[nodiscard]] SettingsController *controller() const { return _controller; }
    void setController(SettingsController *controller);
    [[nodiscard]] bool sos() const { return _sos; }
    void setSos(bool sos);
    [[nodiscard]] bool listening() const { return bool(_listener); }

    // The sheet's button: starts listening while idle, stops while listening.
    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();
    // A key was stored; the sheet closes.
    void assigned();

private:
    void take(const HwKeyEvent &event);
    void stop();
    static QCoro::Task<> assign(QPointer<HotkeyListening> self, QPointer<SettingsController> controller, bool sos, HwKeyEvent event);

    QPointer<SettingsController> _controller;
    bool _sos = false;
    bool _assigning = false;
    HardwareKeys::Listener _listener;
};

} // namespace zelmor
