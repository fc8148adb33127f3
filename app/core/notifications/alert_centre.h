#pragma once

#include "core/notifications/app_alert.h"
#include "core/services/audio/sound_cue.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class LiveStateFeed;
class SharedPrefsStorageService;
class SystemNotices;
struct LiveStateChange;

// One active SOS on the channel, as the channel session lists them.
struct ChannelSos
{
    QString room;
    QString name;
    QString socketId;
    // The raising SOS request's id: one person's second SOS has a new one.
    QString requestId;
};

// The sound of an alert of a kind (the user's sound switches apply).
class AlertSounds
{
public:
    virtual ~AlertSounds();
    virtual void play(AlertKind kind) = 0;
    // The cue an alert of `kind` plays; none for calls and messages, which sound elsewhere.
    [[nodiscard]] static std::optional<SoundCue> cueFor(AlertKind kind);
};

// Whether one of the program's windows can be seen: shown, and not minimised.
class WindowPresence
{
public:
    virtual ~WindowPresence();
    [[nodiscard]] virtual bool windowSeen() const = 0;
};

// The sound cues and top-level windows of this program.
class ProductionAlertSounds final : public AlertSounds
{
public:
    void play(AlertKind kind) override;
};
class ProductionWindowPresence final : public WindowPresence
{
public:
    [[nodiscard]] bool windowSeen() const override;
};

// Turns the server's alerts (live alerts, missed wake events, channel SOS) into a sound, a toast
// with "Open" and, while no window can be seen, a desktop notification; each wake id once.
class AlertCentre : public QObject
{
    Q_OBJECT
public:
    static constexpr int recentCapacity = 200;

    AlertCentre(AppNotifications &toasts, SystemNotices &notices, std::shared_ptr<AlertSounds> sounds,
        std::shared_ptr<WindowPresence> window, QObject *parent = nullptr);
    static AlertCentre &instance();

    // By the composition root, before start: the preferences that keep the wake cursor, and the
    // live state feed whose alerts are raised. Once started, a new feed is followed instead.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<LiveStateFeed> live);

    // Once: follows the live state service's alerts and the channel's emergencies. Throws
    // StateError when nothing was attached.
    void start();
    // True once the alert was shown, or needs nothing shown (a call, a repeat, a message on
    // screen); false when the desktop could not show it, so it is not recorded as handled and
    // the wake cursor stays below it until it is.
    // Throws StateError when nothing was attached.
    QCoro::Task<bool> raise(AppAlert alert);

    // From the app's lifecycle: resumed is the foreground.
    void setForeground(bool foreground) { _foreground = foreground; }
    [[nodiscard]] bool foreground() const { return _foreground; }
    [[nodiscard]] bool isStarted() const { return _started; }

    // The channel's SOS lists after a start and after an end.
    void onChannelEmergency(const QList<ChannelSos> &active);
    void onChannelEmergencyEnded(const QList<ChannelSos> &active);
    // The key of a channel emergency: one per SOS request, so a person's second SOS alerts again.
    static QString channelEmergencyKey(const ChannelSos &sos);

    // One entry per emergency in progress, in order.
    [[nodiscard]] QList<AppAlert> live() const { return _live; }
    // The signed-in account's recent wake ids, oldest first.
    [[nodiscard]] QStringList recent() const;

Q_SIGNALS:
    void liveChanged();

private:
    void requireAttached() const;
    void follow();
    void onLiveChange(const LiveStateChange &change);
    // What the centre keeps for one account: its wake ids are numbered by the server per user,
    // so another account's ids say nothing about this one's.
    struct AccountMemory
    {
        QStringList recent;
        QSet<QString> showing;
        // Server wake ids the desktop could not show, and the highest one handled.
        QSet<qint64> unshown;
        qint64 highestHandled = 0;
    };
    void remember(const QString &id, const QString &cursorKey);
    void republish();
    void card(const AppAlert &alert);

    AppNotifications &_toasts;
    SystemNotices &_notices;
    std::shared_ptr<AlertSounds> _sounds;
    std::shared_ptr<WindowPresence> _window;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<LiveStateFeed> _live_feed;
    QMetaObject::Connection _following;
    bool _started = false;
    bool _foreground = true;
    QStringList _emergencies;
    // By the account's wake cursor key.
    QHash<QString, AccountMemory> _accounts;
    QList<AppAlert> _live;
};

} // namespace zelmor
