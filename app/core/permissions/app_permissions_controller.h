#pragma once

#include "core/permissions/app_capability_catalogue.h"
#include "core/policy/app_permissions.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class Clock;
class LiveStateFeed;
class SharedPrefsStorageService;
class Ticker;

// Keeps the account's capabilities in step with the server: refreshes every 30 s, on the live
// events that can change them and when asked (the app returns to the foreground), runs the stop action of a capability taken away, and
// shows one toast naming what changed. Process-wide; `changed` only when a refresh found a change.
class AppPermissionsController : public QObject
{
    Q_OBJECT

public:
    // Completes with the capabilities the server now grants (key to allowed), or none.
    using Fetch = std::function<QCoro::Task<std::optional<QList<QPair<QString, bool>>>>()>;
    static constexpr qint64 pollIntervalMs = 30000;

    AppPermissionsController(Clock &clock, AppNotifications *notifications = nullptr, QObject *parent = nullptr);
    ~AppPermissionsController() override;
    static AppPermissionsController &instance();

    // `live`, when given, is followed until stop(): a channel gained, lost or changed, an account
    // change or a refill refreshes at once.
    void start(Fetch fetch, SharedPrefsStorageService &prefs, LiveStateFeed *live = nullptr);
    QCoro::Task<> refresh();
    // The action to run when "whisper" is taken away; a second registration replaces the first.
    void stopWhenLost(std::function<void()> action);
    // An action runs when the whisper capability is lost.
    [[nodiscard]] bool stopsWhenLost() const { return !_stopActions.isEmpty(); }
    QCoro::Task<> stop();

    [[nodiscard]] bool isStarted() const { return _started; }
    // Raised after every successful fetch; the talk screen reloads its channels on it.
    [[nodiscard]] int version() const { return _version; }

    // The toast text for the titles turned on and off; empty when both lists are.
    static QString changeSentence(const QStringList &turnedOn, const QStringList &turnedOff);

Q_SIGNALS:
    void versionChanged(int version);
    void changed();

private:
    void announce(const AppPermissions &previous, const AppPermissions &current);

    Clock &_clock;
    AppNotifications *_notifications;
    bool _started = false;
    SharedPrefsStorageService *_prefs = nullptr;
    Fetch _fetch;
    std::optional<AppPermissions> _last;
    std::unique_ptr<Ticker> _poll;
    QMetaObject::Connection _liveSubscription;
    int _version = 0;
    QList<QPair<QString, std::function<void()>>> _stopActions;
};

enum class AppCapabilityStanding { allowed, justGranted, blocked, justRemoved };

struct AppCapabilityStatus
{
    AppCapability capability;
    AppCapabilityStanding standing;

    [[nodiscard]] bool isOn() const { return standing == AppCapabilityStanding::allowed || standing == AppCapabilityStanding::justGranted; }
    [[nodiscard]] bool changed() const
    {
        return standing == AppCapabilityStanding::justGranted || standing == AppCapabilityStanding::justRemoved;
    }
};

// Which capability values the user has already seen on the features page. Its state is two
// preferences; it notifies `changed` when they change.
class AppCapabilityLedger : public QObject
{
    Q_OBJECT

public:
    static inline const QString seenKey = QStringLiteral("seen_app_permissions");
    static inline const QString seenAtKey = QStringLiteral("seen_app_permissions_at");

    static AppCapabilityLedger &instance();

    // The 56 statuses in catalogue order.
    static QList<AppCapabilityStatus> statuses(const SharedPrefsStorageService &prefs);
    static int unseenChangeCount(const SharedPrefsStorageService &prefs);
    QCoro::Task<> markSeen(std::reference_wrapper<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock);
    QCoro::Task<> forget(std::reference_wrapper<SharedPrefsStorageService> prefs);

Q_SIGNALS:
    void changed();
};

} // namespace zelmor
