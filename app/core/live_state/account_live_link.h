#pragma once

#include "core/async/async.h"
#include "core/time/clock.h"
#include "core/time/clock_timer_source.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class LiveStateFeed;

namespace socketio {
class Socket;
}

// An RTC admission for the account link: its signalling address and token ("" when absent).
struct LiveLinkAdmission
{
    QString signalingUrl;
    QString token;
};

// Asks the customer server for the account link's admission (channel and operation "presence").
// The program registers the customer API's; tests give their own.
class LiveLinkAdmissions
{
public:
    virtual ~LiveLinkAdmissions();
    virtual QCoro::Task<LiveLinkAdmission> admit() = 0;
};

// The account-level socket that carries the eleven live events while no channel socket is up.
// It steps aside while the channel socket is connected and comes back when that one drops; it
// reconnects itself with back-off and never reports a failure to the user.
class AccountLiveLink : public QObject
{
    Q_OBJECT
public:
    using SignedInTest = std::function<QCoro::Task<bool>()>;

    // The back-off of a run of failures, by attempt (clamped to the last).
    static constexpr qint64 backoffMs[] = { 2'000, 5'000, 10'000, 20'000, 40'000, 60'000 };
    static inline const QString defaultSignalingPath = QStringLiteral("/rtc/signaling");

    explicit AccountLiveLink(Clock &clock = Clock::instance(), QObject *parent = nullptr);
    ~AccountLiveLink() override;
    static AccountLiveLink &instance();

    // Where admissions come from and where the live events go; the composition attaches both
    // once, before anything starts the link.
    void attach(std::shared_ptr<LiveLinkAdmissions> admissions, std::shared_ptr<LiveStateFeed> live);
    // Wanted from now on; `signedIn`, when given, replaces the stored session test. Throws
    // StateError when nothing is attached.
    void start(std::optional<SignedInTest> signedIn = std::nullopt);
    // Sign-out: not wanted, no retry, the socket closed; completes once a running attempt ended.
    QCoro::Task<> stop();
    // The channel socket connected and carries the live events now.
    void yieldToChannelSocket();
    // The channel socket dropped: open again at once, if this link had yielded.
    void takeOverFromChannelSocket();

    // The socket.io origin of an admitted signalling URL (scheme, host and explicit or default
    // port) and its path ("/rtc/signaling" when it has none).
    static QUrl originOf(const QUrl &signalingUrl);
    static QString pathOf(const QUrl &signalingUrl);

    [[nodiscard]] bool isStarted() const { return _started; }
    [[nodiscard]] bool isYielded() const { return _yielded; }
    [[nodiscard]] bool isOpening() const { return _opening; }
    [[nodiscard]] bool hasSocket() const;
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] bool retryPending() const { return _retryTimer != 0; }
    [[nodiscard]] int attempts() const { return _attempts; }

Q_SIGNALS:
    // The account-level socket connected (diagnostics and tests).
    void connected();

private:
    void beginOpening();
    QCoro::Task<> open();
    // Hands the socket's live events to the live state service and retries when it drops.
    void bindHandlers(socketio::Socket *socket);
    void scheduleRetry();
    void cancelRetry();
    void close();

    Clock &_clock;
    ClockTimerSource _timers;
    std::shared_ptr<LiveLinkAdmissions> _admissions;
    std::shared_ptr<LiveStateFeed> _live;
    QPointer<socketio::Socket> _socket;
    TimerId _retryTimer = 0;
    std::optional<SignedInTest> _signedIn;
    std::optional<Shared<void>> _attempt;
    bool _started = false;
    bool _opening = false;
    bool _yielded = false;
    int _attempts = 0;
};

} // namespace zelmor
