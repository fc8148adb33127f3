/*
 * Defines what goes into and comes out of the session's state holder. Requests from outside travel
 * as a SocketEvent and relayed session broadcasts as an InternalEvent, two separate variants, so a
 * caller cannot pass off a broadcast as a request. Results leave as a SocketState, a handle to one
 * immutable SocketStateValue. A new state kind must join that variant and be either listed in
 * isSharedSocketState or left out of it, which decides whether it is made with shared or with
 * fresh.
 */
#pragma once

// The events and states of the channel session's state machine (SocketBloc).

#include "application/data/model/events/socket_events.h"
#include "application/data/model/models/channel_messages.h"
#include "application/data/model/models/sos_model.h"
#include "application/data/model/models/user_geo_location.h"
#include "application/domain/entities/participant.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/network/client_operation_guardrails.h"
#include "core/ptt/ptt_floor_control_state.h"
#include "observability/reporting/customer_sos_event_reporter.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace zelmor {

// Where a press or release came from; only its name is used, in traces.
enum class PttInputSource { ui, hardware, service, notification };
QString pttInputSourceName(PttInputSource source);

// --- Public events ---------------------------------------------------------------------------

struct ConnectSocket
{
};
struct CloseSocketForSwitch
{
};
struct JoinChannel
{
    QString room;
    QString name;
};
struct RestoreJoinedSession
{
};
struct AppWentBackground
{
};
struct AppCameForeground
{
};
struct Leave
{
};
struct StartRecord
{
    // An event built without a source counts as a press in the interface.
    PttInputSource source = PttInputSource::ui;
};
struct StopRecord
{
    PttInputSource source = PttInputSource::ui;
};
struct UserSOSStart
{
};
struct UserSOSEnd
{
};
struct Whisper
{
    // Defaults to on, so an empty Whisper switches whispering on; switching it off needs an
    // explicit false.
    bool enabled = true;
};
struct EndPttWhisper
{
};
struct SendHandStatus
{
    // Defaults to a lowered hand, the opposite of the default in Whisper.
    bool raised = false;
};

using SocketEvent = std::variant<ConnectSocket, CloseSocketForSwitch, JoinChannel, RestoreJoinedSession, AppWentBackground,
    AppCameForeground, Leave, StartRecord, StopRecord, UserSOSStart, UserSOSEnd, Whisper, EndPttWhisper, SendHandStatus>;

// --- States ----------------------------------------------------------------------------------

struct SocketInitial
{
};
struct SocketConnecting
{
};
struct SocketConnected
{
};
// A shared kind although it has a field: shared builds it from defaults and fresh refuses it at
// compile time, so the message emitted is the default one.
struct SocketReconnecting
{
    static inline const QString defaultMessage = QStringLiteral("Getting you back on the channel...");
    QString message = defaultMessage;
};
struct SocketJoining
{
    QString name;
};
struct SocketJoinedRoom
{
};
// Not a shared kind, since its contents vary: errors made through fresh each reach the listeners,
// even with equal text. The default error alone also has one constant instance, from
// sharedDefaultError.
struct SocketError
{
    static inline const QString defaultMessage = QStringLiteral("Voice connection is unavailable. Please try again.");
    QString message = defaultMessage;
    // Empty unless set, as in the default error; readers must test it and userState before use.
    std::optional<CustomerErrorState> state {};
    std::optional<CustomerUserState> userState {};

    static SocketError fromClassification(const CustomerErrorClassification &classification);
};
struct SocketGuardrailState
{
    ClientGuardrailNotice notice;
};
struct LeaveState
{
};
struct AppBackgroundedState
{
};
struct AppForegroundedState
{
};
struct StartRecordState
{
};
struct StopRecordState
{
};
// Holds its own copy of the floor and is made fresh, so listeners hear of every floor change, even
// one equal to the last.
struct PttFloorControlBlocState
{
    PttFloorControlState floor;
};
struct PushPttState
{
    ProducerInfo producer;
};
// Names no producer, although ReleaseCallBack has one, so a listener cannot tell from this state
// who stopped talking. It is a fresh kind: two in a row both arrive.
struct ReleasePttState
{
};
struct UserSOSStartState
{
};
struct UserSOSEndState
{
};
struct StartSOSState
{
    QList<SosModel> sosList;
};
// Carries no list, unlike StartSOSState and EndSOSInternally.
struct EndSOSState
{
};
struct SosSubmissionBlocState
{
    // Null in a default-made value. Copies of the state share this one read-only object.
    std::shared_ptr<const SosEventSubmissionState> submission;
};
// Empty, yet not shared, so setting the switch twice in a row notifies listeners twice. It does
// not tell the new value.
struct WhisperState
{
};
struct PttWhisperEndedState
{
};
struct SocketHandStatusSent
{
};
struct IncomingMessageState
{
    PttMessage message;
};
struct IncomingWhisperingState
{
};
struct WhisperEndedState
{
};
struct WhisperStatusState
{
};
struct MicStatusState
{
    std::shared_ptr<const MicStatusEvent> event;
};
// This state and the three after it carry no data, while the internal events of the same subjects
// do. They only signal that something changed; listeners must get the values elsewhere.
struct HandStatusState
{
};
struct UserLocationsState
{
};
struct ParticipantsUpdatedState
{
};
struct SocketLoadingState
{
};

using SocketStateValue = std::variant<SocketInitial, SocketConnecting, SocketConnected, SocketReconnecting, SocketJoining, SocketJoinedRoom,
    SocketError, SocketGuardrailState, LeaveState, AppBackgroundedState, AppForegroundedState, StartRecordState, StopRecordState,
    PttFloorControlBlocState, PushPttState, ReleasePttState, UserSOSStartState, UserSOSEndState, StartSOSState, EndSOSState,
    SosSubmissionBlocState, WhisperState, PttWhisperEndedState, SocketHandStatusSent, IncomingMessageState, IncomingWhisperingState,
    WhisperEndedState, WhisperStatusState, MicStatusState, HandStatusState, UserLocationsState, ParticipantsUpdatedState,
    SocketLoadingState>;

// The kinds that exist as one constant instance each; all others are made anew per emission.
template <typename T>
inline constexpr bool isSharedSocketState
    = std::
          is_same_v<
              T, SocketInitial> || std::is_same_v<T, SocketConnecting> || std::is_same_v<T, SocketConnected> || std::is_same_v<T, SocketReconnecting> || std::is_same_v<T, LeaveState> || std::is_same_v<T, AppBackgroundedState> || std::is_same_v<T, AppForegroundedState> || std::is_same_v<T, StartRecordState> || std::is_same_v<T, StopRecordState> || std::is_same_v<T, UserSOSStartState> || std::is_same_v<T, UserSOSEndState> || std::is_same_v<T, PttWhisperEndedState> || std::is_same_v<T, SocketHandStatusSent> || std::is_same_v<T, WhisperEndedState>;

// One emitted state. Two states are equal only when they are the same instance: a shared kind
// emitted while it is current is dropped, a fresh one always reaches the listeners.
class SocketState
{
public:
    // The shared SocketInitial.
    SocketState();

    // Builds the instance on the first call for a kind and returns the same pointer from then on,
    // which makes two results equal. The contents are the defaults of T, so a caller cannot pass
    // its own.
    template <typename T> static SocketState shared()
    {
        static_assert(isSharedSocketState<T>, "this state is made anew for every emission");
        static const SocketState instance(std::make_shared<const SocketStateValue>(T {}));
        return instance;
    }
    // Allocates a new instance on each call, so two results differ even with equal contents. The
    // default argument lets kinds without data be made with no value.
    template <typename T> static SocketState fresh(T value = {})
    {
        static_assert(!isSharedSocketState<T>, "this state is one shared constant");
        return SocketState(std::make_shared<const SocketStateValue>(std::move(value)));
    }
    // The one shared SocketError with the default message and neither state nor user state.
    static SocketState sharedDefaultError();

    // T must be one of the alternatives of SocketStateValue; any other type fails to compile
    // instead of returning false.
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(*_value); }
    // Null when the state is of another kind.
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(_value.get()); }
    // The reference stays valid only while some SocketState still holds this instance; keep a copy
    // of the state when using it later.
    [[nodiscard]] const SocketStateValue &value() const { return *_value; }
    // The kind's name ("SocketJoinedRoom"), for traces and views.
    [[nodiscard]] QString kindName() const;

    // Compares pointers, not contents: shared<LeaveState>() equals itself on a second call, while
    // two calls of fresh(WhisperState {}) give unequal states. To compare contents, use value() or
    // as().
    bool operator==(const SocketState &other) const { return _value == other._value; }

private:
    // Private, so that outside code cannot wrap a shared kind in a second instance and defeat the
    // pointer comparison.
    explicit SocketState(std::shared_ptr<const SocketStateValue> value)
        : _value(std::move(value))
    { }
    // Const contents let many holders share one instance without copying. A moved-from SocketState
    // has a null pointer here and must not be read.
    std::shared_ptr<const SocketStateValue> _value;
};

// --- Events the holder adds itself, one per relayed broadcast of the session ------------------

namespace socket_bloc_internal {

struct JoinedRoomInternally
{
};
// Unlike JoinedRoomInternally it has contents: the refusal's code as text, empty by default.
struct JoinRefusedInternally
{
    QString code;
};
struct DisconnectEvent
{
};
struct GuardrailNoticeReceived
{
    ClientGuardrailNotice notice;
};
struct StartSOSInternally
{
    QList<SosModel> sosList;
};
// Has a list of its own, so an end event can still describe SOS entries.
struct EndSOSInternally
{
    QList<SosModel> sosList;
};
struct SosSubmissionChanged
{
    std::shared_ptr<const SosEventSubmissionState> submission;
};
struct PushCallBack
{
    ProducerInfo producer;
};
struct ReleaseCallBack
{
    ProducerInfo producer;
};
struct FloorControlChanged
{
    PttFloorControlState floor;
};
struct IncomingMessage
{
    PttMessage message;
};
struct IncomingWhispering
{
    WhisperModel whisper;
};
struct IncomingWhisperEnd
{
};
struct IncomingWhisperStatus
{
    // Held by pointer to const, as are the mic and hand events below: copying the variant copies
    // no event, and no receiver can alter it. A default-made value holds null.
    std::shared_ptr<const WhisperStatusEvent> event;
};
struct IncomingMicStatus
{
    std::shared_ptr<const MicStatusEvent> event;
};
struct IncomingHandStatus
{
    std::shared_ptr<const HandStatusEvent> event;
};
struct IncomingLocations
{
    QList<ReceiveUsersLocations> locations;
};
struct IncomingParticipants
{
    QList<Participant> participants;
};
// One type serves both the start and the end of loading; the flag tells them apart and defaults to
// ended.
struct LoadingChanged
{
    bool loading = false;
};

using InternalEvent = std::variant<JoinedRoomInternally, JoinRefusedInternally, DisconnectEvent, GuardrailNoticeReceived,
    StartSOSInternally, EndSOSInternally, SosSubmissionChanged, PushCallBack, ReleaseCallBack, FloorControlChanged, IncomingMessage,
    IncomingWhispering, IncomingWhisperEnd, IncomingWhisperStatus, IncomingMicStatus, IncomingHandStatus, IncomingLocations,
    IncomingParticipants, LoadingChanged>;

} // namespace socket_bloc_internal

} // namespace zelmor
