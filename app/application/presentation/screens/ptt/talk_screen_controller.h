#pragma once

#include "application/domain/entities/channel_entity.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/ptt/ptt_floor_control_state.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <map>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class CustomerAuthRemoteDataSource;
class PttSessionServiceController;
class SharedPrefsStorageService;
class TalkSpaceKey;

using ChannelListHolder = StateHolder<ChannelListState, ChannelListEvent>;

// The talk screen's state: its channel list and selection, joining, leaving and switching
// channels, the talk rules and the two press inputs (the on-screen control and Space), and what
// the session's states show (floor line, reconnect dialog, join failures). The page creates one;
// it follows the shared channel session while it lives and lets go of it when the page goes.
//
// Interface for the views (everything QML may use is in this class):
//   Properties (all read-only, announced by viewChanged(); the list by channelsChanged() alone,
//   so a list view keeps its rows while the rest changes):
//     channels              list of {name, channelId, canJoin, canSpeak}, in the server's order
//     channelsLoading       the list is loading
//     channelsError         the trimmed message of the list's last failure, or ""
//     selectedChannelName   the channel shown as selected, or ""
//     joined                a channel is joined (the flag and a stored room)
//     joining               a join this screen started is under way (at most 12 s)
//     joiningChannelName    the channel being joined, or ""
//     canUsePtt             the server's policy allows channel talking
//     mayPressTalk          the talk control and Space may start a press now
//     externalActive        Space (or another input) is talking: the control shows it held
//     blockedMessage        while the control cannot be pressed: why, or ""
//     statusText            the floor line: who speaks, or why the user cannot
//     speakPermission       the floor lets the user press talk
//     floorStatus           "idle", "requesting", "granted", "busy", "denied", "timeout",
//                           "released" or "reconnecting"
//     floorLocal            the floor state is about the user's own request
//     floorHolderName       the floor holder's name, or ""
//     reconnectDialogShown  the reconnect dialog is on screen
//   Actions:
//     connectSelectedChannel()        join the selected channel (every check, each refusal a toast)
//     disconnectCurrentChannel()      leave the channel
//     tapChannel(name)                select; while joined, asks and switches
//     requestDialChannelSwitch(name)  a dial turn; answered by dialSwitchAnswered(request, accepted)
//     reloadChannels()                fetch the channel list again
//     joinChannelAskedFor(channelId)  a join asked for elsewhere (an invitation, the end of a call)
//     pressTalk() / releaseTalk()     the on-screen control's press and release; a control that
//                                     goes while pressed must call releaseTalk()
//     answerDialog(id, accepted)      a dialog of dialogOpened closed; any close but the
//                                     accepting button answers false
//   Signals:
//     dialogOpened(id, kind, content) show a dialog: kind "swapChannels", "dialConfirm" or
//                                     "reconnect"; content has "title", "text" and, for the
//                                     asking kinds, "reject", "accept" (button labels)
//     dialogClosed(id)                close exactly that dialog
//     channelConnectionChanged()      the joined state or the joined channel may have changed
class TalkScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantList channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(bool channelsLoading READ channelsLoading NOTIFY viewChanged)
    Q_PROPERTY(QString channelsError READ channelsError NOTIFY viewChanged)
    Q_PROPERTY(QString selectedChannelName READ selectedChannelName NOTIFY viewChanged)
    Q_PROPERTY(bool joined READ joined NOTIFY viewChanged)
    Q_PROPERTY(bool joining READ joining NOTIFY viewChanged)
    Q_PROPERTY(QString joiningChannelName READ joiningChannelName NOTIFY viewChanged)
    Q_PROPERTY(bool canUsePtt READ canUsePtt NOTIFY viewChanged)
    Q_PROPERTY(bool mayPressTalk READ mayPressTalk NOTIFY viewChanged)
    Q_PROPERTY(bool externalActive READ externalActive NOTIFY viewChanged)
    Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY viewChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY viewChanged)
    Q_PROPERTY(bool speakPermission READ speakPermission NOTIFY viewChanged)
    Q_PROPERTY(QString floorStatus READ floorStatus NOTIFY viewChanged)
    Q_PROPERTY(bool floorLocal READ floorLocal NOTIFY viewChanged)
    Q_PROPERTY(QString floorHolderName READ floorHolderName NOTIFY viewChanged)
    Q_PROPERTY(bool reconnectDialogShown READ reconnectDialogShown NOTIFY viewChanged)

public:
    static constexpr qint64 joinLimitMs = 12000;
    static constexpr qint64 switchPauseMs = 900;

    struct Dependencies
    {
        std::shared_ptr<TalkChannelSession> session;
        std::shared_ptr<ChannelListHolder> channelList;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<CustomerAuthRemoteDataSource> authRemote;
        PttSessionServiceController *sessionService = nullptr;
        AppNotifications *notifications = nullptr;
        Clock *clock = nullptr;
    };

    // The page's controller, on the registered services.
    explicit TalkScreenController(QObject *parent = nullptr);
    TalkScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~TalkScreenController() override;

    void classBegin() override { }
    void componentComplete() override;
    // The screen is first shown (the page calls it through componentComplete).
    void start();

    [[nodiscard]] QVariantList channels() const;
    [[nodiscard]] bool channelsLoading() const { return _channelsLoading; }
    [[nodiscard]] QString channelsError() const { return _channelsError.value_or(QString()); }
    [[nodiscard]] QString selectedChannelName() const { return _selectedChannelName; }
    [[nodiscard]] bool joined() const;
    [[nodiscard]] bool joining() const { return _joining; }
    [[nodiscard]] QString joiningChannelName() const { return _joiningChannelName.value_or(QString()); }
    [[nodiscard]] bool canUsePtt() const;
    [[nodiscard]] bool mayPressTalk() const;
    [[nodiscard]] bool externalActive() const;
    [[nodiscard]] QString blockedMessage() const;
    [[nodiscard]] QString statusText() const { return _statusText; }
    [[nodiscard]] bool speakPermission() const { return _speakPermission; }
    [[nodiscard]] QString floorStatus() const;
    [[nodiscard]] bool floorLocal() const { return _floorState.local(); }
    [[nodiscard]] QString floorHolderName() const { return _floorState.name().value_or(QString()).trimmed(); }
    [[nodiscard]] bool reconnectDialogShown() const { return _reconnectDialog != 0; }
    [[nodiscard]] bool canTransmitOnSelectedChannel() const;
    [[nodiscard]] bool pttBlockedByRemoteSpeaker() const;
    [[nodiscard]] const PttFloorControlState &floorState() const { return _floorState; }
    [[nodiscard]] TalkSpaceKey *spaceKey() const { return _spaceKey.get(); }

    Q_INVOKABLE void connectSelectedChannel();
    Q_INVOKABLE void disconnectCurrentChannel();
    Q_INVOKABLE void tapChannel(const QString &name);
    Q_INVOKABLE int requestDialChannelSwitch(const QString &name);
    Q_INVOKABLE void reloadChannels();
    Q_INVOKABLE void joinChannelAskedFor(const QString &channelId);
    Q_INVOKABLE void pressTalk();
    Q_INVOKABLE void releaseTalk();
    Q_INVOKABLE void answerDialog(int id, bool accepted);

    // The application's lifecycle: "resumed" or anything else.
    void lifecycleChanged(bool resumed);

    // The steps themselves, for the views' callers that wait.
    QCoro::Task<bool> connectSelectedChannelAsync();
    QCoro::Task<> disconnectCurrentChannelAsync();
    QCoro::Task<bool> onChannelTap(QString name);
    QCoro::Task<bool> dialChannelSwitch(QString name);

Q_SIGNALS:
    void viewChanged();
    void channelsChanged();
    void dialogOpened(int id, const QString &kind, const QVariantMap &content);
    void dialogClosed(int id);
    void dialSwitchAnswered(int request, bool accepted);
    void channelConnectionChanged();

private:
    struct DialogWait
    {
        std::optional<bool> answer;
        std::coroutine_handle<> handle;
    };

    [[nodiscard]] bool _shown() const { return !_disposed; }
    void _refresh();
    void _showToast(const QString &text, const QString &icon);
    void _channelConnectionChanged();
    void _onSocketState(const SocketState &state);
    void _onChannelList(const ChannelListState &state);
    void _rememberSelectedChannelId();
    void _applyFloorState(const PttFloorControlState &floor);
    void _resetFloor();
    void _clearJoining();
    void _cancelJoinTimer();
    void _startJoinTimeout();
    QCoro::Task<> _onJoinLimit();
    QCoro::Task<> _completeJoin();
    QCoro::Task<> _failJoin(QString message);
    QCoro::Task<> _restoreJoinedSessionIfActive();
    QCoro::Task<> _switchToSelectedChannel();
    QCoro::Task<bool> _mayLeaveTheChannelFor(QString name);
    QCoro::Task<bool> _confirmChannelSwitch(QString name);
    QCoro::Task<bool> _ensureMicPermission();
    void _reportVoiceBlocked();
    QCoro::Task<> _joinTheChannelAskedFor(QString channelId);
    QCoro::Task<bool> _ask(QString kind, QVariantMap content);
    void _showReconnectDialog();
    void _hideReconnectDialogIfAny();
    void _startUiPtt();
    void _stopUiPtt();
    [[nodiscard]] bool _canTransmitPtt() const;
    [[nodiscard]] QString _storedTrimmed(const QString &key) const;

    Dependencies _deps;
    bool _started = false;
    bool _disposed = false;
    QList<ChannelEntity> _channels;
    bool _channelsLoading = false;
    std::optional<QString> _channelsError;
    QString _selectedChannelName;
    bool _joining = false;
    TimerId _joinTimer = 0;
    std::optional<QString> _joiningChannelName;
    std::optional<QString> _joiningChannelId;
    PttFloorControlState _floorState;
    bool _speakPermission = true;
    QString _statusText;
    // Somebody whispering to the user: nothing in this build reports a whisper yet.
    bool _whisperMode = false;
    bool _spaceHeld = false;
    // The on-screen control's press is open.
    bool _uiPressOpen = false;
    // The reconnect dialog's handle (0: none): hiding closes exactly that dialog.
    int _reconnectDialog = 0;
    int _lastDialogId = 0;
    int _lastDialRequest = 0;
    std::map<int, std::shared_ptr<DialogWait>> _dialogs;
    std::unique_ptr<TalkSpaceKey> _spaceKey;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
