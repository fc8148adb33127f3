#pragma once

#include "application/data/model/models/channel_messages.h"
#include "application/domain/entities/participant.h"
#include "core/state/state_holder.h"

#include <QHash>
#include <QList>
#include <QMetaObject>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class SocketRepository;

// Who is on the joined channel with their speaker, hand and whisper switches. Every state is one
// complete picture; the one-shot fields belong to the state of their own event only.
struct ParticipantsState
{
    // Shared with the holder, read-only for everybody.
    QList<Participant> participants;
    QHash<QString, bool> micStatus;
    QHash<QString, bool> handStatus;
    QHash<QString, bool> whisperStatus;
    std::optional<QString> name;
    std::optional<bool> status;
    std::optional<bool> whisperEnded;
    std::optional<WhisperModel> incomingWhisper;
    std::optional<QString> whisperingTo;
};

enum class ParticipantsEventType { handleParticipants, whisperStatus, micStatus, handStatus };

struct ParticipantsEvent
{
    ParticipantsEventType type = ParticipantsEventType::handleParticipants;
    std::optional<QString> name {};
    std::optional<bool> status {};
};
// Hold to whisper to one person, and let go.
struct StartWhisperingEvent
{
    QString socketId;
};
struct EndWhisperingEvent
{
};

namespace participants_bloc_internal {
struct WhisperingEvent
{
    WhisperModel whisper;
};
struct EndWhisperingEvent
{
};
struct LoadingEvent
{
    bool loading = false;
};
} // namespace participants_bloc_internal

using ParticipantsBlocEvent = std::variant<ParticipantsEvent, StartWhisperingEvent, EndWhisperingEvent,
    participants_bloc_internal::WhisperingEvent, participants_bloc_internal::EndWhisperingEvent, participants_bloc_internal::LoadingEvent>;

// Follows the session's roster broadcasts for the screens, and whispers to one person without
// asking for the floor.
class ParticipantsBloc : public StateHolder<ParticipantsState, ParticipantsBlocEvent>
{
public:
    explicit ParticipantsBloc(std::shared_ptr<SocketRepository> repository, QObject *parent = nullptr);
    ~ParticipantsBloc() override;

    void add(ParticipantsEvent event);
    void add(StartWhisperingEvent event);
    void add(EndWhisperingEvent event);
    // Ends the relays, then closes.
    void close() override;

protected:
    QCoro::Task<> onEvent(ParticipantsBlocEvent event) override;

private:
    // Relays of the session's broadcasts.
    void _onMicStatus(const MicStatus &record, const QList<Participant> &participants);
    void _onWhisperStatus(const WhisperStatusModel &record, const QList<Participant> &participants);
    void _onHandStatus(const HandStatusMessage &record, const QList<Participant> &participants);
    void _onParticipants(const QList<Participant> &participants);
    void _onWhisperingTo(const std::optional<QString> &socketId);

    void _emit(ParticipantsState extra);
    // Every event is handled at once; the coroutine only meets the state holder's interface.
    void _handle(const ParticipantsBlocEvent &event);

    std::shared_ptr<SocketRepository> _repository;
    QHash<QString, bool> _micStatus;
    QHash<QString, bool> _handStatus;
    QHash<QString, bool> _whisperStatus;
    QList<Participant> _participants;
    std::optional<QString> _whisperingTo;
    QList<QMetaObject::Connection> _subscriptions;
};

} // namespace zelmor
