/*
 * Keeps the in-app toasts: a few visible ones, a bounded queue behind them, and a quiet time for
 * keys just removed. show either merges a message into a toast with the same key, counts it as
 * suppressed, or builds a toast that admit places. A card then calls arm to start the timer;
 * dismiss asks the card to leave, and remove frees the slot and promotes from the queue. The
 * service owns the toasts, while the model and the key table hold plain pointers that must be
 * dropped before a toast is retired.
 */
#include "core/notifications/app_notifications.h"

#include <QQmlComponent>
#include <QQmlContext>

#include <algorithm>

namespace zelmor {
namespace {

// Cards may still run their exit handler when a toast goes, so toasts are deleted later.
void retire(std::unique_ptr<AppToast> toast)
{
    if (!toast)
        return;
    AppToast *raw = toast.release();
    raw->deleteLater();
}

} // namespace

// --- AppToast --------------------------------------------------------------------------------

AppToast::AppToast(AppNotifications &owner, QObject *parent)
    : QObject(parent)
    , _owner(owner)
{
    // A toast has no parent and is handed to QML, so without this the JavaScript engine could
    // collect an object that the service still owns.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

QString AppToast::typeName() const
{
    // Indexed by the enum's value: the order must match AppToastType, and a new type needs an
    // entry here and in defaultIcon.
    static const char *names[] = { "info", "success", "warning", "error" };
    return QString::fromLatin1(names[int(_type)]);
}

void AppToast::arm()
{
    // Recorded even while the toast is leaving. show reads it to decide whether a repeat restarts
    // the timer, because before the card is laid out there is none to restart.
    _armed = true;
    if (!_dismissing)
        _owner.armTimer(*this);
}

void AppToast::cancelTimer()
{
    if (_timer)
        _owner._clock.cancel(_timer);
    _timer = 0;
}

void AppToast::runAction()
{
    // The action runs before the toast begins to leave; with no action set this is a plain
    // dismiss.
    if (_onAction)
        _onAction();
    dismiss();
}

void AppToast::dismiss()
{
    if (_dismissing)
        return;
    // Set before anything else, so a second click, or a click after the timer has fired, does
    // nothing.
    _dismissing = true;
    cancelTimer();
    // With a card listening, the toast keeps its visible slot until the exit has played and the
    // card calls remove. With none, nobody would make that call, so the toast is removed here.
    if (isSignalConnected(QMetaMethod::fromSignal(&AppToast::dismissRequested)))
        Q_EMIT dismissRequested();
    else
        _owner.remove(_id); // no card to animate its exit
}

// --- AppToastModel ---------------------------------------------------------------------------

QVariant AppToastModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= int(_rows.size()))
        return {};
    return QVariant::fromValue(static_cast<QObject *>(_rows[size_t(index.row())]));
}

void AppToastModel::append(AppToast *toast)
{
    beginInsertRows({}, int(_rows.size()), int(_rows.size()));
    _rows.push_back(toast);
    endInsertRows();
}

void AppToastModel::removeToast(AppToast *toast)
{
    const auto it = std::find(_rows.begin(), _rows.end(), toast);
    if (it == _rows.end())
        return;
    // The row number is taken while the toast is still in the list, and the change itself must sit
    // between the begin and end calls for views to stay in step.
    const int row = int(it - _rows.begin());
    beginRemoveRows({}, row, row);
    _rows.erase(it);
    endRemoveRows();
}

void AppToastModel::reset()
{
    beginResetModel();
    _rows.clear();
    endResetModel();
}

// --- AppNotifications ------------------------------------------------------------------------

AppNotifications::AppNotifications(std::unique_ptr<ToastOverlay> overlay, Clock &clock, QObject *parent)
    : QObject(parent)
    , _overlay(std::move(overlay))
    , _clock(clock)
    , _model(this)
{ }

void AppNotifications::setOverlay(std::unique_ptr<ToastOverlay> overlay)
{
    _overlay = std::move(overlay);
}

AppNotifications::~AppNotifications()
{
    // Views let go of the plain pointers before the toasts are destroyed, and the clock keeps no
    // timer for them.
    _model.reset();
    for (auto &toast : _visible)
        toast->cancelTimer();
}

AppNotifications &AppNotifications::instance()
{
    // Created on first use and never deleted, so it stays usable while other static objects are
    // torn down.
    static auto *service = new AppNotifications(nullptr, Clock::instance(), nullptr);
    return *service;
}

AppNotifications *AppNotifications::create(QQmlEngine *, QJSEngine *)
{
    auto *service = &instance();
    // The QML engine would otherwise take ownership of the singleton and delete the service that
    // C++ callers still use.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

QString AppNotifications::defaultIcon(AppToastType type)
{
    static const char *icons[] = { "info", "check_circle", "warning", "error" };
    return QString::fromLatin1(icons[int(type)]);
}

void AppNotifications::show(const QString &message, Options options)
{
    const QString text = message.trimmed();
    if (text.isEmpty())
        return;
    // Without the root navigator there is nowhere to draw: the toast is dropped, not queued.
    if (!_overlay || !_overlay->available())
        return;
    // Without a key the text serves as one, so identical messages merge. Keys are trimmed here,
    // and resolve trims too so that both find the same entry.
    const QString key = options.dedupeKey.trimmed().isEmpty() ? text : options.dedupeKey.trimmed();
    const AppToastPriority priority = options.priority.value_or(
        options.type == AppToastType::warning || options.type == AppToastType::error ? AppToastPriority::high : AppToastPriority::normal);

    // A repeat changes the standing toast's counter, not its text or options. The timer restarts
    // only for a toast that is laid out and not already leaving.
    if (AppToast *visible = visibleWithKey(key)) {
        ++visible->_repeatCount;
        ++visible->_rearm;
        Q_EMIT visible->repeatCountChanged();
        Q_EMIT visible->rearmed();
        if (visible->_armed && !visible->_dismissing)
            armTimer(*visible);
        return;
    }
    // A repeat of a waiting toast is counted, but its creation time stays, so repeats do not
    // postpone its expiry.
    for (auto &queued : _queue) {
        if (queued->_key == key) {
            ++queued->_repeatCount;
            Q_EMIT queued->repeatCountChanged();
            return;
        }
    }
    // Within the quiet time a repeat is only counted, for the next toast of the key to report.
    // Critical messages skip this test.
    if (priority != AppToastPriority::critical) {
        const auto quiet = _quietUntil.constFind(key);
        if (quiet != _quietUntil.constEnd() && _clock.monotonicMs() < *quiet) {
            ++_suppressed[key];
            return;
        }
    }
    // Reached only when a new toast will be made; merged and suppressed messages leave the overlay
    // alone.
    _overlay->ensureHost(*this);

    auto toast = std::unique_ptr<AppToast>(new AppToast(*this, nullptr));
    toast->_id = _nextId++;
    toast->_key = key;
    toast->_message = text;
    const QString title = options.title.trimmed();
    if (!title.isEmpty())
        toast->_title = title;
    toast->_type = options.type;
    toast->_priority = priority;
    toast->_icon = options.icon.isEmpty() ? defaultIcon(options.type) : options.icon;
    toast->_durationMs = options.durationMs;
    toast->_createdAtMs = _clock.monotonicMs();
    toast->_actionLabel = options.actionLabel;
    toast->_onAction = std::move(options.onAction);
    // Two messages swallowed during the quiet time make this toast start at 3, itself included.
    // take() also clears the count, so it is reported once.
    if (const int suppressed = _suppressed.take(key); suppressed > 0)
        toast->_repeatCount = suppressed + 1;
    admit(std::move(toast));
}

namespace {

AppNotifications::Options plainOptions(AppToastType type, const QString &icon, const QString &dedupeKey)
{
    AppNotifications::Options options;
    options.type = type;
    options.icon = icon;
    options.dedupeKey = dedupeKey;
    return options;
}

} // namespace

void AppNotifications::info(const QString &message, const QString &dedupeKey, const QString &icon)
{
    show(message, plainOptions(AppToastType::info, icon, dedupeKey));
}

void AppNotifications::success(const QString &message, const QString &dedupeKey, const QString &icon)
{
    show(message, plainOptions(AppToastType::success, icon, dedupeKey));
}

void AppNotifications::error(const QString &message, const QString &dedupeKey, const QString &icon)
{
    show(message, plainOptions(AppToastType::error, icon, dedupeKey));
}

void AppNotifications::warning(const QString &message, const QString &dedupeKey, const QString &icon, const QString &title)
{
    Options options = plainOptions(AppToastType::warning, icon, dedupeKey);
    options.title = title;
    show(message, options);
}

void AppNotifications::critical(const QString &message, const QString &key, const QString &icon)
{
    // Uses the error type for colour and icon, but the critical rank for queueing and duration;
    // the type alone would give only the high rank.
    Options options = plainOptions(AppToastType::error, icon, key);
    options.priority = AppToastPriority::critical;
    show(message, options);
}

// With normal, high, normal on screen, a new high toast takes the place of the first normal one. A
// new normal toast displaces nothing there, since equal rank is not enough, and waits in the
// queue.
void AppNotifications::admit(std::unique_ptr<AppToast> toast)
{
    if (int(_visible.size()) < maxVisible) {
        showNow(std::move(toast));
        return;
    }
    // The victim: not critical, strictly lower in rank; the lowest rank, then the oldest.
    auto victim = _visible.end();
    for (auto it = _visible.begin(); it != _visible.end(); ++it) {
        const AppToastPriority rank = (*it)->_priority;
        if (rank == AppToastPriority::critical || rank >= toast->_priority)
            continue;
        if (victim == _visible.end() || rank < (*victim)->_priority)
            victim = it;
    }
    if (victim == _visible.end()) {
        enqueue(std::move(toast));
        return;
    }
    // Moved out before the erase, which would otherwise destroy the toast along with its slot.
    std::unique_ptr<AppToast> displaced = std::move(*victim);
    _visible.erase(victim);
    if (_byKey.value(displaced->_key) == displaced.get())
        _byKey.remove(displaced->_key);
    // Its card vanishes at once and its timer ends with it; a later promotion re-arms it.
    _model.removeToast(displaced.get());
    displaced->cancelTimer();
    displaced->_armed = false;
    displaced->_dismissing = false;
    enqueue(std::move(displaced));
    showNow(std::move(toast));
}

void AppNotifications::showNow(std::unique_ptr<AppToast> toast)
{
    AppToast *raw = toast.get();
    _visible.push_back(std::move(toast));
    // From here repeats of the key find this toast. The entry must go whenever the toast leaves
    // the visible list, or visibleWithKey would return a stale pointer.
    _byKey.insert(raw->_key, raw);
    _model.append(raw);
    bumpRevision();
}

void AppNotifications::enqueue(std::unique_ptr<AppToast> toast)
{
    _queue.push_back(std::move(toast));
    // The newcomer is already in the queue when the choice is made, so it can be the one dropped:
    // a normal toast arriving behind twenty high ones goes at once. Among equals the one nearest
    // the front goes.
    if (int(_queue.size()) <= maxQueued)
        return;
    auto drop = _queue.end();
    for (auto it = _queue.begin(); it != _queue.end(); ++it) {
        if ((*it)->_priority == AppToastPriority::critical)
            continue;
        if (drop == _queue.end() || (*it)->_priority < (*drop)->_priority)
            drop = it;
    }
    if (drop == _queue.end())
        return; // all critical: the queue grows
    retire(std::move(*drop));
    _queue.erase(drop);
}

void AppNotifications::remove(int id)
{
    const auto it = std::find_if(_visible.begin(), _visible.end(), [id](const auto &toast) { return toast->_id == id; });
    // An id that is not visible is ignored, so a late call from the card of a cleared or displaced
    // toast does no harm.
    if (it == _visible.end())
        return;
    std::unique_ptr<AppToast> toast = std::move(*it);
    _visible.erase(it);
    if (_byKey.value(toast->_key) == toast.get())
        _byKey.remove(toast->_key);
    _model.removeToast(toast.get());
    toast->cancelTimer();
    // The quiet time counts from the removal, not from the first showing: removed at 10000 ms, the
    // key stays quiet until 16000.
    _quietUntil.insert(toast->_key, _clock.monotonicMs() + quietMs);
    forgetExpiredQuietKeys();
    retire(std::move(toast));
    promoteFromQueue();
    bumpRevision();
}

void AppNotifications::forgetExpiredQuietKeys()
{
    // Expired keys are harmless, because show compares the time itself; pruning only bounds the
    // table, so it waits for 64 entries.
    if (_quietUntil.size() < quietPruneThreshold)
        return;
    const qint64 now = _clock.monotonicMs();
    for (auto it = _quietUntil.begin(); it != _quietUntil.end();)
        it = now > it.value() ? _quietUntil.erase(it) : std::next(it);
    // A suppressed count goes together with its quiet key, so after pruning the next toast of that
    // key starts at 1 again.
    for (auto it = _suppressed.begin(); it != _suppressed.end();)
        it = _quietUntil.contains(it.key()) ? std::next(it) : _suppressed.erase(it);
}

void AppNotifications::promoteFromQueue()
{
    const qint64 now = _clock.monotonicMs();
    for (auto it = _queue.begin(); it != _queue.end();) {
        // Expiry is checked only when a visible toast is removed: one created more than 30 seconds
        // earlier is dropped unshown, except a critical one.
        if ((*it)->_priority != AppToastPriority::critical && now - (*it)->_createdAtMs > queueExpiryMs) {
            retire(std::move(*it));
            it = _queue.erase(it);
        } else {
            ++it;
        }
    }
    while (int(_visible.size()) < maxVisible && !_queue.empty()) {
        auto best = _queue.begin();
        for (auto it = _queue.begin(); it != _queue.end(); ++it) {
            // The strict comparison keeps the first of equal rank, so toasts of one rank leave in
            // queue order.
            if ((*it)->_priority > (*best)->_priority)
                best = it;
        }
        std::unique_ptr<AppToast> next = std::move(*best);
        _queue.erase(best);
        // A toast with the same key may already stand; a second card would break the rule of one
        // visible toast per key.
        if (visibleWithKey(next->_key))
            retire(std::move(next));
        else
            showNow(std::move(next));
    }
}

void AppNotifications::resolve(const QString &key)
{
    const QString trimmed = key.trimmed();
    _quietUntil.remove(trimmed);
    _suppressed.remove(trimmed);
}

void AppNotifications::clear()
{
    // The model is emptied first, so no view still points at a toast when it is retired.
    _model.reset();
    for (auto &toast : _visible) {
        // Deletion is deferred, so a running timer could otherwise still fire for a toast that is
        // no longer listed.
        toast->cancelTimer();
        retire(std::move(toast));
    }
    _visible.clear();
    for (auto &toast : _queue)
        retire(std::move(toast));
    _queue.clear();
    _byKey.clear();
    _quietUntil.clear();
    _suppressed.clear();
    bumpRevision();
}

void AppNotifications::setAccessibility(bool accessibleNavigation, bool reduceAnimations)
{
    // Timers already running keep their length; the new settings count from the next arming.
    _accessibleNavigation = accessibleNavigation;
    _reduceAnimations = reduceAnimations;
}

qint64 AppNotifications::visibleFor(const AppToast &toast) const
{
    // A high toast of 4000 ms stands 6000, or 12000 with an accessibility setting on, and 13000
    // once repeated, because the extra second is added after the doubling. Both settings together
    // still double only once.
    double ms = double(toast._durationMs);
    if (toast._priority == AppToastPriority::high)
        ms *= 1.5;
    else if (toast._priority == AppToastPriority::critical)
        ms *= 2.5;
    if (_accessibleNavigation || _reduceAnimations)
        ms *= 2;
    if (toast._repeatCount > 1)
        ms += 1000;
    return qint64(ms);
}

void AppNotifications::armTimer(AppToast &toast)
{
    // Ends the earlier timer, so a toast has at most one and a repeat starts the full time again.
    toast.cancelTimer();
    QPointer<AppToast> guard(&toast);
    toast._timer = _clock.schedule(visibleFor(toast), &toast, [guard] {
        if (!guard)
            return;
        // The timer has fired and its id is spent; clearing it keeps dismiss from cancelling it.
        guard->_timer = 0;
        guard->dismiss();
    });
}

void AppNotifications::bumpRevision()
{
    ++_revision;
    Q_EMIT revisionChanged();
}

AppToast *AppNotifications::visibleWithKey(const QString &key) const
{
    return _byKey.value(key, nullptr);
}

// The pointers are borrowed: the service still owns the toasts, and a later removal or clear can
// delete them.
std::vector<AppToast *> AppNotifications::visibleToasts() const
{
    std::vector<AppToast *> out;
    for (const auto &toast : _visible)
        out.push_back(toast.get());
    return out;
}

std::vector<AppToast *> AppNotifications::queuedToasts() const
{
    // Queue order, which is not the order of promotion: rank decides that first.
    std::vector<AppToast *> out;
    for (const auto &toast : _queue)
        out.push_back(toast.get());
    return out;
}

} // namespace zelmor
