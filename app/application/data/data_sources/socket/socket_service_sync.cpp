// Aligning with the server's view of the joined channel: the channel state sync, the check of a
// session on return to the foreground, and adopting a session kept alive in the background.
#include "application/data/data_sources/socket/socket_service.h"

#include "core/helper/json_text.h"
#include "core/ptt/channel_state_reconciliation.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "sfu/consumer.h"
#include "sfu/media_stream.h"
#include "sfu/transport.h"

#include <QJsonArray>

namespace zelmor {

namespace {

void dropUnlisted(QList<RoomProducer> &producers, const QStringList &listed)
{
    producers.removeIf([&](const RoomProducer &p) { return !listed.contains(p.producerId.value_or(QString())); });
}

bool knowsProducer(const QList<RoomProducer> &producers, const QString &id)
{
    return std::any_of(producers.cbegin(), producers.cend(), [&](const RoomProducer &p) { return p.producerId == id; });
}

} // namespace

QCoro::Task<> SocketService::syncChannelState(QString reason)
{
    if (_syncing && !_syncing->isDone()) {
        co_await *_syncing;
        co_return;
    }
    const qint64 now = _clock.monotonicMs();
    if (_lastSyncAtMs && now - *_lastSyncAtMs < syncSpacingMs)
        co_return;
    _lastSyncAtMs = now;
    const auto guard = _lifetime.guard();
    const Shared<void> flight = Shared<void>::start(_syncChannelState(reason));
    _syncing = flight;
    std::exception_ptr error;
    try {
        co_await flight;
    } catch (...) {
        error = std::current_exception();
    }
    if (guard && _syncing && _syncing->isDone())
        _syncing.reset();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> SocketService::_syncChannelState(QString reason)
{
    const auto guard = _lifetime.guard();
    if (!_joinedRoom || !isConnected())
        co_return;
    const QJsonObject request { { QStringLiteral("room"), _mediaRoom.value_or(QString()) }, { QStringLiteral("reason"), reason } };
    // A whisper I started or ended while the answer was on its way is newer than the answer.
    const bool whisperingBefore = _whispering;
    const std::optional<QString> whisperingToBefore = _whisperingTo;
    const int media = _mediaGeneration;
    const auto answer = co_await _socketRequestResponseWithTimeout(QStringLiteral("ptt-sync-state"), request);
    if (!guard || !answer || !answer->isObject())
        co_return;
    if (media != _mediaGeneration || !_joinedRoom) {
        // The channel's media was let go of meanwhile (a leave, a rejoin): the answer describes
        // streams this session no longer has, and consuming them would reach into a left channel.
        VoiceTrace::event(QStringLiteral("sync.outlived_its_media"), { { QStringLiteral("reason"), reason } });
        co_return;
    }
    const QJsonObject state = answer->toObject();
    if (state.value(QStringLiteral("ok")) != QJsonValue(true)) {
        if (state.value(QStringLiteral("rejoin_required")) == QJsonValue(true))
            _rejoinAfterMediaLoss();
        co_return;
    }
    const QJsonValue producers = state.value(QStringLiteral("producers"));
    if (!producers.isArray())
        co_return;

    QStringList listed;
    QHash<QString, QString> ownerOf;
    for (const QJsonValue &entry : producers.toArray()) {
        if (!entry.isObject())
            continue;
        const QString id = jsonScalarText(entry.toObject().value(QStringLiteral("producer"))).trimmed();
        const QString owner = jsonScalarText(entry.toObject().value(QStringLiteral("socket_id")));
        // My own producer is in the list too: consuming it would play my voice back to me.
        if (id.isEmpty() || (!owner.isEmpty() && socketId() == owner))
            continue;
        if (!listed.contains(id))
            listed << id;
        ownerOf.insert(id, owner);
    }
    const ChannelSubscriptionPlan plan = planChannelSubscriptions(_consumers.keys(), listed);
    VoiceTrace::event(QStringLiteral("sync.applied"),
        { { QStringLiteral("reason"), reason }, { QStringLiteral("to_consume"), plan.toConsume },
            { QStringLiteral("to_close"), plan.toClose } });
    for (const QString &id : plan.toClose) {
        if (QPointer<sfu::Consumer> consumer = _consumers.take(id)) {
            try {
                if (!consumer->closed())
                    consumer->close();
            } catch (...) { }
            _pendingConsumerIds.remove(consumer->id());
        }
        _pendingConsumerByProducer.remove(id);
        startDetached(_stopRemoteAudio(id), QStringLiteral("SocketService.syncClose"));
    }
    dropUnlisted(_roomProducers, listed);
    for (const QString &id : std::as_const(listed)) {
        if (!knowsProducer(_roomProducers, id))
            _roomProducers.append(RoomProducer { ownerOf.value(id), id, std::nullopt });
    }
    for (const QString &id : plan.toConsume)
        consume(id);
    _applyFloorHolderFromState(state.value(QStringLiteral("floor_holder")));
    if (whisperingBefore == _whispering && whisperingToBefore == _whisperingTo)
        _applyWhisperFromState(state);
}

void SocketService::_startChannelSync()
{
    if (_channelSyncTimer || _disposed)
        return;
    _channelSyncTimer = std::make_unique<Ticker>(_clock, channelSyncMs, this, [this] {
        if (!_joinedRoom) {
            _channelSyncTimer->stop();
            _later(0, [this] {
                if (_channelSyncTimer && !_channelSyncTimer->isActive())
                    _channelSyncTimer.reset();
            });
            return;
        }
        startDetached(syncChannelState(QStringLiteral("periodic")), QStringLiteral("SocketService.periodicSync"));
    });
}

void SocketService::_stopChannelSync()
{
    _channelSyncTimer.reset();
}

QCoro::Task<> SocketService::ensureChannelSession()
{
    const auto guard = _lifetime.guard();
    if (!_hasActiveJoinSession())
        co_return;
    if (isConnected() && _joinedRoom && _sendTransport) {
        co_await syncChannelState(QStringLiteral("resumed"));
        if (guard)
            _startChannelSync();
        co_return;
    }
    _isReconnecting = true;
    if (!_recoveryStartedAtMs)
        _recoveryStartedAtMs = _clock.monotonicMs();
    _startRecoveryWatchdog();
    _rejoinAttempt = 0;
    _guardrails.recordNetworkChanged();
    if (isConnected()) {
        co_await resyncAfterReconnect();
        co_return;
    }
    _scheduleRejoin(QStringLiteral("session_check_on_resume"));
}

void SocketService::restoreJoinedSessionSnapshot(const QString &name, const QString &room)
{
    const QString trimmedRoom = room.trimmed();
    const QString effectiveName = _effectiveName(name);
    if (trimmedRoom.isEmpty() || effectiveName.isEmpty())
        return;
    // A talk page built again over a session still joined to that room takes it as it is:
    // forgetting the joined room here made the watchdog tear a healthy session down and rejoin.
    if (_joinedRoom == trimmedRoom && isConnected() && !_isReconnecting) {
        VoiceTrace::event(QStringLiteral("session.restore_kept_live_session"));
        return;
    }
    _mediaRoom = trimmedRoom;
    _wantedRoom = trimmedRoom;
    _joinedRoom.reset();
    _joinedName.reset();
    _joinRequestInFlight = false;
    _publishFloorState(PttFloorControlState());
}

} // namespace zelmor
