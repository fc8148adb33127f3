#pragma once

#include "core/calling/call_records.h"
#include "core/time/clock.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace zelmor {

class ActiveCallGuard;
class AppRouter;
class CallNotifications;
class CustomerCallService;
class OngoingCall;
class RoutePage;
class SharedPrefsStorageService;
class SteadyPoll;

// The signed-in frame's incoming-call watch: while started, asks 3 s after each answer for a call
// ringing for the user and opens the call screen once per call id, one call screen at a time;
// the ringtone sounds only while a window can be seen, otherwise the desktop shows the ring.
// Also opens the screen again for the call in progress (the ongoing-call bar's tap).
class IncomingCallWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool screenOpen READ screenOpen NOTIFY screenOpenChanged)

public:
    static constexpr qint64 intervalMs = 3'000;
    static inline const QString routeName = QStringLiteral("call");

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        AppRouter *router = nullptr;
        ActiveCallGuard *guard = nullptr;
        OngoingCall *ongoing = nullptr;
        CallNotifications *notices = nullptr;
        Clock *clock = nullptr;
        // Whether a window of the program can be seen.
        std::function<bool()> onScreen;
        std::function<void()> playRingtone;
        std::function<void()> stopRingtone;
    };

    // The services registered at start-up.
    static Dependencies productionDependencies();

    explicit IncomingCallWatch(QObject *parent = nullptr);
    IncomingCallWatch(Dependencies dependencies, QObject *parent = nullptr);
    ~IncomingCallWatch() override;

    void start();
    // A check in flight finishes; it changes nothing once the frame is gone.
    void stop();
    [[nodiscard]] bool isRunning() const;
    // Whether the frame holding the watch is shown; every step after a wait checks it.
    void setMounted(bool mounted);

    [[nodiscard]] bool screenOpen() const;

    // One tick of the watch.
    QCoro::Task<> check();
    // The call screen for the call in progress, unless one is open.
    Q_INVOKABLE bool returnToCall();
    bool openScreen(const CallState &call, bool incoming);

Q_SIGNALS:
    void screenOpenChanged();

private:
    QCoro::Task<> _tick();
    void _screenMayHaveClosed();
    QCoro::Task<> _openPressed(QString callId);

    Dependencies _deps;
    std::unique_ptr<CustomerCallService> _calls;
    std::unique_ptr<SteadyPoll> _poll;
    bool _mounted = true;
    // The call id last seen ringing; forgotten when the server stops reporting it.
    QString _lastRingId;
    QPointer<RoutePage> _screen;
    bool _screenIncoming = false;
    QString _screenCallId;
    QMetaObject::Connection _pressConnection;
};

} // namespace zelmor
