#pragma once

#include "application/domain/entities/channel_entity.h"
#include "application/domain/entities/participant.h"
#include "application/presentation/screens/ptt/widgets/floating_reactions_controller.h"
#include "core/network/link_quality.h"
#include "core/ptt/ptt_floor_control_state.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// What the talk screen's views read and call. The talk screen's controller derives from it,
// keeps these values current through the protected setters and implements the actions; the
// views (PttTalkLayout and the controls it places) bind to nothing else.
class PttScreenPort : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PttScreenPort)
    QML_UNCREATABLE("the talk screen's controller provides it")

    // Joined: a channel is joined (the screen's joined rule).
    Q_PROPERTY(bool joined READ joined NOTIFY changed)
    // A join started by the screen is under way.
    Q_PROPERTY(bool joining READ joining NOTIFY changed)
    // The channel list: [{name, canJoin}] in the screen's order.
    Q_PROPERTY(QVariantList channels READ channelRows NOTIFY changed)
    Q_PROPERTY(QStringList channelNames READ channelNames NOTIFY changed)
    Q_PROPERTY(bool channelsLoading READ channelsLoading NOTIFY changed)
    // The trimmed message of the channel list's last failure; empty when none.
    Q_PROPERTY(QString channelsError READ channelsError NOTIFY changed)
    Q_PROPERTY(QString selectedChannelName READ selectedChannelName NOTIFY changed)
    // The server's feature policy allows PTT over WebRTC.
    Q_PROPERTY(bool pttAllowed READ pttAllowed NOTIFY changed)
    // The talk control's inputs.
    Q_PROPERTY(bool mayPressTalk READ mayPressTalk NOTIFY changed)
    Q_PROPERTY(bool whisperActive READ whisperActive NOTIFY changed)
    Q_PROPERTY(bool blockedBySpeaker READ blockedBySpeaker NOTIFY changed)
    Q_PROPERTY(QString blockedMessage READ blockedMessage NOTIFY changed)
    Q_PROPERTY(bool externalActive READ externalActive NOTIFY externalActiveChanged)
    // The floor panel's record: {title, headline, hint, owner, speaker, icon, accent, spoken},
    // with whisperFrom; the watch chip's record, without it.
    Q_PROPERTY(QVariantMap floorView READ floorView NOTIFY changed)
    Q_PROPERTY(QVariantMap watchFloorView READ watchFloorView NOTIFY changed)
    // The speaker link warning; empty when there is nothing to say.
    Q_PROPERTY(QString speakerLinkText READ speakerLinkText NOTIFY changed)
    Q_PROPERTY(bool handRaised READ handRaised NOTIFY changed)
    // The reaction tray is open (and a channel is joined).
    Q_PROPERTY(bool reactionTrayOpen READ reactionTrayOpen NOTIFY changed)
    // Names with a hand up, in order, "You" first when the user's own hand is up.
    Q_PROPERTY(QStringList raisedHandNames READ raisedHandNames NOTIFY changed)
    // The audio route's index (earpiece, speaker, Bluetooth, wired) and the speaker cut.
    Q_PROPERTY(int audioRoute READ audioRoute NOTIFY changed)
    Q_PROPERTY(bool speakerMuted READ speakerMuted NOTIFY changed)
    Q_PROPERTY(bool maySeeWhoIsHere READ maySeeWhoIsHere NOTIFY changed)
    Q_PROPERTY(bool mayReadTheChannelChat READ mayReadTheChannelChat NOTIFY changed)
    // The reactions rising over the screen; owned by the port.
    Q_PROPERTY(FloatingReactionsController *floatingReactions READ floatingReactions CONSTANT)

public:
    explicit PttScreenPort(QObject *parent = nullptr);
    ~PttScreenPort() override;

    [[nodiscard]] bool joined() const { return _joined; }
    [[nodiscard]] bool joining() const { return _joining; }
    [[nodiscard]] const QList<ChannelEntity> &channels() const { return _channels; }
    [[nodiscard]] QVariantList channelRows() const;
    [[nodiscard]] QStringList channelNames() const;
    [[nodiscard]] bool channelsLoading() const { return _channelsLoading; }
    [[nodiscard]] QString channelsError() const { return _channelsError; }
    [[nodiscard]] QString selectedChannelName() const { return _selectedChannelName; }
    [[nodiscard]] bool pttAllowed() const { return _pttAllowed; }
    [[nodiscard]] bool mayPressTalk() const { return _mayPressTalk; }
    [[nodiscard]] bool whisperActive() const { return _whisperActive; }
    [[nodiscard]] bool blockedBySpeaker() const { return _blockedBySpeaker; }
    [[nodiscard]] QString blockedMessage() const { return _blockedMessage; }
    [[nodiscard]] bool externalActive() const { return _externalActive; }
    [[nodiscard]] QVariantMap floorView() const;
    [[nodiscard]] QVariantMap watchFloorView() const;
    [[nodiscard]] QString speakerLinkText() const;
    [[nodiscard]] bool handRaised() const { return _handRaised; }
    [[nodiscard]] bool reactionTrayOpen() const { return _reactionTrayOpen && _joined; }
    [[nodiscard]] QStringList raisedHandNames() const { return _raisedHandNames; }
    [[nodiscard]] int audioRoute() const { return _audioRoute; }
    [[nodiscard]] bool speakerMuted() const { return _speakerMuted; }
    [[nodiscard]] bool maySeeWhoIsHere() const { return _maySeeWhoIsHere; }
    [[nodiscard]] bool mayReadTheChannelChat() const { return _mayReadTheChannelChat; }
    [[nodiscard]] FloatingReactionsController *floatingReactions() const { return _floatingReactions; }

    // Talk control and Space key.
    Q_INVOKABLE virtual void startUiPtt() = 0;
    Q_INVOKABLE virtual void stopUiPtt() = 0;
    // Channel control. The dial's switch request is answered by dialSwitchAnswered.
    Q_INVOKABLE void requestDialChannelSwitch(int index);
    Q_INVOKABLE virtual void onChannelTap(const QString &name) = 0;
    Q_INVOKABLE virtual void connectSelectedChannel() = 0;
    Q_INVOKABLE virtual void disconnectCurrentChannel() = 0;
    Q_INVOKABLE virtual void reloadChannels() = 0;
    // Actions.
    Q_INVOKABLE virtual void toggleHand() = 0;
    Q_INVOKABLE virtual void openReactions() = 0;
    Q_INVOKABLE virtual void closeReactions() = 0;
    Q_INVOKABLE virtual void openTheChannelChat() = 0;
    Q_INVOKABLE virtual void openWhoIsHere() = 0;
    Q_INVOKABLE virtual void openSOS() = 0;
    Q_INVOKABLE virtual void askSomebodyOntoTheChannel() = 0;
    // The audio sheet's callbacks.
    Q_INVOKABLE virtual void setSpeakerOutputMuted(bool muted) = 0;
    Q_INVOKABLE virtual void audioRouteChosen(int route) = 0;
    // A reaction picked in the tray: closes the tray, sends it, and shows it rising from "You"
    // only when it was sent. False when it was not sent or the id is unknown.
    Q_INVOKABLE bool pickReaction(const QString &id);

Q_SIGNALS:
    void changed();
    void externalActiveChanged();
    void dialSwitchAnswered(int index, bool accepted);

protected:
    // The switch rule behind the dial: true when the screen took the request on.
    virtual QCoro::Task<bool> dialChannelSwitch(ChannelEntity channel) = 0;
    // Sends a reaction through the session; true only when it was emitted.
    virtual bool sendReaction(const QString &id) = 0;

    void setJoined(bool value) { assign(_joined, value); }
    void setJoining(bool value) { assign(_joining, value); }
    void setChannels(const QList<ChannelEntity> &value) { assign(_channels, value); }
    void setChannelsLoading(bool value) { assign(_channelsLoading, value); }
    void setChannelsError(const QString &value) { assign(_channelsError, value); }
    void setSelectedChannelName(const QString &value) { assign(_selectedChannelName, value); }
    void setPttAllowed(bool value) { assign(_pttAllowed, value); }
    void setMayPressTalk(bool value) { assign(_mayPressTalk, value); }
    void setWhisperActive(bool value) { assign(_whisperActive, value); }
    void setBlockedBySpeaker(bool value) { assign(_blockedBySpeaker, value); }
    void setBlockedMessage(const QString &value) { assign(_blockedMessage, value); }
    // Rebuilds only the talk control: the key or a hardware key talks.
    void setExternalActive(bool value);
    void setFloor(const PttFloorControlState &state, bool localMuted, const std::optional<QString> &whisperFrom);
    void setSpeakerLink(const QList<Participant> &participants, const LinkReading &ownLink);
    // The sound server answers (the media session's voice availability).
    void setVoiceAvailable(bool value) { assign(_voiceAvailable, value); }
    void setHandRaised(bool value) { assign(_handRaised, value); }
    void setReactionTrayOpen(bool value) { assign(_reactionTrayOpen, value); }
    void setRaisedHandNames(const QStringList &value) { assign(_raisedHandNames, value); }
    void setAudioRoute(int value) { assign(_audioRoute, value); }
    void setSpeakerMuted(bool value) { assign(_speakerMuted, value); }
    void setMaySeeWhoIsHere(bool value) { assign(_maySeeWhoIsHere, value); }
    void setMayReadTheChannelChat(bool value) { assign(_mayReadTheChannelChat, value); }

private:
    template <typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }
    QCoro::Task<> answerDialSwitch(int index, ChannelEntity channel);

    bool _joined = false;
    bool _joining = false;
    QList<ChannelEntity> _channels;
    bool _channelsLoading = false;
    QString _channelsError;
    QString _selectedChannelName;
    bool _pttAllowed = false;
    bool _mayPressTalk = false;
    bool _whisperActive = false;
    bool _blockedBySpeaker = false;
    QString _blockedMessage;
    bool _externalActive = false;
    PttFloorControlState _floorState;
    bool _localMuted = false;
    std::optional<QString> _whisperFrom;
    QList<Participant> _participants;
    LinkReading _ownLink;
    bool _voiceAvailable = true;
    bool _handRaised = false;
    bool _reactionTrayOpen = false;
    QStringList _raisedHandNames;
    int _audioRoute = 1;
    bool _speakerMuted = false;
    bool _maySeeWhoIsHere = false;
    bool _mayReadTheChannelChat = false;
    FloatingReactionsController *_floatingReactions;
};

} // namespace zelmor
