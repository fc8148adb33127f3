#pragma once

#include "application/data/model/models/participant.h"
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
};

} // namespace zelmor
