#pragma once

#include "core/calling/call_records.h"
#include "core/time/clock.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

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

// While signed in, asks every 3 s for a call ringing for the user and opens the call screen for
// a new one, one call screen at a time; with the window out of sight the desktop shows the ring
// too. Also opens the screen again for the call in progress (the ongoing-call bar's tap).
class IncomingCallWatch : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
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

    explicit IncomingCallWatch(QObject *parent = nullptr);
    IncomingCallWatch(Dependencies dependencies, QObject *parent = nullptr);
    ~IncomingCallWatch() override;

    void classBegin() override { }
    void componentComplete() override { start(); }
    void start();

    [[nodiscard]] bool screenOpen() const;

    // One tick of the watch.
    QCoro::Task<> check();
    // The call screen for the call in progress, unless one is open.
    Q_INVOKABLE bool returnToCall();
    bool openScreen(const CallState &call, bool incoming);

Q_SIGNALS:
    void screenOpenChanged();

private:
    void _screenMayHaveClosed();
    QCoro::Task<> _openPressed(QString callId);

    Dependencies _deps;
    std::unique_ptr<CustomerCallService> _calls;
    std::unique_ptr<Ticker> _ticker;
    bool _checking = false;
    QString _lastRingId;
    QPointer<RoutePage> _screen;
    bool _screenIncoming = false;
    QString _screenCallId;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
