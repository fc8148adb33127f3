#pragma once

#include "application/presentation/screens/channels/channel_invite_watch.h"
#include "core/calling/incoming_call_watch.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

namespace zelmor {

class AppNotifications;
class AppRouter;
class ChatUnreadStore;
class CustomerCallService;
class LogoutAccountUseCase;
class Reachability;
class SharedPrefsStorageService;
class SteadyPoll;
class TalkChannelSession;

// The four background watches of the signed-in frame, one set per frame: unread chat (8 s),
// revocation of this device's sign-in (15 s), and, only when the user may answer calls at the
// frame's start, incoming calls (3 s) and channel invitations (10 s). Each repeats 8/15/3/10 s
// after the previous check ended, so checks of one watch never overlap. Everything remembered
// here (ringing call, announced invitations, the sign-out) lives and dies with the frame.
class PttHomeWatchesController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The frame is shown; a check that finds it gone after a wait does nothing more.
    Q_PROPERTY(bool mounted READ mounted WRITE setMounted NOTIFY mountedChanged)
    // Some chat has messages the user has not read (the Chat badges).
    Q_PROPERTY(bool hasUnreadChat READ hasUnreadChat NOTIFY hasUnreadChatChanged)
    // A call screen opened by the frame is up; incoming calls are not asked for meanwhile.
    Q_PROPERTY(bool callScreenOpen READ callScreenOpen NOTIFY callScreenOpenChanged)
    // Whether the incoming-call and invitation watches run for this frame (set by start()).
    Q_PROPERTY(bool answeringCalls READ answeringCalls NOTIFY startedChanged)
    // This device was signed out by the session watch.
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged)

public:
    static constexpr qint64 unreadIntervalMs = 8000;
    static constexpr qint64 sessionIntervalMs = 15000;
    static inline const QString signedOutText
        = QStringLiteral("You were signed out. Ask an operator to approve this device again to sign back in.");
    static inline const QString signedOutKey = QStringLiteral("signed-out");
    static inline const QString signedInMode = QStringLiteral("logged_in");

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        AppRouter *router = nullptr;
        AppNotifications *toasts = nullptr;
        ChatUnreadStore *unread = nullptr;
        Reachability *reachability = nullptr;
        Clock *clock = nullptr;
        IncomingCallWatch::Dependencies calls;
        ChannelInviteWatch::Dependencies invites;
        // The channel session left on a revoked sign-in; none is skipped.
        std::shared_ptr<TalkChannelSession> channel;
        // The account's sign-out at the server; none is skipped.
        std::shared_ptr<LogoutAccountUseCase> logout;
    };

    // The services registered at start-up.
    static Dependencies productionDependencies();

    explicit PttHomeWatchesController(QObject *parent = nullptr);
    PttHomeWatchesController(Dependencies dependencies, QObject *parent = nullptr);
    ~PttHomeWatchesController() override;

    // `callAnswer` is read here once: later changes of the capability change nothing for this frame.
    Q_INVOKABLE void start(bool callAnswer);
    // Stops every watch and the call ringtone; a check in flight finishes without effect.
    Q_INVOKABLE void stop();
    // The call screen for the call in progress, unless one is open or the frame is gone.
    Q_INVOKABLE bool returnToCall();

    [[nodiscard]] bool mounted() const { return _mounted; }
    void setMounted(bool mounted);
    [[nodiscard]] bool hasUnreadChat() const { return _hasUnreadChat; }
    [[nodiscard]] bool callScreenOpen() const;
    [[nodiscard]] bool answeringCalls() const { return _answeringCalls; }
    [[nodiscard]] bool signedOut() const { return _signedOut; }

    [[nodiscard]] IncomingCallWatch &calls() const { return *_calls; }
    [[nodiscard]] ChannelInviteWatch &invites() const { return *_invites; }
    // One tick of the session watch.
    QCoro::Task<> watchSession();

Q_SIGNALS:
    void mountedChanged();
    void hasUnreadChatChanged();
    void callScreenOpenChanged();
    void startedChanged();
    void signedOutChanged();

private:
    void _startIncomingCallWatch(bool callAnswer);
    void _startSessionWatch();
    void _startUnreadWatch();
    void _unreadChanged();
    QCoro::Task<> _signOut();

    Dependencies _deps;
    std::unique_ptr<CustomerCallService> _callService;
    std::unique_ptr<IncomingCallWatch> _calls;
    std::unique_ptr<ChannelInviteWatch> _invites;
    std::unique_ptr<SteadyPoll> _sessionPoll;
    std::unique_ptr<SteadyPoll> _unreadPoll;
    QMetaObject::Connection _unreadConnection;
    bool _mounted = true;
    bool _hasUnreadChat = false;
    bool _answeringCalls = false;
    bool _signedOut = false;
};

} // namespace zelmor
