#include "application/presentation/screens/settings/hotkeys_page.h"

#include "application/presentation/screens/settings/settings_controller.h"
#include "core/async/async.h"
#include "core/notifications/app_notifications.h"
#include "core/services/accessory_control_service.h"

#include <QVariantMap>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("settings_hotkeys");

bool isWired(AccessoryConnectionType type)
{
    return type == AccessoryConnectionType::wiredHeadset || type == AccessoryConnectionType::usbAudio
        || type == AccessoryConnectionType::usbDevice;
}

QString labelOf(const std::optional<AccessoryButtonMapping> &mapping)
{
    return mapping ? mapping->label : QString();
}

AccessoryHotkeyAction actionNamed(const QString &action)
{
    if (action == QLatin1String("ptt"))
        return AccessoryHotkeyAction::ptt;
    if (action == QLatin1String("sos"))
        return AccessoryHotkeyAction::sos;
    throw ArgumentError(QStringLiteral("No such hotkey action"), action, QStringLiteral("action"));
}

} // namespace

// --- The hotkeys page ------------------------------------------------------------------------

SettingsHotkeysState::SettingsHotkeysState(QObject *parent)
    : SettingsHotkeysState(AccessoryControlService::instance(), parent)
{ }

SettingsHotkeysState::SettingsHotkeysState(AccessoryControlService &service, QObject *parent)
    : QObject(parent)
    , _service(service)
{
    connect(&_service, &AccessoryControlService::changed, this, &SettingsHotkeysState::changed);
    startDetached(_service.init(), origin);
}

void SettingsHotkeysState::setController(SettingsController *controller)
{
    if (_controller == controller)
        return;
    disconnect(_controllerLink);
    _controller = controller;
    if (controller) {
        _controllerLink = connect(controller, &SettingsController::changed, this, &SettingsHotkeysState::changed);
        startDetached(controller->ensureKeysKnown(), origin);
    }
    Q_EMIT controllerChanged();
    Q_EMIT changed();
}

QString SettingsHotkeysState::nameOf(qint64 code, qint64 scan)
{
    return code < 0 ? QStringLiteral("None") : HardwareKeys::labelFor(code, scan);
}

QString SettingsHotkeysState::rememberedTitleFor(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 accessory remembered") : QString::number(count) + QStringLiteral(" accessories remembered");
}

QString SettingsHotkeysState::pttValue() const
{
    if (!_controller)
        return {};
    return _controller->hotkeyEnabled() ? nameOf(_controller->hotkeyCode(), _controller->hotkeyScan()) : QStringLiteral("Off");
}

QString SettingsHotkeysState::sosValue() const
{
    if (!_controller)
        return {};
    return _controller->sosHotkeyEnabled() ? nameOf(_controller->sosHotkeyCode(), _controller->sosHotkeyScan()) : QStringLiteral("Off");
}

QVariantList SettingsHotkeysState::connected() const
{
    QVariantList rows;
    for (const AccessoryDevice &device : _service.connectedDevices())
        rows << QVariantMap { { QStringLiteral("stableId"), device.stableId }, { QStringLiteral("name"), device.displayName },
            { QStringLiteral("wired"), isWired(device.connectionType) }, { QStringLiteral("pttLabel"), labelOf(device.pttMapping) },
            { QStringLiteral("sosLabel"), labelOf(device.sosMapping) } };
    return rows;
}

QVariantList SettingsHotkeysState::remembered() const
{
    QVariantList rows;
    for (const AccessoryDevice &device : _service.rememberedDevices()) {
        QStringList parts;
        if (device.pttMapping)
            parts << QStringLiteral("Talk: ") + device.pttMapping->label;
        if (device.sosMapping)
            parts << QStringLiteral("SOS: ") + device.sosMapping->label;
        rows << QVariantMap { { QStringLiteral("stableId"), device.stableId }, { QStringLiteral("name"), device.displayName },
            { QStringLiteral("line"), parts.join(QStringLiteral("   ·   ")) } };
    }
    return rows;
}

QString SettingsHotkeysState::rememberedTitle() const
{
    return rememberedTitleFor(_service.rememberedDevices().size());
}

void SettingsHotkeysState::clearButton(const QString &stableId, const QString &action)
{
    try {
        startDetached(_service.clearMapping(stableId, actionNamed(action)), origin);
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

void SettingsHotkeysState::letGo(const QString &stableId)
{
    startDetached(letGoAsync(stableId), origin);
}

QCoro::Task<> SettingsHotkeysState::letGoAsync(QString stableId)
{
    QPointer<SettingsHotkeysState> self(this);
    co_await _service.forgetDevice(stableId);
    if (self)
        Q_EMIT self->letGoDone(stableId);
}

// --- A key section ---------------------------------------------------------------------------

HotkeySectionState::HotkeySectionState(QObject *parent)
    : QObject(parent)
{ }

void HotkeySectionState::setController(SettingsController *controller)
{
    if (_controller == controller)
        return;
    disconnect(_controllerLink);
    _controller = controller;
    if (controller)
        _controllerLink = connect(controller, &SettingsController::changed, this, &HotkeySectionState::changed);
    Q_EMIT changed();
}

void HotkeySectionState::setSos(bool sos)
{
    if (_sos == sos)
        return;
    _sos = sos;
    Q_EMIT changed();
}

SettingsController &HotkeySectionState::own() const
{
    if (!_controller)
        throw StateError(QStringLiteral("The hotkey section has no settings controller"));
    return *_controller;
}

int HotkeySectionState::ownCode() const
{
    if (!_controller)
        return -1;
    return _sos ? _controller->sosHotkeyCode() : _controller->hotkeyCode();
}

int HotkeySectionState::otherCode() const
{
    if (!_controller)
        return -1;
    return _sos ? _controller->hotkeyCode() : _controller->sosHotkeyCode();
}

bool HotkeySectionState::enabled() const
{
    if (!_controller)
        return false;
    return _sos ? _controller->sosHotkeyEnabled() : _controller->hotkeyEnabled();
}

bool HotkeySectionState::hasKey() const
{
    return ownCode() >= 0;
}

QString HotkeySectionState::keyName() const
{
    if (!_controller)
        return SettingsHotkeysState::nameOf(-1, 0);
    return SettingsHotkeysState::nameOf(ownCode(), _sos ? _controller->sosHotkeyScan() : _controller->hotkeyScan());
}

QVariantList HotkeySectionState::chips() const
{
    QVariantList rows;
    if (!_controller)
        return rows;
    const QString tag = _sos ? QStringLiteral("PTT") : QStringLiteral("SOS");
    for (const int code : _controller->phoneKeysOnOffer()) {
        const bool taken = code == otherCode();
        QString label = HardwareKeys::labelFor(code);
        if (taken)
            label += QStringLiteral(" (") + tag + QLatin1Char(')');
        rows << QVariantMap { { QStringLiteral("code"), code }, { QStringLiteral("label"), label },
            { QStringLiteral("selected"), code == ownCode() }, { QStringLiteral("taken"), taken } };
    }
    return rows;
}

void HotkeySectionState::ensureKeysKnown()
{
    try {
        startDetached(own().ensureKeysKnown(), origin);
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

void HotkeySectionState::setEnabled(bool on)
{
    try {
        startDetached(_sos ? own().setSosHotkeyEnabled(on) : own().setHotkeyEnabled(on), origin);
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

void HotkeySectionState::clear()
{
    startDetached(_sos ? own().clearSosHotkey() : own().clearHotkey(), origin);
}

void HotkeySectionState::chooseNone(bool selected)
{
    try {
        if (selected)
            clear();
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

void HotkeySectionState::chooseKey(int code, bool selected)
{
    try {
        // The other action's key is shown but cannot be chosen.
        if (code == otherCode())
            return;
        if (selected)
            startDetached(_sos ? own().pickSosHotkey(code) : own().pickHotkey(code), origin);
        else if (code == ownCode())
            clear();
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
}

// --- A listening sheet -----------------------------------------------------------------------

HotkeyListening::HotkeyListening(QObject *parent)
    : QObject(parent)
{ }

HotkeyListening::~HotkeyListening()
{
    if (_listener)
        HardwareKeys::removeListener(_listener);
}

void HotkeyListening::setController(SettingsController *controller)
{
    if (_controller == controller)
        return;
    _controller = controller;
    Q_EMIT changed();
}

void HotkeyListening::setSos(bool sos)
{
    if (_sos == sos)
        return;
    _sos = sos;
    Q_EMIT changed();
}

void HotkeyListening::toggle()
{
    if (_listener) {
        stop();
        return;
    }
    QPointer<HotkeyListening> self(this);
    _listener = HardwareKeys::makeListener([self](const HwKeyEvent &event) {
        if (self)
            self->take(event);
    });
    HardwareKeys::addListener(_listener);
    Q_EMIT changed();
}

void HotkeyListening::stop()
{
    if (!_listener)
        return;
    HardwareKeys::removeListener(_listener);
    _listener.reset();
    Q_EMIT changed();
}

void HotkeyListening::take(const HwKeyEvent &event)
{
    if (!_controller || _assigning)
        return;
    if (!HardwareKeys::isAssignable(event.keyCode) || !event.isDown || event.repeatCount != 0)
        return;
    if (_sos) {
        // The PTT key is passed over without a word.
        if (event.keyCode == _controller->hotkeyCode())
            return;
    } else if (event.keyCode == _controller->sosHotkeyCode()) {
        AppNotifications::instance().warning(QStringLiteral("This key is reserved for SOS"));
        return;
    }
    // One press is taken; any that follow while it is stored are not.
    _assigning = true;
    startDetached(assign(this, _controller, _sos, event), origin);
}

QCoro::Task<> HotkeyListening::assign(QPointer<HotkeyListening> self, QPointer<SettingsController> controller, bool sos, HwKeyEvent event)
{
    const AccessoryButtonMapping mapping = AccessoryButtonMapping::fromKeyEvent(event);
    const SettingsController::KeyPress press { mapping.transport.value_or(QString()), mapping.stableDeviceDescriptor.value_or(QString()),
        mapping.deviceFingerprint.value_or(QString()), mapping.buttonFingerprint.value_or(QString()),
        mapping.canonicalButtonFingerprint.value_or(QString()) };
    if (!controller)
        co_return;
    if (sos) {
        auto pick = controller->pickSosHotkey(event.keyCode, event.scanCode, press);
        co_await pick;
    } else {
        auto pick = controller->pickHotkey(event.keyCode, event.scanCode, press);
        co_await pick;
    }
    if (!self)
        co_return;
    self->_assigning = false;
    self->stop();
    Q_EMIT self->assigned();
}

} // namespace zelmor
