#include "application/presentation/screens/settings/accessory_button_sheet.h"

#include "core/async/async.h"
#include "core/services/accessory_control_service.h"

namespace zelmor {

AccessoryButtonSheetState::AccessoryButtonSheetState(QObject *parent)
    : AccessoryButtonSheetState(AccessoryControlService::instance(), parent)
{ }

AccessoryButtonSheetState::AccessoryButtonSheetState(AccessoryControlService &service, QObject *parent)
    : QObject(parent)
    , _service(service)
{
    connect(&_service, &AccessoryControlService::changed, this, &AccessoryButtonSheetState::followService);
}

AccessoryButtonSheetState::~AccessoryButtonSheetState()
{
    _service.cancelLearning();
}

void AccessoryButtonSheetState::setStableId(const QString &stableId)
{
    if (stableId == _device.stableId)
        return;
    // The accessory as the service shows it now; one it no longer knows is not connected.
    _device = AccessoryDevice();
    _device.stableId = stableId;
    _device.displayName = QStringLiteral("Accessory");
    for (const auto &list : { _service.connectedDevices(), _service.rememberedDevices() }) {
        for (const AccessoryDevice &device : list) {
            if (device.stableId == stableId) {
                _device = device;
                break;
            }
        }
        if (_device.connected)
            break;
    }
    Q_EMIT changed();
}

QString AccessoryButtonSheetState::action() const
{
    return _action == AccessoryHotkeyAction::sos ? QStringLiteral("sos") : QStringLiteral("ptt");
}

void AccessoryButtonSheetState::setAction(const QString &action)
{
    if (action != QLatin1String("ptt") && action != QLatin1String("sos")) {
        GuardedZone::report(
            std::make_exception_ptr(ArgumentError(QStringLiteral("No such hotkey action"), action, QStringLiteral("action"))),
            QStringLiteral("accessory_button_sheet"));
        return;
    }
    _action = action == QLatin1String("sos") ? AccessoryHotkeyAction::sos : AccessoryHotkeyAction::ptt;
    Q_EMIT changed();
}

QString AccessoryButtonSheetState::title() const
{
    return QStringLiteral("Set ") + (_action == AccessoryHotkeyAction::ptt ? QStringLiteral("push to talk") : QStringLiteral("SOS"))
        + QStringLiteral(" on ") + _device.displayName;
}

bool AccessoryButtonSheetState::runIsOurs() const
{
    const AccessoryLearningState &state = _service.learning();
    return state.stableId == _device.stableId && state.action == _action;
}

QString AccessoryButtonSheetState::status() const
{
    return accessoryLearningStatusName(runIsOurs() ? _service.learning().status : AccessoryLearningStatus::idle);
}

QString AccessoryButtonSheetState::message() const
{
    if (runIsOurs()) {
        const QString text = _service.learning().message.value_or(QString()).trimmed();
        if (!text.isEmpty())
            return _service.learning().message.value_or(QString());
    }
    return QStringLiteral("Waiting for a press…");
}

void AccessoryButtonSheetState::start()
{
    _closeAsked = false;
    startDetached(_service.startLearning(_device, _action), QStringLiteral("accessory_button_sheet"));
}

void AccessoryButtonSheetState::followService()
{
    Q_EMIT changed();
    if (!_closeAsked && runIsOurs() && _service.learning().status == AccessoryLearningStatus::saved) {
        _closeAsked = true;
        Q_EMIT closeRequested();
    }
}

} // namespace zelmor
