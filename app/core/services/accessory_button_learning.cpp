// Press-to-assign of AccessoryControlService: waits for a press of one accessory's button,
// checks it against the other action's buttons, and stores it.
#include "core/async/async.h"
#include "core/services/accessory_control_service.h"
#include "core/services/hotkey_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {
namespace {

using Status = AccessoryLearningStatus;

AccessoryHotkeyAction otherAction(AccessoryHotkeyAction action)
{
    return action == AccessoryHotkeyAction::ptt ? AccessoryHotkeyAction::sos : AccessoryHotkeyAction::ptt;
}

// Removes one occurrence, wherever it stands and not just at the start; text without the part
// comes back unchanged.
QString stripFirst(QString text, const QString &part)
{
    const auto at = text.indexOf(part);
    if (at >= 0)
        text.remove(at, part.size());
    return text;
}

// Works in both directions, as either side may carry the extra leading text. An empty string
// counts as a suffix of any text, so blanks have to be filtered out beforehand where they must not
// match, as accessoryEventCanBelongToDevice does with the event's identities.
bool equalOrSuffix(const QString &a, const QString &b)
{
    return a == b || a.endsWith(b) || b.endsWith(a);
}

// Detached because callers such as stopLearningCapture are plain functions that cannot wait for
// the result.
void switchNativeCaptureOff()
{
    startDetached(HardwareKeys::setMediaButtonCaptureActive(false), QStringLiteral("accessory_learning"));
}

} // namespace

// Compares the raw texts first, then again without the markers. "media:headset-1" and
// "input:headset-1" fail the first test, as neither ends with the other, but both reduce to
// "headset-1" and match. Case matters throughout.
bool accessoryIdentityMatchesTarget(const QString &a, const QString &b)
{
    if (equalOrSuffix(a, b))
        return true;
    const auto bare = [](QString text) {
        // One occurrence of each marker goes, so "input:media:x" becomes "input:x" and then "x".
        for (const char *prefix : { "media:", "input:", "usb:" })
            text = stripFirst(text, QString::fromLatin1(prefix));
        return text;
    };
    return equalOrSuffix(bare(a), bare(b));
}

bool accessoryEventCanBelongToDevice(const HwKeyEvent &event, const AccessoryDevice &device)
{
    QStringList candidates;
    for (const auto &identity : { event.stableDeviceDescriptor, event.bluetoothIdentity, event.otherDeviceIdentity }) {
        if (identity && !identity->trimmed().isEmpty())
            candidates << identity->trimmed();
    }
    // Answering no here would make onCapturedKey ignore the press, and a button whose events carry
    // no device details could not be assigned.
    if (candidates.isEmpty())
        return true;
    // The name is compared in lower case on both sides; the id keeps its case.
    const QString name = device.displayName.trimmed().toLower();
    const QString id = device.stableId.trimmed();
    for (const QString &candidate : candidates) {
        if (accessoryIdentityMatchesTarget(candidate, id))
            return true;
        // "Accessory" is the name of every accessory without one, so it names none.
        if (!name.isEmpty() && name != QLatin1String("accessory") && candidate.toLower().contains(name))
            return true;
        // Both ids are needed. They are written in decimal with a colon, so vendor 1133 and
        // product 49 search for "1133:49" anywhere in the identity.
        if (device.usbVendorId && device.usbProductId
            && candidate.contains(QString::number(*device.usbVendorId) + QLatin1Char(':') + QString::number(*device.usbProductId)))
            return true;
    }
    return false;
}

// Stores the state without telling the screens; the caller follows up with notify().
void AccessoryControlService::setLearning(AccessoryLearningState state)
{
    _learning = std::move(state);
}

// The listener owns copies of the device and action, so it does not depend on the caller's
// variables. Once the service is gone it answers false, which leaves the key to others.
HardwareKeys::CaptureListener AccessoryControlService::captureListenerFor(AccessoryDevice device, AccessoryHotkeyAction action)
{
    QPointer<AccessoryControlService> self(this);
    return HardwareKeys::makeCaptureListener(
        [self, device, action](const HwKeyEvent &event) { return self ? self->onCapturedKey(device, action, event) : false; });
}

QCoro::Task<> AccessoryControlService::startLearning(AccessoryDevice device, AccessoryHotkeyAction action)
{
    QPointer<AccessoryControlService> self(this);
    co_await init();
    if (!self)
        co_return;
    // Marks this run. A later startLearning or cancelLearning raises the counter, which is how the
    // code after the wait below notices that it has been overtaken.
    const quint64 generation = ++_generation;
    // Drops the listener and timers of an earlier run. Native capture is left as it is, because
    // the branches below switch it themselves.
    stopLearningCapture(false);

    AccessoryLearningState state;
    state.stableId = device.stableId;
    state.action = action;
    if (!device.connected) {
        // An earlier run may have left native capture on, and the call above did not turn it off.
        switchNativeCaptureOff();
        state.status = Status::disconnected;
        state.message = QStringLiteral("Reconnect this accessory before assigning a button.");
        setLearning(state);
        notify();
        co_return;
    }
    state.status = Status::waiting;
    state.message = QStringLiteral("Press and release the physical button on ") + device.displayName + QLatin1Char('.');
    setLearning(state);
    notify();

    // The listener and the time limit are in place before the wait below, so a press that arrives
    // while native capture is still being switched on is handled and the limit already counts.
    _capture = captureListenerFor(device, action);
    HardwareKeys::addCaptureListener(_capture);
    armLearningTimeout();

    co_await HardwareKeys::setMediaButtonCaptureActive(true);
    if (!self)
        co_return;
    // During the wait a press, the timeout, a cancel or a newer run may have moved the state on.
    // The prompt is for a run that is still waiting for the same accessory and action.
    if (_generation == generation && _learning.status == Status::waiting && _learning.stableId == device.stableId
        && _learning.action == action)
        scheduleAccessibilityPrompt(generation);
    else
        switchNativeCaptureOff();
}

// Returns true when the key belongs to the learning run and false when the run is for another
// accessory or action. The first acceptable event moves the status from waiting to detected, so
// the release that follows a taken press is swallowed without starting a second save.
bool AccessoryControlService::onCapturedKey(const AccessoryDevice &device, AccessoryHotkeyAction action, const HwKeyEvent &event)
{
    if (_learning.stableId != device.stableId || _learning.action != action)
        return false;
    // From here on the press is ours, whether or not it is taken.
    if (_learning.status != Status::waiting)
        return true;
    if (!event.isDown && !event.isUp)
        return true;
    // Auto-repeat of a held key is not a fresh press. A release passes this test, so it can be
    // taken even if its press came before learning began.
    if (event.isDown && event.repeatCount != 0)
        return true;
    // A key from another device is swallowed, and learning goes on waiting.
    if (!accessoryEventCanBelongToDevice(event, device))
        return true;
    const AccessoryButtonMapping mapping = AccessoryButtonMapping::fromKeyEvent(event);
    // The status has to leave waiting before the save starts, or the next event of the same press
    // would be taken as well.
    setLearning(_learning.copyWith(
        Status::detected, QStringLiteral("Detected ") + mapping.rawIdentityLabel() + QStringLiteral(". Saving..."), false, mapping));
    notify();
    startDetached(saveLearnedMapping(device, action, mapping), QStringLiteral("accessory_learning"));
    return true;
}

// Looks for the button under the opposite action in three places: this accessory, the other
// remembered ones, then the hotkey in the preferences. The first hit gives the message to show; no
// value means the button is free.
std::optional<QString> AccessoryControlService::conflictFor(
    const AccessoryDevice &device, AccessoryHotkeyAction action, const AccessoryButtonMapping &mapping) const
{
    // A button already used for the same action is simply assigned again.
    const AccessoryHotkeyAction other = otherAction(action);
    const QString otherName = accessoryActionName(other);
    const AccessoryDeviceConfig *stored = configFor(device.stableId);
    // An accessory that was never stored is checked through a record built from the device itself.
    const AccessoryDeviceConfig own = stored ? *stored : device.toConfig(clock().nowUtc());
    if (const auto &mine = own.mappingFor(other); mine && mapping.conflictsWith(*mine))
        return QStringLiteral("That button is already assigned to ") + otherName + QStringLiteral(" on this accessory.");
    for (const AccessoryDeviceConfig &config : _configs) {
        if (config.stableId == device.stableId)
            continue;
        if (const auto &theirs = config.mappingFor(other); theirs && mapping.conflictsWith(*theirs))
            return QStringLiteral("That button is already reserved for ") + otherName + QStringLiteral(" on ") + config.displayName
                + QLatin1Char('.');
    }
    if (const auto global = globalMapping(other); global && mapping.conflictsWith(*global))
        return QStringLiteral("That button is already used by the current ") + otherName + QStringLiteral(" hotkey.");
    return std::nullopt;
}

// Rebuilds the hotkey kept in the preferences as a mapping, so conflictFor can compare it like any
// other. A key code of -1, stored or by default, means that no hotkey is set.
std::optional<AccessoryButtonMapping> AccessoryControlService::globalMapping(AccessoryHotkeyAction action) const
{
    const HotkeyKeyFamily &keys = action == AccessoryHotkeyAction::ptt ? HotkeyKeys::ptt : HotkeyKeys::sos;
    const qint64 code = store().getIntValue(keys.code, -1);
    if (code == -1)
        return std::nullopt;
    AccessoryButtonMapping mapping;
    mapping.keyCode = code;
    mapping.scanCode = store().getIntValue(keys.scan, 0);
    mapping.label = HardwareKeys::labelFor(mapping.keyCode, mapping.scanCode);
    mapping.transport = store().getStringValue(keys.transport);
    mapping.stableDeviceDescriptor = store().getStringValue(keys.deviceDescriptor);
    mapping.deviceFingerprint = store().getStringValue(keys.deviceFingerprint);
    mapping.buttonFingerprint = store().getStringValue(keys.buttonFingerprint);
    mapping.canonicalButtonFingerprint = store().getStringValue(keys.canonicalButtonFingerprint);
    return mapping;
}

// Checks for a conflict, merges the button into the accessory's record, stores the records, and
// then puts the button in force. The arguments are copies because the coroutine outlives the
// listener call that starts it.
QCoro::Task<> AccessoryControlService::saveLearnedMapping(
    AccessoryDevice device, AccessoryHotkeyAction action, AccessoryButtonMapping mapping)
{
    QPointer<AccessoryControlService> self(this);
    bool failed = false;
    try {
        if (const auto conflict = conflictFor(device, action, mapping)) {
            stopLearningCapture();
            setLearning(_learning.copyWith(Status::conflict, *conflict, false, mapping));
            notify();
            co_return;
        }
        const QDateTime now = clock().nowUtc();
        const AccessoryDeviceConfig *stored = configFor(device.stableId);
        // A copy, because configFor points into the list that putConfig changes below.
        const AccessoryDeviceConfig base = stored ? *stored : device.toConfig(now);
        AccessoryDeviceConfig::Changes changes;
        changes.displayName = device.displayName;
        changes.connectionType = device.connectionType;
        changes.lastTransportLabel = device.transportLabel;
        changes.lastSeenAt = now;
        if (action == AccessoryHotkeyAction::ptt)
            changes.pttMapping = std::optional<AccessoryButtonMapping>(mapping);
        else
            changes.sosMapping = std::optional<AccessoryButtonMapping>(mapping);
        const AccessoryDeviceConfig updated = base.copyWith(changes);
        // The list is updated first, since persistConfigs writes out whatever the list holds.
        putConfig(updated);
        co_await persistConfigs();
        if (!self)
            co_return;
        rebuildConnectedWithConfigs();
        auto apply = applyConfig(updated, action);
        co_await apply;
        if (!self)
            co_return;
    } catch (...) {
        failed = true;
    }
    // Needed after the catch too: a wait may end in an exception when the service has already been
    // destroyed.
    if (!self)
        co_return;
    stopLearningCapture();
    if (failed) {
        // What changed in memory stays; the store may lag behind it until the next change.
        setLearning(
            _learning.copyWith(Status::saveFailed, QStringLiteral("The button was detected but could not be saved."), false, mapping));
    } else {
        setLearning(_learning.copyWith(Status::saved,
            mapping.rawIdentityLabel() + QStringLiteral(" saved for ") + accessoryActionName(action) + QLatin1Char('.'), false, mapping));
    }
    notify();
}

// Can be called repeatedly: each timer id goes back to 0 and the listener is reset once released,
// so a second call finds nothing to undo. Pass false when native capture is about to be switched
// separately.
void AccessoryControlService::stopLearningCapture(bool deactivateNative)
{
    if (_learningTimer) {
        clock().cancel(_learningTimer);
        _learningTimer = 0;
    }
    if (_promptTimer) {
        clock().cancel(_promptTimer);
        _promptTimer = 0;
    }
    if (_capture) {
        HardwareKeys::removeCaptureListener(_capture);
        _capture.reset();
    }
    if (deactivateNative)
        switchNativeCaptureOff();
}

void AccessoryControlService::armLearningTimeout()
{
    if (_learningTimer)
        clock().cancel(_learningTimer);
    _learningTimer = clock().schedule(learningLimitMs, this, [this] {
        // This timer has just fired, so its id is cleared first and stopLearningCapture does not
        // try to cancel it.
        _learningTimer = 0;
        stopLearningCapture();
        setLearning(_learning.copyWith(Status::timeout, QStringLiteral("No button was detected."), false));
        notify();
    });
}

void AccessoryControlService::scheduleAccessibilityPrompt(quint64)
{
    // A desktop has no key-capture settings to lead to, so the prompt is never armed.
    if (_promptTimer) {
        clock().cancel(_promptTimer);
        _promptTimer = 0;
    }
}

void AccessoryControlService::cancelLearning()
{
    // A startLearning still waiting for native capture then sees a different generation and
    // switches capture off instead of going on.
    ++_generation;
    stopLearningCapture();
    // Unfinished or rejected runs go back to idle. A saved, failed or disconnected result stays
    // readable, and idle has nothing to announce.
    switch (_learning.status) {
    case Status::waiting:
    case Status::detected:
    case Status::unsupported:
    case Status::conflict:
    case Status::timeout:
        setLearning(AccessoryLearningState::idleState());
        notify();
        break;
    case Status::saved:
    case Status::saveFailed:
    case Status::disconnected:
    case Status::idle:
        break;
    }
}

} // namespace zelmor
