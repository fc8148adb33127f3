#pragma once

#include "core/notifications/channel_invites.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

namespace zelmor {

class AppRouter;
class RoutePage;

// The signed-in frame's invitation watch: every 10 s it asks for the user's pending invitation
// and opens the invitation screen for one it has not handled yet, one screen at a time; off
// screen it leaves the invitation to the system notice. A pressed invitation notice opens its
// invitation at once.
class ChannelInviteWatch : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The invitation screen is shown: the watch asks nothing meanwhile.
    Q_PROPERTY(bool screenOpen READ screenOpen NOTIFY screenOpenChanged)

public:
    static constexpr qint64 intervalMs = 10000;
    static inline const QString routeName = QStringLiteral("channel_invite");

    struct Dependencies
    {
        std::shared_ptr<ChannelInvitesService> service;
        AppRouter *router = nullptr;
        Clock *clock = nullptr;
        // Whether the app is on screen now.
        std::function<bool()> onScreen;
    };

    explicit ChannelInviteWatch(QObject *parent = nullptr);
    ChannelInviteWatch(Dependencies dependencies, QObject *parent = nullptr);
    ~ChannelInviteWatch() override;

    void classBegin() override { }
    void componentComplete() override { start(); }
    void start();

    [[nodiscard]] bool screenOpen() const { return _screen != nullptr || _opening; }

    // One tick of the watch.
    QCoro::Task<> checkInvitations();
    // Opens the invitation screen unless one is shown; true when it was opened.
    bool openInvitation(const ChannelInvite &invite);

Q_SIGNALS:
    void screenOpenChanged();

private:
    QCoro::Task<> _openPressed(qint64 invitationId);
    void _screenMayHaveClosed();

    Dependencies _deps;
    std::unique_ptr<Ticker> _ticker;
    qint64 _lastPendingId = 0;
    bool _opening = false;
    QPointer<RoutePage> _screen;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
