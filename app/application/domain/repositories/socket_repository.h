#pragma once

#include "application/domain/entities/participant.h"
#include "core/ptt/ptt_floor_control_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

class SocketService;

// The state holders' way into the channel session. The join, floor, whisper, SOS and channel
// text operations join this interface with the session areas that carry them.
class SocketRepository
{
public:
    virtual ~SocketRepository();

    // The session object, for services that follow its streams.
    [[nodiscard]] virtual SocketService &socketService() = 0;

    virtual QCoro::Task<> connect() = 0;
    // Asks the server for an admission to the channel and keeps it in the secure store, where
    // the session reads it when it connects. Fails with AccountRepositoryException.
    virtual QCoro::Task<> requestRtcAdmission(QString channelId) = 0;
    [[nodiscard]] virtual std::optional<QString> getSocketId() const = 0;
    [[nodiscard]] virtual PttFloorControlState currentFloorState() const = 0;
    [[nodiscard]] virtual QList<Participant> getParticipants() const = 0;

    // --- the joined channel ---
    virtual QCoro::Task<> joinRoom(QString room, QString name) = 0;
    virtual void closeSocketForSwitch() = 0;
    virtual void leaveChannel() = 0;
    virtual QCoro::Task<> ensureChannelSession() = 0;
    virtual void restoreJoinedSessionSnapshot(const QString &name, const QString &room) = 0;

    // --- talking ---
    // Asks the server for the floor; completes when answered or failed, never fails itself.
    virtual QCoro::Task<> push(QString room, QString name) = 0;
    // Gives the floor back while my request is alive.
    virtual QCoro::Task<> release(QString room, QString name) = 0;
    // Puts my voice on the air and takes it off again.
    virtual void startRecord() = 0;
    virtual void stopRecord() = 0;
    virtual QCoro::Task<bool> shouldStartPttBackgroundService(QString name, QString room) = 0;

    // --- whisper, SOS, hand, text, location ---
    virtual void pttWhispering(const QString &socketId) = 0;
    virtual void endPttWhispering() = 0;
    virtual void whisper(bool enabled) = 0;
    virtual QCoro::Task<> startSOS() = 0;
    virtual QCoro::Task<> endSOS() = 0;
    virtual void handleStatus(const QString &room, const QString &name, const QString &socketId, bool raised) = 0;
    // Whether the message went out: false when the policy refuses it or there is no socket.
    virtual QCoro::Task<bool> message(QString room, QString name, QString socketId, QString message) = 0;
    virtual QCoro::Task<bool> privateMessage(QString message, QString receiver) = 0;
    virtual void sendLocation(double latitude, double longitude) = 0;
};

} // namespace zelmor
