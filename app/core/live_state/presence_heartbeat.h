#pragma once

#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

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

    // The preferences store is taken from the service locator for every post.
    explicit PresenceHeartbeat(Clock &clock = Clock::instance(), QObject *parent = nullptr);
    ~PresenceHeartbeat() override;
    static PresenceHeartbeat &instance();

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
    QCoro::Task<> say(bool onScreen);

    Clock &_clock;
    std::unique_ptr<Ticker> _ticker;
    bool _onScreen = false;
    bool _posting = false;
    QString _channel;
};

} // namespace zelmor
