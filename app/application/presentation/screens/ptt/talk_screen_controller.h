#pragma once

#include "application/data/model/events/socket_events.h"
#include "application/domain/entities/channel_entity.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "application/presentation/screens/notices/notices_controllers.h"
#include "application/presentation/screens/ptt/ptt_screen_port.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/ptt/ptt_floor_control_state.h"
#include "core/services/tts/cli_009_speech.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class AudioRouteController;
class CustomerAuthRemoteDataSource;
class PresenceHeartbeat;
class PttSessionServiceController;
class ShakeController;
class SharedPrefsStorageService;
class TalkSpaceKey;

using ChannelListHolder = StateHolder<ChannelListState, ChannelListEvent>;

// The talk screen's state: its channel list and selection, joining, leaving and switching
// channels, the talk rules and the two press inputs (the on-screen control and Space), and what
// the channel session shows (floor line, reconnect dialog, join failures, whispers, channel text,
// due notices, the SOS acknowledgement). The page creates one;
// it follows the shared channel session while it lives and lets go of it when the page goes.
//
// The page hosts the talk views on it: what they read and call is PttScreenPort, which this
// controller keeps current (one copy of each value, written by _refresh()). Beyond the port:
//   Properties (announced by viewChanged()): joiningChannelName, canUsePtt, statusText,
//     speakPermission, floorStatus ("idle", "requesting", "granted", "busy", "denied", "timeout",
//     "released" or "reconnecting"), floorLocal, floorHolderName, reconnectDialogShown.
//   Actions:
//     joinChannelAskedFor(channelId)  a join asked for elsewhere (the end of a call); an accepted
//                                     invitation comes through PendingChannelJoin::instance()
//     useNotices(holder)              the notices state holder the page's route provides; its due
//                                     notices open the "notices" dialog on noticesDialog
//     answerDialog(id, accepted)      a dialog of dialogOpened closed; any close but the
//                                     accepting button answers false
//   Signals:
//     dialogOpened(id, kind, content) show a dialog: kind "swapChannels", "dialConfirm",
//                                     "reconnect" or "notices"; content has "title", "text" and,
//                                     for the asking kinds, "reject", "accept" (button labels); or
//                                     the ask-somebody sheet, kind "askSomebodyOn", content
//                                     "channelName"
//     dialogClosed(id)                close exactly that dialog
//     channelConnectionChanged()      the joined state or the joined channel may have changed
// A control that goes while pressed must call stopUiPtt().
class TalkScreenController : public PttScreenPort, public QQmlParserStatus, public HelpAsker
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString joiningChannelName READ joiningChannelName NOTIFY viewChanged)
    Q_PROPERTY(bool canUsePtt READ canUsePtt NOTIFY viewChanged)
    // The page shows: under another tab or a pushed page the Space key does not talk.
    Q_PROPERTY(bool pageShown READ pageShown WRITE setPageShown NOTIFY viewChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY viewChanged)
    Q_PROPERTY(bool speakPermission READ speakPermission NOTIFY viewChanged)
    Q_PROPERTY(QString floorStatus READ floorStatus NOTIFY viewChanged)
    Q_PROPERTY(bool floorLocal READ floorLocal NOTIFY viewChanged)
    Q_PROPERTY(QString floorHolderName READ floorHolderName NOTIFY viewChanged)
    Q_PROPERTY(bool reconnectDialogShown READ reconnectDialogShown NOTIFY viewChanged)
    // The channel's active SOS calls for the emergency banner, as EmergencyBannerModel::rows
    // makes them; empty when none.
    Q_PROPERTY(QVariantList sosCalls READ sosCalls NOTIFY viewChanged)
    // The due notices being shown by the "notices" dialog.
    Q_PROPERTY(zelmor::NoticesDialogController *noticesDialog READ noticesDialog CONSTANT)

public:
    static constexpr qint64 joinLimitMs = 12000;
    static constexpr qint64 switchPauseMs = 900;

    struct Dependencies
    {
        std::shared_ptr<TalkChannelSession> session;
        std::shared_ptr<ChannelListHolder> channelList;
        // The channel's app-wide roster (whispers) and text chat holders.
        std::shared_ptr<ParticipantsHolder> participants;
        std::shared_ptr<MessageHolder> messages;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<CustomerAuthRemoteDataSource> authRemote;
        PttSessionServiceController *sessionService = nullptr;
        AppNotifications *notifications = nullptr;
        Clock *clock = nullptr;
        AudioRouteController *audioRoutes = nullptr;
        PresenceHeartbeat *presence = nullptr;
        // Reads a notice aloud through the speech service, which decides whether and how often.
        std::function<QCoro::Task<>(Cli009SpeechRequest)> speakNotice;
        // Sends a reaction on the joined channel; true when it went out.
        std::function<bool(const QString &id)> sendReaction;
        // Follows the other members' reactions on the channel until `context` goes.
        std::function<QMetaObject::Connection(QObject *context, std::function<void(const PttReactionEvent &)> onReaction)> followReactions;
        // Tells the media session's voice availability now and at each change until `context` goes.
        std::function<QMetaObject::Connection(QObject *context, std::function<void(bool available)> onChange)> followVoiceAvailability;
        // Tells the grading of the user's own media link now and at each change until `context` goes.
        std::function<QMetaObject::Connection(QObject *context, std::function<void(const LinkReading &)> onChange)> followMyLink;
    };

    // The page's controller, on the registered services.
    explicit TalkScreenController(QObject *parent = nullptr);
    TalkScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~TalkScreenController() override;

    void classBegin() override { }
    void componentComplete() override;
    // The screen is first shown (the page calls it through componentComplete).
    void start();

    [[nodiscard]] QString joiningChannelName() const { return _joiningChannelName.value_or(QString()); }
    [[nodiscard]] bool canUsePtt() const;
    [[nodiscard]] QString statusText() const { return _statusText; }
    [[nodiscard]] bool speakPermission() const { return _speakPermission; }
    [[nodiscard]] QString floorStatus() const;
    [[nodiscard]] bool floorLocal() const { return _floorState.local(); }
    [[nodiscard]] QString floorHolderName() const { return _floorState.name().value_or(QString()).trimmed(); }
    [[nodiscard]] bool reconnectDialogShown() const { return _reconnectDialog != 0; }
    [[nodiscard]] QVariantList sosCalls() const { return _sosCalls; }
    [[nodiscard]] NoticesDialogController *noticesDialog() const { return _noticesDialog; }
    [[nodiscard]] bool whisperMode() const { return _whisperMode; }
    [[nodiscard]] bool canTransmitOnSelectedChannel() const;
    [[nodiscard]] bool pttBlockedByRemoteSpeaker() const;
    [[nodiscard]] const PttFloorControlState &floorState() const { return _floorState; }
    [[nodiscard]] TalkSpaceKey *spaceKey() const { return _spaceKey.get(); }
    // The shake-to-SOS detector, from start() until the screen goes.
    [[nodiscard]] ShakeController *shakeDetector() const { return _shake.get(); }

    // The views' actions.
    void startUiPtt() override;
    void stopUiPtt() override;
    void onChannelTap(const QString &name) override;
    void connectSelectedChannel() override;
    void disconnectCurrentChannel() override;
    void reloadChannels() override;
    void toggleHand() override;
    void openReactions() override;
    void closeReactions() override;
    void openTheChannelChat() override;
    void openWhoIsHere() override;
    void openSOS() override;
    // With no channel joined the call for help goes to the branch's chat: kind "askForHelp" of
    // dialogOpened asks first (content "title", "lines", "reject", "accept").
    QCoro::Task<bool> askAboutHelp(QVariantMap content) override { return _ask(QStringLiteral("askForHelp"), std::move(content)); }
    QObject *askerObject() override { return this; }
    void askSomebodyOntoTheChannel() override;
    void setSpeakerOutputMuted(bool muted) override;
    void audioRouteChosen(int route) override;

    Q_INVOKABLE void joinChannelAskedFor(const QString &channelId);
    Q_INVOKABLE void answerDialog(int id, bool accepted);
    Q_INVOKABLE void useNotices(QObject *holder);
    [[nodiscard]] bool pageShown() const { return _onScreen; }
    void setPageShown(bool shown);

    // The application's lifecycle: "resumed" or anything else.
    void lifecycleChanged(bool resumed);

    // The steps themselves, for the views' callers that wait.
    QCoro::Task<bool> connectSelectedChannelAsync();
    QCoro::Task<> disconnectCurrentChannelAsync();
    QCoro::Task<bool> channelTap(QString name);

protected:
    QCoro::Task<bool> dialChannelSwitch(ChannelEntity channel) override;
    bool sendReaction(const QString &id) override;

public:
Q_SIGNALS:
    void viewChanged();
    void dialogOpened(int id, const QString &kind, const QVariantMap &content);
    void dialogClosed(int id);
    void channelConnectionChanged();
    // The page opens the named route (the SOS countdown, the participants page).
    void routeRequested(const QString &name);

private:
    struct DialogWait
    {
        std::optional<bool> answer;
        std::coroutine_handle<> handle;
    };

    [[nodiscard]] bool _shown() const { return !_disposed; }
    [[nodiscard]] bool _joinedNow() const;
    [[nodiscard]] bool _mayPressTalkNow() const;
    [[nodiscard]] bool _canSendSos() const;
    void _refresh();
    // An action whose screen is not in this build: reported as an error, never silently dropped.
    void _notBuiltYet(const QString &what);
    void _showToast(const QString &text, const QString &icon);
    void _channelConnectionChanged();
    void _onSocketState(const SocketState &state);
    void _onChannelList(const ChannelListState &state);
    void _onParticipants(const ParticipantsState &state);
    void _onNotices(const NoticesState &state);
    void _onMessages(const MessageState &state);
    void _onReaction(const PttReactionEvent &event);
    QCoro::Task<> _showDueNotices(QList<NoticeItemEntity> notices);
    QCoro::Task<> _speakUnreadNotices(QList<NoticeItemEntity> notices);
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
    void _onPendingChannelJoin();
    void _onOfferChannelBack();
    QCoro::Task<> _joinTheChannelAskedFor(QString channelId);
    QCoro::Task<> _askSomebodyOntoTheChannel();
    QCoro::Task<bool> _ask(QString kind, QVariantMap content);
    void _showReconnectDialog();
    void _hideReconnectDialogIfAny();
    void _startUiPtt();
    void _stopUiPtt();
    // Ends an open press whose right to talk went (the channel's rights or the feature policy).
    void _endPressWhenTheRightWent();
    [[nodiscard]] bool _canTransmitPtt() const;
    [[nodiscard]] QString _storedTrimmed(const QString &key) const;

    Dependencies _deps;
    bool _started = false;
    bool _disposed = false;
    bool _onScreen = true;
    // Set while the SOS route is being opened, so a second request meanwhile is ignored.
    bool _openingSos = false;
    // Set while a call for help to the branch runs, so a second press meanwhile is ignored.
    bool _askingForHelp = false;
    QCoro::Task<> _askTheBranchForHelp();
    // Kept from the last active-SOS state until the SOS ends or the channel is left, not only
    // while that state is the latest: the floor states an SOS brings would hide it at once.
    QVariantList _sosCalls;
    TimerId _joinTimer = 0;
    std::optional<QString> _joiningChannelName;
    std::optional<QString> _joiningChannelId;
    PttFloorControlState _floorState;
    bool _speakPermission = true;
    QString _statusText;
    // Somebody whispering to the user, and who.
    bool _whisperMode = false;
    std::optional<QString> _whispererSocketId;
    // The user whispers to somebody.
    bool _whisperingToSomeone = false;
    // The open press answers a whisper instead of talking to the channel.
    bool _replyingByWhisper = false;
    bool _noticesDialogOpen = false;
    // A channel list (loaded or failed) has arrived since the screen was shown.
    bool _channelsArrived = false;
    QPointer<NoticesHolder> _notices;
    NoticesDialogController *_noticesDialog = nullptr;
    bool _spaceHeld = false;
    // The on-screen control's press is open.
    bool _uiPressOpen = false;
    // A press went to the session (or a whisper answer began) and its release has not: the
    // release goes even when the right to talk went meanwhile, or the microphone stays on air.
    bool _pressSent = false;
    // The reconnect dialog's handle (0: none): hiding closes exactly that dialog.
    int _reconnectDialog = 0;
    int _lastDialogId = 0;
    // The user's own speaker status as the session last reported it.
    bool _localMuted = false;
    bool _ownHandRaised = false;
    // The channel's people and their hands as the participants state last told them.
    QList<Participant> _roster;
    QHash<QString, bool> _hands;
    LinkReading _myLink;
    bool _reactionTray = false;
    int _chosenAudioRoute = -1;
    std::map<int, std::shared_ptr<DialogWait>> _dialogs;
    std::unique_ptr<TalkSpaceKey> _spaceKey;
    std::unique_ptr<ShakeController> _shake;
    QList<QMetaObject::Connection> _connections;
};

} // namespace zelmor
