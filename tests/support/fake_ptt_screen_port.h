/*
 * Lets a test play both sides of the talk screen: views call the overridden actions, which write
 * to `calls`, and the test sets what the views read through helpers that forward to the port's own
 * setters. The hand, the reaction tray and the speaker mute also change at once when their action
 * is called. A channel switch either answers straight away or parks its coroutine until the test
 * releases it.
 */
#pragma once

// A talk screen for the talk views: state set by the test, actions recorded.
#include "application/presentation/screens/ptt/ptt_screen_port.h"

#include <QAction>
#include <QCoroSignal>
#include <QStringList>

#include <optional>

namespace zelmor::testing {

class FakePttScreenPort : public PttScreenPort
{
public:
    using PttScreenPort::PttScreenPort;

    // Every action, in order ("startUiPtt", "onChannelTap:Ops", ...).
    QStringList calls;
    // What the session answers a reaction send with.
    bool reactionSent = true;
    // Holds accepted reactions only; a refused one is written neither here nor in `calls`.
    QStringList sentReactions;
    // Switch answers: given at once when set, else held until answerSwitch().
    std::optional<bool> switchAnswer = true;

    void startUiPtt() override { calls << QStringLiteral("startUiPtt"); }
    void stopUiPtt() override { calls << QStringLiteral("stopUiPtt"); }
    void onChannelTap(const QString &name) override { calls << QStringLiteral("onChannelTap:") + name; }
    void connectSelectedChannel() override { calls << QStringLiteral("connect"); }
    void disconnectCurrentChannel() override { calls << QStringLiteral("disconnect"); }
    void reloadChannels() override { calls << QStringLiteral("reloadChannels"); }
    void toggleHand() override
    {
        calls << QStringLiteral("toggleHand");
        setHandRaised(!handRaised());
    }
    void openReactions() override
    {
        calls << QStringLiteral("openReactions");
        // With `_trayWanted` false the setter gets true and the flag follows, so the next call
        // closes the tray. Whatever else moves the tray must update the flag too, or this toggles
        // the wrong way.
        setReactionTrayOpen(!_trayWanted);
        _trayWanted = !_trayWanted;
    }
    void closeReactions() override
    {
        calls << QStringLiteral("closeReactions");
        _trayWanted = false;
        setReactionTrayOpen(false);
    }
    void openTheChannelChat() override { calls << QStringLiteral("openTheChannelChat"); }
    void openWhoIsHere() override { calls << QStringLiteral("openWhoIsHere"); }
    void openSOS() override { calls << QStringLiteral("openSOS"); }
    void askSomebodyOntoTheChannel() override { calls << QStringLiteral("askSomebodyOn"); }
    void setSpeakerOutputMuted(bool muted) override
    {
        calls << QStringLiteral("speakerMuted:%1").arg(muted);
        setSpeakerMuted(muted);
    }
    // Leaves the route as it was; a test that wants the views to see the new one calls audioAs().
    void audioRouteChosen(int route) override { calls << QStringLiteral("route:%1").arg(route); }

    // The test's hold on the screen's state.
    void joinedAs(bool value) { setJoined(value); }
    void joiningAs(bool value) { setJoining(value); }
    void withChannels(const QList<ChannelEntity> &channels, const QString &selected)
    {
        setChannels(channels);
        setSelectedChannelName(selected);
    }
    void selecting(const QString &name) { setSelectedChannelName(name); }
    void loadingChannels(bool loading, const QString &error = {})
    {
        setChannelsLoading(loading);
        // Set on every call, so loadingChannels(false) also clears an earlier error.
        setChannelsError(error);
    }
    void pttAllowedAs(bool value) { setPttAllowed(value); }
    void talkRules(bool mayPress, bool whisper, bool blocked, const QString &message)
    {
        setMayPressTalk(mayPress);
        setWhisperActive(whisper);
        setBlockedBySpeaker(blocked);
        setBlockedMessage(message);
    }
    void keyHeld(bool value) { setExternalActive(value); }
    void floorAs(const PttFloorControlState &state, bool localMuted = false, std::optional<QString> whisperFrom = std::nullopt)
    {
        setFloor(state, localMuted, whisperFrom);
    }
    void linkAs(const QList<Participant> &participants, const LinkReading &own) { setSpeakerLink(participants, own); }
    void handsUp(const QStringList &names) { setRaisedHandNames(names); }
    void capabilities(bool whoIsHere, bool channelChat)
    {
        setMaySeeWhoIsHere(whoIsHere);
        setMayReadTheChannelChat(channelChat);
    }
    void audioAs(int route, bool muted)
    {
        setAudioRoute(route);
        setSpeakerMuted(muted);
    }
    void trayOpen(bool open)
    {
        _trayWanted = open;
        setReactionTrayOpen(open);
    }

    // Call this once a switch is waiting. A signal is not remembered, so an early answer releases
    // nothing, and a request held later still needs its own.
    void answerSwitch(bool accepted)
    {
        // Stored before the trigger, because the waiting coroutine may resume inside trigger() and
        // read it there.
        _pendingAnswer = accepted;
        // A held request waits on the gate; a trigger lets it go. (A signal with a private tag,
        // such as objectNameChanged, reaches a coroutine as a null reference.)
        _gate.trigger();
    }

protected:
    QCoro::Task<bool> dialChannelSwitch(ChannelEntity channel) override
    {
        calls << QStringLiteral("switch:") + channel.name;
        // Read once, as the request arrives: true accepts and false refuses at once, and only an
        // empty value leads to the wait below. Filling it later does not free a request already
        // held.
        if (switchAnswer)
            co_return *switchAnswer;
        co_await qCoro(&_gate, &QAction::triggered);
        co_return _pendingAnswer;
    }
    bool sendReaction(const QString &id) override
    {
        if (reactionSent)
            sentReactions << id;
        return reactionSent;
    }

private:
    QAction _gate;
    bool _trayWanted = false;
    bool _pendingAnswer = false;
};

// `joinable` decides only whether a server id is filled in: id 7 gives "c-7", otherwise the field
// keeps its default. Listening and speaking are allowed either way.
inline ChannelEntity pttChannel(qint64 id, const QString &name, bool joinable = true)
{
    ChannelEntity channel;
    channel.id = id;
    channel.name = name;
    if (joinable)
        channel.serverChannelId = QStringLiteral("c-%1").arg(id);
    channel.canListen = true;
    channel.canSpeak = true;
    return channel;
}

} // namespace zelmor::testing
