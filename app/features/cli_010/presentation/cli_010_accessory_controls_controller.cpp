/*
 * Presents the accessory service to QML and passes the page's actions on to it. Getters ask the
 * service afresh on each call, and its changed signal is relayed as this object's own, which makes
 * bindings read again. The service is bound either in the constructor or by the first call that
 * needs it. The state kept here is the learning sheet's device and action, set by startLearning
 * and reused by restartLearning.
 */
#include "features/cli_010/presentation/cli_010_accessory_controls_controller.h"

#include "core/async/async.h"

namespace zelmor {
namespace {

const QString origin = QStringLiteral("accessory_controls");

QVariantMap toMap(const AccessoryDevice &device)
{
    QVariantMap map;
    map.insert(QStringLiteral("stableId"), device.stableId);
    map.insert(QStringLiteral("displayName"), device.displayName);
    map.insert(QStringLiteral("connectionType"), AccessoryConnectionTypeLabel::persistenceName(device.connectionType));
    map.insert(QStringLiteral("transportLabel"), device.transportLabel);
    map.insert(QStringLiteral("connected"), device.connected);
    map.insert(QStringLiteral("hasAudio"), device.hasAudio);
    map.insert(QStringLiteral("hasMic"), device.hasMic);
    map.insert(QStringLiteral("hasMediaButtons"), device.hasMediaButtons);
    // Presence is what is tested, so an id of 0 still counts. USB ids are 16-bit and unsigned, so
    // -1 cannot be mistaken for one.
    const bool usb = device.usbVendorId && device.usbProductId;
    map.insert(QStringLiteral("usbVendorId"), usb ? *device.usbVendorId : -1);
    map.insert(QStringLiteral("usbProductId"), usb ? *device.usbProductId : -1);
    // A shorter list is joined as it is, and an empty one gives an empty line.
    map.insert(QStringLiteral("detailsLine"), device.details.mid(0, 3).join(QStringLiteral(" \u2022 ")));
    map.insert(QStringLiteral("pttLabel"), device.pttMapping ? device.pttMapping->label : QString());
    map.insert(QStringLiteral("sosLabel"), device.sosMapping ? device.sosMapping->label : QString());
    // One assigned button is enough; a device with neither has nothing to forget here.
    map.insert(QStringLiteral("canForget"), device.pttMapping.has_value() || device.sosMapping.has_value());
    return map;
}

QVariantList toList(const QList<AccessoryDevice> &devices)
{
    QVariantList list;
    for (const AccessoryDevice &device : devices)
        list.append(toMap(device));
    return list;
}

} // namespace

Cli010AccessoryControlsController::Cli010AccessoryControlsController(QObject *parent)
    : QObject(parent)
{ }

Cli010AccessoryControlsController::Cli010AccessoryControlsController(AccessoryControlService &service, QObject *parent)
    : QObject(parent)
    , _service(&service)
{
    attach();
}

AccessoryControlService &Cli010AccessoryControlsController::service() const
{
    // Null before first use, and again if the service is destroyed, since QPointer clears itself.
    // The next call then binds to the process-wide instance, even if the constructor was given
    // another. The pointer must be set before attach(), which connects from it.
    if (!_service) {
        _service = &AccessoryControlService::instance();
        attach();
    }
    return *_service;
}

void Cli010AccessoryControlsController::attach() const
{
    // The const getters can be the first to need the service, so this method is const, while
    // connect needs a mutable receiver. It must run once for each bound service: a second
    // connection would emit changed twice for one change.
    auto *self = const_cast<Cli010AccessoryControlsController *>(this);
    connect(_service.data(), &AccessoryControlService::changed, self, &Cli010AccessoryControlsController::changed);
}

bool Cli010AccessoryControlsController::loading() const
{
    return service().loading();
}

QString Cli010AccessoryControlsController::loadError() const
{
    return service().loadError().value_or(QString());
}

QVariantList Cli010AccessoryControlsController::connectedDevices() const
{
    return toList(service().connectedDevices());
}

QVariantList Cli010AccessoryControlsController::rememberedDevices() const
{
    return toList(service().rememberedDevices());
}

QStringList Cli010AccessoryControlsController::permissionMessages() const
{
    return service().permissionMessages();
}

QString Cli010AccessoryControlsController::activePttLabel() const
{
    const auto &mapping = service().activePttMapping();
    return mapping ? mapping->label : QString();
}

QString Cli010AccessoryControlsController::activeSosLabel() const
{
    const auto &mapping = service().activeSosMapping();
    return mapping ? mapping->label : QString();
}

QString Cli010AccessoryControlsController::learningStatus() const
{
    return accessoryLearningStatusName(service().learning().status);
}

QString Cli010AccessoryControlsController::learningMessage() const
{
    return service().learning().message.value_or(QString());
}

QString Cli010AccessoryControlsController::detectedLabel() const
{
    const auto &mapping = service().learning().detectedMapping;
    return mapping ? mapping->label : QString();
}

bool Cli010AccessoryControlsController::showAccessibilityPrompt() const
{
    return service().learning().showAccessibilityPrompt;
}

QString Cli010AccessoryControlsController::sheetAction() const
{
    // Empty until the first startLearning; closing the sheet does not clear it.
    return _sheetAction ? accessoryActionName(*_sheetAction) : QString();
}

QString Cli010AccessoryControlsController::sheetDeviceName() const
{
    return _sheetDevice ? _sheetDevice->displayName : QString();
}

void Cli010AccessoryControlsController::warmUp()
{
    startDetached(service().init(), origin);
}

void Cli010AccessoryControlsController::refresh()
{
    startDetached(service().refresh(), origin);
}

void Cli010AccessoryControlsController::forget(const QString &stableId)
{
    startDetached(service().forgetDevice(stableId), origin);
}

std::optional<AccessoryDevice> Cli010AccessoryControlsController::findDevice(const QString &stableId) const
{
    // Connected devices are searched first, so an accessory found in both lists is returned with
    // its connected entry. The braces hold copies of both lists for the length of the loop.
    for (const auto &list : { service().connectedDevices(), service().rememberedDevices() }) {
        for (const AccessoryDevice &device : list) {
            if (device.stableId == stableId)
                return device;
        }
    }
    return std::nullopt;
}

void Cli010AccessoryControlsController::startLearning(const QString &stableId, const QString &action)
{
    // An id in neither list ends the call without a signal, and the sheet keeps its earlier device
    // and action.
    const auto device = findDevice(stableId);
    if (!device)
        return;
    // A copy is kept, so restartLearning still has the device after it drops out of both lists.
    _sheetDevice = device;
    // Anything but the exact word "sos" means push-to-talk; "SOS" in capitals would select ptt.
    _sheetAction = action == QLatin1String("sos") ? AccessoryHotkeyAction::sos : AccessoryHotkeyAction::ptt;
    // The sheet's device and action live in this object rather than in the service, so the change
    // is announced here, before learning starts.
    Q_EMIT changed();
    startDetached(service().startLearning(*_sheetDevice, *_sheetAction), origin);
}

void Cli010AccessoryControlsController::restartLearning()
{
    // Does nothing until a sheet has been opened. Device and action stay the same, so no signal is
    // emitted here.
    if (_sheetDevice && _sheetAction)
        startDetached(service().startLearning(*_sheetDevice, *_sheetAction), origin);
}

void Cli010AccessoryControlsController::cancelLearning()
{
    service().cancelLearning();
}

void Cli010AccessoryControlsController::sheetClosed()
{
    using S = AccessoryLearningStatus;
    const S status = service().learning().status;
    // The other outcomes are left alone: closing the sheet after "saved" or "timeout" cancels
    // nothing. "detected" is on the list because a button that was found but not saved is still
    // unfinished.
    if (status == S::waiting || status == S::detected || status == S::unsupported || status == S::conflict)
        service().cancelLearning();
}

void Cli010AccessoryControlsController::openAccessibilitySettings()
{
    startDetached(service().openAccessibilityKeyCaptureSettings(), origin);
}

} // namespace zelmor
