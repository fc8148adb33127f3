/*
 * Turns an alert, whether from the live state feed or from a channel SOS list, into sound, toast
 * or desktop notice and records it as handled. Both inputs end in raise, which filters repeats,
 * picks the outputs by kind and by whether a window can be seen, and waits only for the desktop.
 * Its memory is kept per account under the wake cursor key, and remember moves the stored cursor
 * from it. The list of emergencies in progress is separate and shared by all accounts. attach must
 * come before start and raise, which throw otherwise.
 */
#include "core/notifications/alert_centre.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/system_notices.h"
#include "core/notifications/wake_service_client.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcAlerts, "zelmor.alerts")

const QString kChannelSos = QStringLiteral("channel-sos:");

// A server wake id; 0 for none and for the centre's own keys.
qint64 wakeNumber(const QString &id)
{
    // "42" gives 42, while "channel-sos:7" does not parse and gives 0, as do "0" and negative
    // numbers. Callers read 0 as "leave the cursor alone".
    bool ok = false;
    const qint64 number = id.toLongLong(&ok);
    return ok && number > 0 ? number : 0;
}

// Runs detached, so the parameters are taken by value: the coroutine frame holds its own share of
// the preferences and its own key until raiseCursor has finished.
QCoro::Task<> writeDown(std::shared_ptr<SharedPrefsStorageService> prefs, QString cursorKey, qint64 upTo)
{
    co_await WakeServiceClient(*prefs).raiseCursor(std::move(cursorKey), upTo);
}
} // namespace

AlertSounds::~AlertSounds() = default;
WindowPresence::~WindowPresence() = default;

std::optional<SoundCue> AlertSounds::cueFor(AlertKind kind)
{
    switch (kind) {
    case AlertKind::emergency:
        return SoundCue::alert;
    case AlertKind::broadcast:
        return SoundCue::channelMessage;
    case AlertKind::channel:
        return SoundCue::handRaised;
    case AlertKind::call:
    case AlertKind::message:
        break;
    }
    return std::nullopt;
}

void ProductionAlertSounds::play(AlertKind kind)
{
    if (const auto cue = cueFor(kind))
        AudioPlayerHelper::play(*cue);
}

bool ProductionWindowPresence::windowSeen() const
{
    // With no application object, or one without a GUI, there are no windows to ask about, so the
    // answer is false and alerts go to the desktop.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        const auto visibility = window->visibility();
        if (window->isVisible() && visibility != QWindow::Minimized && visibility != QWindow::Hidden)
            return true;
    }
    return false;
}

AlertCentre::AlertCentre(AppNotifications &toasts, SystemNotices &notices, std::shared_ptr<AlertSounds> sounds,
    std::shared_ptr<WindowPresence> window, QObject *parent)
    : QObject(parent)
    , _toasts(toasts)
    , _notices(notices)
    , _sounds(std::move(sounds))
    , _window(std::move(window))
{ }

AlertCentre &AlertCentre::instance()
{
    // Built on the first call, without preferences or feed; those come through attach.
    static AlertCentre centre(AppNotifications::instance(), SystemNotices::instance(), std::make_shared<ProductionAlertSounds>(),
        std::make_shared<ProductionWindowPresence>());
    return centre;
}

void AlertCentre::attach(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<LiveStateFeed> live)
{
    if (!prefs || !live)
        throw ArgumentError(QStringLiteral("The alert centre needs the preferences and the live state feed."));
    // Both are replaced together and neither may be null, which is why requireAttached can test
    // the preferences alone.
    _prefs = std::move(prefs);
    _live_feed = std::move(live);
    if (_started)
        follow();
}

void AlertCentre::requireAttached() const
{
    if (!_prefs)
        throw StateError(QStringLiteral("The alert centre was used before its preferences and live state feed were attached."));
}

void AlertCentre::start()
{
    if (_started)
        return;
    requireAttached();
    _started = true;
    follow();
    // The composition root feeds the channel session's SOS lists to onChannelEmergency and
    // onChannelEmergencyEnded; core knows nothing of the session.
}

void AlertCentre::follow()
{
    // Drops the earlier connection first; otherwise attaching the same feed again after start
    // would deliver its alerts twice. On the first call the connection is still empty and nothing
    // is disconnected.
    disconnect(_following);
    _following = connect(_live_feed.get(), &LiveStateFeed::changes, this, [this](const LiveStateChange &change) { onLiveChange(change); });
}

void AlertCentre::onLiveChange(const LiveStateChange &change)
{
    if (change.action != LiveStateAction::alertRaised)
        return;
    // Data without a usable title is dropped here. A slot cannot await, so raise runs detached and
    // its result is not used.
    if (auto alert = AppAlert::tryParse(change.event.data))
        startDetached(raise(*alert), QStringLiteral("AlertCentre.live"));
}

QCoro::Task<bool> AlertCentre::raise(AppAlert alert)
{
    requireAttached();
    const QString id = alert.wakeId.trimmed();
    // The account the alert came for, taken before anything is awaited: a switch while the
    // desktop shows it must not write this alert down for the next account.
    const QString cursorKey = WakeServiceClient(*_prefs).scopedCursorKey();
    AccountMemory &memory = _accounts[cursorKey];
    // A repeat of a remembered id counts as handled, with no second sound or toast. Alerts with an
    // empty id skip both checks, since nothing tells one from another.
    if (!id.isEmpty() && memory.recent.contains(id))
        co_return true;
    // Shown right now by another path: not handled until that showing says so.
    if (!id.isEmpty() && memory.showing.contains(id))
        co_return false;
    // Listed before anything is shown, so listeners of liveChanged learn of the emergency without
    // waiting for the desktop. The title stands in when there is no wake id, and the membership
    // test keeps one entry per emergency.
    if (alert.kind == AlertKind::emergency) {
        const QString member = alert.wakeId.isEmpty() ? alert.title : alert.wakeId;
        if (!_emergencies.contains(member)) {
            _emergencies << member;
            republish();
        }
    }
    // A call is only recorded: no sound, toast or desktop notice comes from here.
    if (alert.kind == AlertKind::call) {
        remember(id, cursorKey);
        co_return true;
    }
    // An unfocused window that can still be seen is in the foreground for alerts.
    const bool onScreen = _foreground || _window->windowSeen();
    const bool urgent = alert.kind == AlertKind::emergency;
    // An emergency gets sound and toast even when no window is seen; a broadcast or channel alert
    // gets them only on screen; a message gets neither in any case.
    if (urgent || (onScreen && alert.kind != AlertKind::message)) {
        _sounds->play(alert.kind);
        card(alert);
    }
    if (onScreen) {
        // A message on screen needs nothing; the others had their sound and toast.
        remember(id, cursorKey);
        co_return true;
    }
    // No window can be seen: the desktop shows it. An emergency's toast already stands.
    if (urgent)
        remember(id, cursorKey);
    else if (!id.isEmpty())
        memory.showing.insert(id);
    // The centre may be destroyed during the wait. After it, no member may be touched until this
    // pointer has been tested.
    QPointer<AlertCentre> self(this);
    bool shown = false;
    // An exception from the desktop leaves shown false, so it is handled like a plain refusal.
    try {
        shown = co_await _notices.show(alert);
    } catch (...) { }
    if (!self)
        co_return shown;
    // Looked up again: the wait may have added other accounts to the table.
    _accounts[cursorKey].showing.remove(id);
    // An emergency was remembered before the wait and has its toast, so the desktop's answer does
    // not change the result.
    if (urgent)
        co_return true;
    if (!shown) {
        qCWarning(lcAlerts) << "an alert could not be shown while no window is seen; it stays unhandled";
        // Only server ids hold the cursor back. The id has already left the showing set and never
        // entered the recent list, so raising it again makes a new attempt.
        if (const qint64 number = wakeNumber(id))
            _accounts[cursorKey].unshown.insert(number);
        co_return false;
    }
    remember(id, cursorKey);
    co_return true;
}

QStringList AlertCentre::recent() const
{
    if (!_prefs)
        return {};
    // value() returns an empty memory for an account not seen yet, without adding it to the table.
    return _accounts.value(WakeServiceClient(*_prefs).scopedCursorKey()).recent;
}

// Call it only for an alert that counts as handled: from then on raise treats the id as a repeat,
// and the cursor may pass it.
void AlertCentre::remember(const QString &id, const QString &cursorKey)
{
    if (id.isEmpty())
        return;
    AccountMemory &memory = _accounts[cursorKey];
    memory.recent << id;
    // At 201 ids the oldest goes, which bounds the memory; an id that has dropped out is no longer
    // recognised as a repeat by this list.
    while (memory.recent.size() > recentCapacity)
        memory.recent.removeFirst();
    const qint64 number = wakeNumber(id);
    if (number == 0)
        return;
    memory.unshown.remove(number);
    memory.highestHandled = std::max(memory.highestHandled, number);
    // The cursor stops below an alert that could not be shown, so the next catch-up brings it
    // again, however many later ones were shown meanwhile.
    qint64 upTo = memory.highestHandled;
    // With 12 handled and 9 not shown, the cursor is written as 8. Once 9 is shown it leaves the
    // set, and the next write goes straight to 12.
    if (!memory.unshown.isEmpty())
        upTo = std::min(upTo, *std::min_element(memory.unshown.cbegin(), memory.unshown.cend()) - 1);
    // A failed write is ignored. The numbers stay in memory, so the next handled server id
    // computes the position afresh and writes it again.
    startDetachedIgnoringErrors(writeDown(_prefs, cursorKey, upTo));
}

void AlertCentre::card(const AppAlert &alert)
{
    const QString text = alert.body.isEmpty() ? alert.title : alert.title + QStringLiteral(" — ") + alert.body;
    // The key is built from the wake id, so the toast service merges a second card for the same
    // alert into the first instead of stacking them.
    const QString key = QStringLiteral("alert:") + (alert.wakeId.isEmpty() ? alert.title : alert.wakeId);
    if (alert.kind == AlertKind::emergency) {
        // The critical rank keeps the toast from being displaced by others and lets it through the
        // quiet time of its key. It carries no "Open" action.
        _toasts.critical(text, key, QStringLiteral("emergency_share"));
        return;
    }
    AppNotifications::Options options;
    options.type = alert.kind == AlertKind::broadcast ? AppToastType::warning : AppToastType::info;
    options.icon = alert.kind == AlertKind::broadcast ? QStringLiteral("campaign") : QStringLiteral("back_hand");
    options.dedupeKey = key;
    options.priority = AppToastPriority::high;
    options.actionLabel = QStringLiteral("Open");
    // The route is worked out now and captured by value, so the button needs neither the alert nor
    // the centre later; pressing it only leaves the route pending.
    options.onAction = [route = NoticeRoute::forAlert(alert)] { PendingNoticeRoute::instance().set(route); };
    _toasts.show(text, std::move(options));
}

QString AlertCentre::channelEmergencyKey(const ChannelSos &sos)
{
    // Request "r1" gives "channel-sos:r1"; a blank request id falls back to the socket id. The
    // prefix also marks the entry as a channel one for onChannelEmergencyEnded.
    const QString request = sos.requestId.trimmed();
    return kChannelSos + (request.isEmpty() ? sos.socketId : request);
}

void AlertCentre::onChannelEmergency(const QList<ChannelSos> &active)
{
    // The whole list may be passed again whenever it changes: raise recognises the keys it has
    // already handled, so only new requests sound.
    for (const ChannelSos &sos : active) {
        const QString name = sos.name.trimmed();
        AppAlert alert;
        alert.kind = AlertKind::emergency;
        alert.title = name.isEmpty() ? QStringLiteral("Somebody needs help") : name + QStringLiteral(" needs help");
        alert.body = QStringLiteral("Emergency on the channel");
        alert.wakeId = channelEmergencyKey(sos);
        alert.channelId = sos.room;
        startDetached(raise(alert), QStringLiteral("AlertCentre.sos"));
    }
}

void AlertCentre::onChannelEmergencyEnded(const QList<ChannelSos> &active)
{
    QStringList keep;
    for (const ChannelSos &sos : active)
        keep << channelEmergencyKey(sos);
    const auto before = _emergencies.size();
    // `active` holds the emergencies that remain. Only channel entries missing from it are
    // removed, so an empty list clears all of those, while emergencies raised under a server wake
    // id stay.
    _emergencies.removeIf([&](const QString &member) { return member.startsWith(kChannelSos) && !keep.contains(member); });
    if (_emergencies.size() != before)
        republish();
}

void AlertCentre::republish()
{
    // Rebuilds the public list from the keys, in the order they were raised. Both title and wake
    // id carry the key, not the text that was shown to the user.
    _live.clear();
    for (const QString &member : _emergencies) {
        AppAlert alert;
        alert.kind = AlertKind::emergency;
        alert.title = member;
        alert.wakeId = member;
        _live << alert;
    }
    Q_EMIT liveChanged();
}

} // namespace zelmor
