/*
 * Keeps the remembered accessories with their buttons, and decides which buttons are in force. The
 * records live in one list in memory, loaded from a single JSON text in the preferences; changes
 * are made in that list first and then written back whole. The connected accessories are a
 * separate list, into which the records' buttons are merged, and the PTT and SOS buttons in force
 * are taken from the records or from that list. A store must be attached before init or any other
 * use that reads or writes. Several coroutines hold a QPointer to the service and stop after a
 * wait if it has been destroyed meanwhile.
 */
#include "core/services/accessory_control_service.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/hotkey_keys.h"
#include "core/services/hotkeys_on_the_phone.h"
#include "core/services/sos_hotkey.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace zelmor {
namespace {

// Sorts in place, so callers pass a copy or a list of their own and the order of the member lists
// stays as it was. Being stable, it leaves accessories of the same name in their earlier order.
template <typename T> void sortByDisplayName(QList<T> &list)
{
    // Code-unit order, case-sensitive.
    std::stable_sort(list.begin(), list.end(), [](const T &a, const T &b) { return a.displayName < b.displayName; });
}

// Gives an iterator, where configFor gives a const pointer, so that forgetDevice can erase the
// record. An unknown id gives end().
QList<AccessoryDeviceConfig>::iterator findConfig(QList<AccessoryDeviceConfig> &configs, const QString &stableId)
{
    return std::find_if(configs.begin(), configs.end(), [&stableId](const AccessoryDeviceConfig &c) { return c.stableId == stableId; });
}

} // namespace

AccessoryControlService::AccessoryControlService(
    SharedPrefsStorageService &store, PttSessionServiceController &session, SosHotkey &sosHotkey, Clock *clock, QObject *parent)
    : AccessoryControlService(session, sosHotkey, clock, parent)
{
    // The delegated constructor leaves _store without a store, as the header initialises it; this
    // puts the caller's in its place.
    _store = AttachedPrefs(QStringLiteral("The accessory service"), &store);
}

AccessoryControlService::AccessoryControlService(PttSessionServiceController &session, SosHotkey &sosHotkey, Clock *clock, QObject *parent)
    : QObject(parent)
    , _session(session)
    , _sosHotkey(sosHotkey)
    , _clock(clock)
{ }

// The listener is registered outside this object and would otherwise stay registered after the
// service is gone.
AccessoryControlService::~AccessoryControlService()
{
    if (_capture)
        HardwareKeys::removeCaptureListener(_capture);
}

// Created without a store, so attachStore has to come before init. The null clock means the
// process clock is looked up at each use.
AccessoryControlService &AccessoryControlService::instance()
{
    // Lives for the process.
    static auto *service = new AccessoryControlService(PttSessionServiceController::instance(), SosHotkey::instance(), nullptr, nullptr);
    return *service;
}

void AccessoryControlService::attachStore(std::shared_ptr<SharedPrefsStorageService> store)
{
    _store.attach(std::move(store));
}

SharedPrefsStorageService &AccessoryControlService::store() const
{
    return _store.get();
}

// --- Loading and storing ---------------------------------------------------------------------

void AccessoryControlService::loadStoredConfigs()
{
    // Cleared first, so a reload replaces the records instead of merging with them, and blank or
    // non-array text leaves the list empty.
    _configs.clear();
    const QString stored = store().getStringValue(AccessoryKeys::configurations).value_or(QString());
    if (stored.trimmed().isEmpty())
        return;
    // Wrapped in an array so that any JSON value decodes, not only objects and arrays.
    QJsonParseError error {};
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + stored.toUtf8() + "]", &error);
    // The size test rejects text that is valid only because of the added brackets: "1,2" becomes
    // "[1,2]", which parses but holds two values.
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        throw FormatError(QStringLiteral("stored accessory configurations are not JSON"));
    const QJsonValue top = wrapped.array().first();
    if (!top.isArray())
        return;
    for (const QJsonValue &element : top.toArray()) {
        // One unusable element is skipped without losing the rest. If an id occurs twice,
        // putConfig lets the later record replace the earlier one in its place.
        if (!element.isObject())
            continue;
        const AccessoryDeviceConfig config = AccessoryDeviceConfig::fromJson(element.toObject());
        // The id is the key for every lookup here, so a record with a blank one could not be told
        // apart.
        if (!config.stableId.trimmed().isEmpty())
            putConfig(config);
    }
}

QCoro::Task<> AccessoryControlService::init()
{
    if (_initialised)
        co_return;
    // A missing store is a wiring fault, not a bad store: it is not shown as a load error.
    static_cast<void>(store());
    // Set before loading, so a failed load is not tried again by a later init; refresh is the way
    // to read the store anew.
    _initialised = true;
    _loading = true;
    _loadError.reset();
    // Announced twice, here so the screens can show loading and below with the outcome.
    notify();
    try {
        loadStoredConfigs();
    } catch (...) {
        _loadError = loadErrorText;
    }
    _loading = false;
    notify();
}

// Unlike init, it lets a load error out to the caller, and in that case nothing is announced or
// applied.
QCoro::Task<> AccessoryControlService::refresh()
{
    loadStoredConfigs();
    _loading = false;
    notify();
    co_await applyConnectedConfigurations();
}

// Sorts a copy, so the stored text is in name order while the list in memory keeps its own. An
// empty list is written as "[]", which is how forgetting the last accessory reaches the store.
QCoro::Task<> AccessoryControlService::persistConfigs()
{
    QList<AccessoryDeviceConfig> sorted = _configs;
    sortByDisplayName(sorted);
    QJsonArray array;
    for (const AccessoryDeviceConfig &config : sorted)
        array.append(QJsonObject::fromVariantMap(toVariantMap(config.toJson())));
    co_await store().setStringValue(AccessoryKeys::configurations, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// The pointer leads into _configs and is good only until that list changes. Copy the record before
// a putConfig or a wait.
const AccessoryDeviceConfig *AccessoryControlService::configFor(const QString &stableId) const
{
    for (const AccessoryDeviceConfig &config : _configs) {
        if (config.stableId == stableId)
            return &config;
    }
    return nullptr;
}

// Changes memory only; persistConfigs has to follow for the change to last.
void AccessoryControlService::putConfig(const AccessoryDeviceConfig &config)
{
    // A known id keeps its place; a new one goes last.
    for (AccessoryDeviceConfig &existing : _configs) {
        if (existing.stableId == config.stableId) {
            existing = config;
            return;
        }
    }
    _configs.append(config);
}

// --- What the screens read -------------------------------------------------------------------

QList<AccessoryDevice> AccessoryControlService::connectedDevices() const
{
    QList<AccessoryDevice> list = _connected;
    sortByDisplayName(list);
    return list;
}

// Leaves out the accessories that are connected now, so one never appears both here and in
// connectedDevices.
QList<AccessoryDevice> AccessoryControlService::rememberedDevices() const
{
    QList<AccessoryDevice> list;
    for (const AccessoryDeviceConfig &config : _configs) {
        const bool connectedNow = std::any_of(
            _connected.begin(), _connected.end(), [&config](const AccessoryDevice &d) { return d.stableId == config.stableId; });
        if (!connectedNow)
            list.append(AccessoryDevice::remembered(config));
    }
    sortByDisplayName(list);
    return list;
}

// Gathers the messages of the connected accessories in the order first met. Two accessories that
// report the same text add it once.
QStringList AccessoryControlService::permissionMessages() const
{
    QStringList messages;
    for (const AccessoryDevice &device : _connected) {
        for (const QString &message : device.permissionMessages) {
            if (!messages.contains(message))
                messages << message;
        }
    }
    return messages;
}

// Replaces the whole list with the devices as given. Stored buttons are merged in by
// rebuildConnectedWithConfigs, not here.
void AccessoryControlService::setConnectedDevices(const QList<AccessoryDevice> &devices)
{
    _connected = devices;
    // The screens show who is connected: they hear of every change.
    notify();
}

// --- Applying --------------------------------------------------------------------------------

QCoro::Task<> AccessoryControlService::applyConfig(AccessoryDeviceConfig config, std::optional<AccessoryHotkeyAction> action)
{
    QPointer<AccessoryControlService> self(this);
    co_await store().setStringValue(AccessoryKeys::activeIdentity, config.stableId);
    if (!self)
        co_return;
    // Without an action both buttons are applied, otherwise just the named one. A button missing
    // from the record leaves the one in force unchanged.
    if (config.pttMapping && (!action || *action == AccessoryHotkeyAction::ptt))
        _activePtt = config.pttMapping;
    if (config.sosMapping && (!action || *action == AccessoryHotkeyAction::sos))
        _activeSos = config.sosMapping;
    _session.refreshHotkeyConfiguration();
    co_await HotkeysOnThePhone::remember(store());
}

QCoro::Task<> AccessoryControlService::applyConnectedConfigurations()
{
    QPointer<AccessoryControlService> self(this);
    // A copy, because setConnectedDevices may replace the list while a wait is pending.
    // Accessories are applied in list order, so where two records hold a PTT button the later one
    // ends up in force.
    const QList<AccessoryDevice> connected = _connected;
    for (const AccessoryDevice &device : connected) {
        if (!self)
            co_return;
        // Looked up anew in each round, since the records may have changed during the previous
        // wait. applyConfig takes its own copy.
        if (const AccessoryDeviceConfig *config = configFor(device.stableId)) {
            auto apply = applyConfig(*config, std::nullopt);
            co_await apply;
        }
    }
}

// Copies the stored buttons onto the connected accessories. With a record that has PTT but no SOS,
// the PTT button is overwritten and the accessory's SOS button stays as it was.
void AccessoryControlService::rebuildConnectedWithConfigs()
{
    for (AccessoryDevice &device : _connected) {
        const AccessoryDeviceConfig *config = configFor(device.stableId);
        if (!config)
            continue;
        if (config->pttMapping)
            device.pttMapping = config->pttMapping;
        if (config->sosMapping)
            device.sosMapping = config->sosMapping;
    }
}

// Works out the buttons in force from scratch, and the first connected accessory that has one
// wins. If the first has only PTT and the second has both, PTT comes from the first and SOS from
// the second. With nothing connected, both end up empty.
void AccessoryControlService::syncActiveMappingsFromConnected()
{
    _activePtt.reset();
    _activeSos.reset();
    for (const AccessoryDevice &device : _connected) {
        if (!_activePtt && device.pttMapping)
            _activePtt = device.pttMapping;
        if (!_activeSos && device.sosMapping)
            _activeSos = device.sosMapping;
        if (_activePtt && _activeSos)
            break;
    }
}

// --- Forgetting ------------------------------------------------------------------------------

QCoro::Task<> AccessoryControlService::forgetDevice(QString stableId)
{
    QPointer<AccessoryControlService> self(this);
    const auto it = findConfig(_configs, stableId);
    if (it == _configs.end())
        co_return;
    // Copied before the erase, because its buttons are still needed to find matching global
    // hotkeys. The record leaves the list before the first wait, so a second call for the same id
    // returns at once.
    const AccessoryDeviceConfig forgotten = *it;
    _configs.erase(it);
    if (store().getStringValue(AccessoryKeys::activeIdentity) == stableId) {
        co_await store().removeKey(AccessoryKeys::activeIdentity);
        if (!self)
            co_return;
    }
    co_await clearGlobalMappingIfMatches(forgotten);
    if (!self)
        co_return;
    co_await persistConfigs();
    if (!self)
        co_return;
    rebuildConnectedWithConfigs();
    notify();
}

QCoro::Task<> AccessoryControlService::clearMapping(QString stableId, AccessoryHotkeyAction action)
{
    QPointer<AccessoryControlService> self(this);
    const AccessoryDeviceConfig *config = configFor(stableId);
    if (!config)
        co_return;
    // Assigning an empty mapping asks copyWith to clear that button, while the field for the other
    // action is left untouched.
    AccessoryDeviceConfig::Changes changes;
    if (action == AccessoryHotkeyAction::ptt)
        changes.pttMapping = std::optional<AccessoryButtonMapping>();
    else
        changes.sosMapping = std::optional<AccessoryButtonMapping>();
    putConfig(config->copyWith(changes));
    co_await persistConfigs();
    if (!self)
        co_return;
    // Merging the records only adds buttons: a cleared one leaves the connected accessory here,
    // or it would stay shown and in force.
    for (AccessoryDevice &device : _connected) {
        if (device.stableId != stableId)
            continue;
        if (action == AccessoryHotkeyAction::ptt)
            device.pttMapping.reset();
        else
            device.sosMapping.reset();
    }
    rebuildConnectedWithConfigs();
    // Recomputed after the removal above, so another connected accessory's button for this action
    // can take over.
    syncActiveMappingsFromConnected();
    co_await HotkeysOnThePhone::remember(store());
    if (!self)
        co_return;
    notify();
}

// Key code and scan code alone decide; the stored device details are not compared. The defaults
// are those of globalMapping, and an accessory without a button for the action never matches.
bool AccessoryControlService::mappingEqualsGlobal(
    const std::optional<AccessoryButtonMapping> &mapping, const QString &codeKey, const QString &scanKey) const
{
    return mapping && store().getIntValue(codeKey, -1) == mapping->keyCode && store().getIntValue(scanKey, 0) == mapping->scanCode;
}

QCoro::Task<> AccessoryControlService::clearGlobalMappingIfMatches(AccessoryDeviceConfig config)
{
    QPointer<AccessoryControlService> self(this);
    const HotkeyKeyFamily &ptt = HotkeyKeys::ptt;
    const HotkeyKeyFamily &sos = HotkeyKeys::sos;
    // Both comparisons are made before the first write, so they see the preferences as they were.
    const bool pttMatches = mappingEqualsGlobal(config.pttMapping, ptt.code, ptt.scan);
    const bool sosMatches = mappingEqualsGlobal(config.sosMapping, sos.code, sos.scan);
    // PTT is cleared by storing -1 and SOS by removing its key. Both read back as no hotkey,
    // because the readers here use -1 as the default.
    if (pttMatches) {
        co_await store().setIntValue(ptt.code, -1);
        co_await store().setIntValue(ptt.scan, 0);
        for (const QString &key : ptt.textKeys())
            co_await store().removeKey(key);
        if (!self)
            co_return;
        _activePtt.reset();
    }
    if (sosMatches) {
        co_await store().removeKey(sos.code);
        co_await store().setIntValue(sos.scan, 0);
        for (const QString &key : sos.textKeys())
            co_await store().removeKey(key);
        if (!self)
            co_return;
        _activeSos.reset();
    }
    // No hotkey in the preferences changed, so the key handling below need not be set up again.
    if (!pttMatches && !sosMatches)
        co_return;
    // Runs once after both families are cleared, so the handlers are set up from the final
    // preferences and not from a half-cleared state.
    co_await VolumeKeysControl::apply();
    co_await _sosHotkey.configure();
    if (!self)
        co_return;
    _session.refreshHotkeyConfiguration();
    co_await HotkeysOnThePhone::remember(store());
}

QCoro::Task<> AccessoryControlService::openAccessibilityKeyCaptureSettings()
{
    co_await HardwareKeys::openAccessibilityKeyCaptureSettings();
}

} // namespace zelmor
