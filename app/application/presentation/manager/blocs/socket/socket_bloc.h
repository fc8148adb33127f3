#pragma once

#include "application/presentation/manager/blocs/socket/socket_bloc_types.h"
#include "core/state/state_holder.h"

#include <QList>
#include <QMetaObject>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class PttSessionServiceController;
class SharedPrefsStorageService;
class SocketRepository;

using SocketBlocInput = std::variant<SocketEvent, socket_bloc_internal::InternalEvent>;

// The state holder through which the screens drive the channel session: they add events and
// follow the states; the session's own broadcasts arrive here as states too.
//
// Handlers are not queued behind one another: a handler that waits (preferences, admission,
// connect) lets later events run meanwhile. The talk handlers and the relays never wait.
class SocketBloc : public StateHolder<SocketState, SocketBlocInput>
{
public:
    // Hooks for the session renewal and the resume step of the session keeper; production
    // passes the process-wide ones.
    struct AccountHooks
    {
        std::function<QCoro::Task<bool>()> renewSession; // true only when a new session is stored
        std::function<void()> onResumed;
    };

    SocketBloc(std::shared_ptr<SocketRepository> repository, SharedPrefsStorageService &prefs, PttSessionServiceController &notice,
        AccountHooks hooks, QObject *parent = nullptr);
    // The process-wide session renewal and session keeper.
    static AccountHooks productionAccountHooks();
    ~SocketBloc() override;

    void add(SocketEvent event);
    // Ends the relays of the session's broadcasts, then closes.
    void close() override;

    // The line the background session notice shows for a floor state.
    static QString floorNotificationLine(const PttFloorControlState &floor);
    // The state a connect failure turns into.
    static SocketState socketErrorFrom(std::exception_ptr error);

    [[nodiscard]] bool joined() const { return _joined; }
    [[nodiscard]] bool localActive() const { return _localActive; }
    [[nodiscard]] const PttFloorControlState &floor() const { return _floor; }

protected:
    QCoro::Task<> onEvent(SocketBlocInput event) override;

private:
    void _subscribe();
    void _relay(socket_bloc_internal::InternalEvent event);
    void _handleInternal(const socket_bloc_internal::InternalEvent &event);
    QCoro::Task<> _run(SocketEvent event);
    QCoro::Task<> _dispatch(SocketEvent event);

    // --- connect, join, restore, leave ---
    QCoro::Task<> _onConnect();
    QCoro::Task<> _admitAndConnect(int generation);
    [[nodiscard]] bool _connectIsCurrent(int generation) const { return generation == _connectGeneration; }
    QCoro::Task<> _onJoinChannel(JoinChannel event);
    QCoro::Task<> _onRestoreJoinedSession();
    QCoro::Task<> _onAppWentBackground();
    QCoro::Task<> _onAppCameForeground();
    QCoro::Task<> _onLeave();
    QCoro::Task<> _onJoinedRoom();
    void _onDisconnected();

    // --- talk, SOS, whisper, hand ---
    void _onStartRecord(PttInputSource source);
    void _onStopRecord(PttInputSource source);
    [[nodiscard]] bool _shouldStartLocalPtt(const QString &name, const QString &room) const;
    [[nodiscard]] bool _shouldStopLocalPtt() const;
    void _onFloorControlChanged(const PttFloorControlState &floor);
    void _syncLocalPttGuardFromFloor(const PttFloorControlState &floor);
    void _onUserSosStart();
    void _onUserSosEnd();
    QCoro::Task<> _onWhisper(bool enabled);
    void _onEndPttWhisper();
    void _onSendHandStatus(bool raised);

    [[nodiscard]] QString _storedTrimmed(const QString &key) const;
    [[nodiscard]] QString _activeChannelNameOr(const QString &fallback) const;

    std::shared_ptr<SocketRepository> _repository;
    SharedPrefsStorageService &_prefs;
    PttSessionServiceController &_notice;
    AccountHooks _hooks;
    std::optional<QString> _pendingRoom;
    std::optional<QString> _pendingName;
    bool _joined = false;
    bool _localActive = false;
    PttFloorControlState _floor;
    // A newer connect or a leave supersedes a running connect; a newer join or a leave a
    // running join. A superseded one ends quietly.
    int _connectGeneration = 0;
    int _joinGeneration = 0;
    QList<QMetaObject::Connection> _subscriptions;
};

} // namespace zelmor
