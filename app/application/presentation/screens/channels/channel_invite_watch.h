#pragma once

#include "core/notifications/channel_invites.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace zelmor {

class AppNotifications;
class AppRouter;
class RoutePage;
class SteadyPoll;

// The signed-in frame's invitation watch: while started, asks 10 s after each answer for the
// user's pending invitation and opens the invitation screen for one it has not handled yet, one
// screen at a time. Off screen the invitation goes to the system notice and is kept as
// undelivered: back on screen, and still pending when asked again, it is opened then. Each tick
// also announces, once per watch, how the user's own invitations ended. A pressed invitation
// notice opens its invitation at once.
class ChannelInviteWatch : public QObject
{
    Q_OBJECT
    // The invitation screen is shown: the watch asks nothing meanwhile.
    Q_PROPERTY(bool screenOpen READ screenOpen NOTIFY screenOpenChanged)

public:
    static constexpr qint64 intervalMs = 10000;
    static inline const QString routeName = QStringLiteral("channel_invite");
    static inline const QString outcomeKeyPrefix = QStringLiteral("invite-outcome-");

    struct Dependencies
    {
        std::shared_ptr<ChannelInvitesService> service;
        AppRouter *router = nullptr;
        Clock *clock = nullptr;
        // Whether a window of the app can be seen now.
        std::function<bool()> onScreen;
        AppNotifications *toasts = nullptr;
    };

    // The services registered at start-up.
    static Dependencies productionDependencies();

    explicit ChannelInviteWatch(QObject *parent = nullptr);
    ChannelInviteWatch(Dependencies dependencies, QObject *parent = nullptr);
    ~ChannelInviteWatch() override;

    void start();
    // A tick in flight finishes; it changes nothing once the frame is gone.
    void stop();
    [[nodiscard]] bool isRunning() const;
    // Whether the frame holding the watch is shown; every step after a wait checks it.
    void setMounted(bool mounted);

    [[nodiscard]] bool screenOpen() const { return _screen != nullptr || _opening; }
    // The pending invitation that arrived out of sight and waits to be opened; 0 for none.
    [[nodiscard]] qint64 undeliveredId() const { return _undeliveredId; }

    // One tick of the watch.
    QCoro::Task<> checkInvitations();
    // The app may have come back on screen: a kept invitation is asked for again and opened
    // when still pending.
    void onScreenMayHaveChanged();
    // Opens the invitation screen unless one is shown; true when it was opened.
    bool openInvitation(const ChannelInvite &invite);

Q_SIGNALS:
    void screenOpenChanged();

private:
    QCoro::Task<> _tick();
    QCoro::Task<> _announceOutcomes();
    QCoro::Task<> _deliverKept();
    QCoro::Task<> _openPressed(qint64 invitationId);
    void _screenMayHaveClosed();

    Dependencies _deps;
    std::unique_ptr<SteadyPoll> _poll;
    bool _mounted = true;
    bool _checking = false;
    qint64 _lastPendingId = 0;
    qint64 _undeliveredId = 0;
    QSet<qint64> _announced;
    bool _opening = false;
    QPointer<RoutePage> _screen;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
