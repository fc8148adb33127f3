#pragma once

#include "core/async/async.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Tells the customer server that the user is at the device, and on which channel: one post on
// every change and one every 30 s while the application is on screen. Nothing is retried or
// reported; the next tick or change posts again.
class PresenceHeartbeat : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 intervalMs = 30'000;
    static inline const QString path = QStringLiteral("/presence/here");

    explicit PresenceHeartbeat(Clock &clock = Clock::instance(), QObject *parent = nullptr);
    ~PresenceHeartbeat() override;
    static PresenceHeartbeat &instance();

    // The store that holds the session and the server to post to; the composition attaches it
    // once. Every call that would post throws StateError while nothing is attached.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    void onScreen();
    void offScreen();
    // Sign-out: off screen, awaiting the post.
    QCoro::Task<> stop();
    // The joined channel's name, or "" without one.
    void standingOn(const QString &channel);
    // "Not on screen" for a device whose UI is not running; errors are ignored.
    static QCoro::Task<> sayAway(std::reference_wrapper<SharedPrefsStorageService> prefs);

    [[nodiscard]] bool isOnScreen() const { return _onScreen; }
    [[nodiscard]] bool isTicking() const { return _ticker != nullptr; }
    [[nodiscard]] QString channel() const { return _channel; }

private:
    std::shared_ptr<SharedPrefsStorageService> attachedPrefs() const;
    // Starts a post; its errors are ignored.
    void post(bool onScreen);
    QCoro::Task<> say(std::shared_ptr<SharedPrefsStorageService> prefs, bool onScreen);
    QCoro::Task<> sendUnsent(std::shared_ptr<SharedPrefsStorageService> prefs);

    Clock &_clock;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::unique_ptr<Ticker> _ticker;
    bool _onScreen = false;
    // Said goodbye since the last time on screen.
    bool _stopped = false;
    // The state not posted yet, and the posts under way (which send it when they end).
    std::optional<bool> _unsent;
    std::optional<Shared<void>> _sending;
    QString _channel;
};

} // namespace zelmor
