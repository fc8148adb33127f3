/*
 * Polls for the account's capabilities and tells the rest of the app what changed. start() takes
 * the stored values as a baseline; the ticker and the live events both lead to refresh(), which
 * awaits the fetch, reads the preferences again and compares snapshots. A difference runs the stop
 * action if its capability was lost, shows a toast and raises the changed signals. The ledger half
 * compares the same current values with those recorded by markSeen(), so a change can still be
 * shown on the features page after the toast has gone.
 */
#include "core/permissions/app_permissions_controller.h"

#include "core/async/async.h"
#include "core/helper/iso_time.h"
#include "core/live_state/live_state_feed.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace zelmor {

namespace {

// Needs at least one title, since first() is called either way; three titles give the first one
// followed by "and 2 more".
QString listed(const QStringList &titles)
{
    if (titles.size() == 1)
        return titles.first();
    return titles.first() + QStringLiteral(" and ") + QString::number(titles.size() - 1) + QStringLiteral(" more");
}

QString titleOf(const QString &key)
{
    const auto entry = AppCapabilityCatalogue::find(key);
    return entry ? entry->title : key;
}

// No value means nothing usable was recorded, which statuses() treats as no news rather than as
// everything having been blocked.
std::optional<QHash<QString, bool>> seenMap(const SharedPrefsStorageService &prefs)
{
    const auto stored = prefs.getStringValue(AppCapabilityLedger::seenKey);
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    QHash<QString, bool> seen;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        seen.insert(it.key(), it.value().isBool() && it.value().toBool());
    return seen;
}

} // namespace

AppPermissionsController::AppPermissionsController(Clock &clock, AppNotifications *notifications, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _notifications(notifications)
{ }

AppPermissionsController::~AppPermissionsController() = default;

AppPermissionsController &AppPermissionsController::instance()
{
    static auto *controller = new AppPermissionsController(Clock::instance());
    return *controller;
}

void AppPermissionsController::start(Fetch fetch, SharedPrefsStorageService &prefs, LiveStateFeed *live)
{
    if (_started)
        return;
    _started = true;
    _prefs = &prefs;
    _fetch = std::move(fetch);
    // Without this baseline the first refresh would have nothing to compare with and could not
    // announce a change.
    _last = AppPermissions::of(prefs);
    // The first tick comes 30 s after the start; nothing is fetched at the start itself.
    _poll = std::make_unique<Ticker>(_clock, pollIntervalMs, this, [this] { startDetached(refresh(), QStringLiteral("app_permissions")); });
    if (live) {
        _liveSubscription = connect(live, &LiveStateFeed::changes, this, [this](const LiveStateChange &change) {
            switch (change.action) {
            case LiveStateAction::channelGained:
            case LiveStateAction::channelLost:
            case LiveStateAction::channelUpdated:
            case LiveStateAction::accountUpdated:
            case LiveStateAction::refillNeeded:
                startDetached(refresh(), QStringLiteral("app_permissions"));
                break;
            default:
                break;
            }
        });
    }
}

void AppPermissionsController::stopWhenLost(std::function<void()> action)
{
    const QString key = QStringLiteral("whisper");
    for (auto &entry : _stopActions) {
        if (entry.first == key) {
            entry.second = std::move(action);
            return;
        }
    }
    _stopActions.append({ key, std::move(action) });
}

// Clearing _prefs also ends a refresh that is still waiting for its fetch: it checks the pointer
// when it resumes and returns without a signal.
QCoro::Task<> AppPermissionsController::stop()
{
    _poll.reset();
    disconnect(_liveSubscription);
    _started = false;
    _last.reset();
    _fetch = nullptr;
    _prefs = nullptr;
    co_return;
}

QCoro::Task<> AppPermissionsController::refresh()
{
    if (!_fetch || !_prefs)
        co_return;
    QPointer<AppPermissionsController> self(this);
    // Copied into the coroutine's frame, because stop() clears _fetch and the callable must live
    // until its task completes.
    auto fetch = _fetch;
    std::optional<QList<QPair<QString, bool>>> fetched;
    try {
        fetched = co_await fetch();
    } catch (...) {
        co_return; // the next tick tries again
    }
    // The fetched list only shows that the fetch succeeded; the values come from the preferences
    // below, so the fetch must have stored them before it completes.
    if (!self || !fetched || !_prefs)
        co_return;
    ++_version;
    Q_EMIT versionChanged(_version);
    // A slot of versionChanged may have stopped or deleted the controller.
    if (!self || !_prefs)
        co_return;

    const auto previous = _last;
    const AppPermissions current = AppPermissions::of(*_prefs);
    // Stored before the actions and signals run, so a refresh started from one of them compares
    // with the new values and does not announce the same change twice.
    _last = current;
    if (previous) {
        if (previous->snapshot() == current.snapshot())
            co_return;
        for (const auto &[key, action] : _stopActions)
            if (previous->allows(key) && !current.allows(key) && action)
                action();
        announce(*previous, current);
    }
    // The ledger's own preferences are untouched here, but its statuses also depend on the current
    // values, so its listeners have to read again.
    Q_EMIT AppCapabilityLedger::instance().changed();
    Q_EMIT changed();
}

QString AppPermissionsController::changeSentence(const QStringList &turnedOn, const QStringList &turnedOff)
{
    if (!turnedOn.isEmpty() && !turnedOff.isEmpty())
        return QStringLiteral("Your access changed: ") + listed(turnedOn) + QStringLiteral(" turned on, ") + listed(turnedOff)
            + QStringLiteral(" turned off.");
    if (!turnedOn.isEmpty())
        return listed(turnedOn) + (turnedOn.size() == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
            + QStringLiteral(" turned on for your account.");
    if (!turnedOff.isEmpty())
        return listed(turnedOff) + (turnedOff.size() == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
            + QStringLiteral(" turned off for your account.");
    return {};
}

void AppPermissionsController::announce(const AppPermissions &previous, const AppPermissions &current)
{
    QStringList turnedOn;
    QStringList turnedOff;
    // allows() takes the tab into account, so one switch can flip several keys. If map_tab goes
    // off while it and its six keys were allowed, turnedOff gets seven titles, the tab's first,
    // and the toast reads as that title "and 6 more were turned off for your account."
    for (const QString &key : AppPermissions::keys) {
        if (previous.allows(key) == current.allows(key))
            continue;
        (current.allows(key) ? turnedOn : turnedOff) << titleOf(key);
    }
    const QString sentence = changeSentence(turnedOn, turnedOff);
    if (sentence.isEmpty())
        return;
    AppNotifications::Options options;
    options.type = turnedOff.isEmpty() ? AppToastType::info : AppToastType::warning;
    options.dedupeKey = QStringLiteral("permissions-changed");
    options.actionLabel = QStringLiteral("See what changed");
    options.onAction = [] {}; // the action only closes the toast
    (_notifications ? *_notifications : AppNotifications::instance()).show(sentence, options);
}

AppCapabilityLedger &AppCapabilityLedger::instance()
{
    static auto *ledger = new AppCapabilityLedger;
    return *ledger;
}

QList<AppCapabilityStatus> AppCapabilityLedger::statuses(const SharedPrefsStorageService &prefs)
{
    const AppPermissions current = AppPermissions::of(prefs);
    const auto seen = seenMap(prefs);
    QList<AppCapabilityStatus> list;
    for (const auto &entry : AppCapabilityCatalogue::entries()) {
        const bool allowed = current.allows(entry.key);
        std::optional<bool> seenValue;
        if (seen && seen->contains(entry.key))
            seenValue = seen->value(entry.key);
        AppCapabilityStanding standing;
        // A key without a recorded value counts as already seen. Recorded false and now allowed
        // gives justGranted; recorded true and now not allowed gives justRemoved.
        if (!seenValue || *seenValue == allowed)
            standing = allowed ? AppCapabilityStanding::allowed : AppCapabilityStanding::blocked;
        else
            standing = allowed ? AppCapabilityStanding::justGranted : AppCapabilityStanding::justRemoved;
        list.append({ entry, standing });
    }
    return list;
}

int AppCapabilityLedger::unseenChangeCount(const SharedPrefsStorageService &prefs)
{
    int count = 0;
    for (const auto &status : statuses(prefs))
        count += status.standing == AppCapabilityStanding::justGranted || status.standing == AppCapabilityStanding::justRemoved ? 1 : 0;
    return count;
}

QCoro::Task<> AppCapabilityLedger::markSeen(std::reference_wrapper<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock)
{
    QJsonObject seen;
    // Records the results of allows() rather than the raw stored values, because statuses()
    // compares the record with allows() too.
    for (const auto &[key, allowed] : AppPermissions::of(prefs).snapshot())
        seen.insert(key, allowed);
    co_await prefs.get().setStringValue(seenKey, QString::fromUtf8(QJsonDocument(seen).toJson(QJsonDocument::Compact)));
    co_await prefs.get().setStringValue(seenAtKey, toIsoUtc(clock.get().nowUtc()));
    Q_EMIT changed();
}

// With the record gone statuses() finds nothing to compare with, so no capability shows as changed
// until markSeen() has run again.
QCoro::Task<> AppCapabilityLedger::forget(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    co_await prefs.get().removeKey(seenKey);
    co_await prefs.get().removeKey(seenAtKey);
    Q_EMIT changed();
}

} // namespace zelmor
