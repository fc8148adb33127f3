// Whether voice really moves: the heard and hearing watchdogs with their reopens, the flow
// sampler, the own link watch with the peers' link reports, and the call-quality snapshot.
#include "application/data/data_sources/socket/socket_service.h"

#include "core/helper/json_text.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "sfu/consumer.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/transport.h"
#include "socketio/socket.h"

#include <QJsonObject>

namespace zelmor {

namespace {

// Each entry as one map: its values with "id" and "type" beside them.
QVariantList statsAsList(const sfu::StatsReport &report)
{
    QVariantList list;
    for (const sfu::StatsEntry &entry : report) {
        // The entry's own values go in first, so a value that happens to be called "id" or "type"
        // is replaced by the entry's real id and type.
        QVariantMap map = entry.values.toVariantMap();
        map.insert(QStringLiteral("id"), entry.id);
        map.insert(QStringLiteral("type"), entry.type);
        list.append(map);
    }
    return list;
}

// The sum of `key` over the entries of type `rtpType` or "ssrc"; none when nothing was counted.
std::optional<qint64> sumBytes(const sfu::StatsReport &report, const QString &rtpType, const QString &key)
{
    // Stays empty until one entry yields a readable number, so callers can tell a counter of zero
    // from no counter at all. Entries holding 1200 and the text "300" give 1500; a report without
    // a readable `key` gives none.
    std::optional<qint64> sum;
    for (const sfu::StatsEntry &entry : report) {
        if (entry.type != rtpType && entry.type != QLatin1String("ssrc"))
            continue;
        const QJsonValue value = entry.values.value(key);
        qint64 bytes = 0;
        if (value.isDouble()) {
            bytes = qint64(value.toDouble());
        } else {
            bool ok = false;
            // A counter may also come as text. A missing key turns into an empty string here,
            // fails the parse and is skipped instead of being counted as zero.
            bytes = value.toVariant().toString().trimmed().toLongLong(&ok);
            if (!ok)
                continue;
        }
        sum = sum.value_or(0) + bytes;
    }
    return sum;
}

QVariant flowJson(const std::optional<VoiceFlow> &flow)
{
    if (!flow)
        return {};
    QVariantMap map;
    for (const auto &field : flow->toJson())
        map.insert(field.first, field.second);
    return map;
}

// The member pointer lets one function compare any optional figure of two samples: 0.2 before and
// 0.5 after give 0.3. If a sample or its figure is absent the result is a null variant, so the
// trace shows null and not a false zero.
QVariant delta(const std::optional<VoiceFlow> &before, const std::optional<VoiceFlow> &after, std::optional<double> VoiceFlow::*figure)
{
    if (!before || !after || !((*before).*figure) || !((*after).*figure))
        return {};
    return *((*after).*figure) - *((*before).*figure);
}

QVariant orNullBytes(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// --- being heard ---------------------------------------------------------------------------------

void SocketService::_watchThatWeAreActuallyHeard()
{
    // The counter is raised before the watch starts. A watch still asleep from an earlier call
    // then finds its number outdated when it wakes and ends without judging.
    startDetached(_heardWatch(++_heardWatchGeneration), QStringLiteral("SocketService.heardWatch"));
}

QCoro::Task<> SocketService::_heardWatch(int generation)
{
    // Any co_await below may resume after the service has gone, so the guard is tested after each
    // one before a member is touched. Keep that pairing when adding another wait.
    const auto guard = _lifetime.guard();
    // Held weakly: if the producer is deleted during the waits this turns null, and the check
    // after the sleep ends the watch.
    QPointer<sfu::Producer> producer = _producer;
    if (!producer) {
        _traceVoice(QStringLiteral("heard_watch.no_producer"));
        co_return;
    }
    const auto before = co_await _bytesSentBy(producer);
    if (!guard)
        co_return;
    co_await _traceVoiceFlow(QStringLiteral("heard_watch.before"));
    if (!guard)
        co_return;
    // Without a first reading there is nothing to subtract from, so the watch ends here and does
    // not sleep. A producer that has sent nothing reads as zero and does go on.
    if (!before) {
        _traceVoice(QStringLiteral("heard_watch.unreadable"));
        co_return;
    }
    co_await _sleep(heardWatchMs);
    if (!guard)
        co_return;
    // Silence proves something only while the same transmission runs: this is the newest watch,
    // the user still wants to be heard, the floor is granted to us and the producer is the one
    // measured at the start. Otherwise the still counter may just mean a released button, and the
    // two readings may belong to different producers.
    if (generation != _heardWatchGeneration || !_wantsToBeHeard() || _floorState.status() != PttFloorStatus::granted || !_floorState.local()
        || !producer || _producer != producer)
        co_return;
    const auto after = co_await _bytesSentBy(producer);
    if (!guard)
        co_return;
    co_await _traceVoiceFlow(QStringLiteral("heard_watch.after"));
    if (!guard)
        co_return;
    // Stays empty when the second reading failed, and an empty result does not reopen the
    // microphone. Readings of 4000 and 9000 give 5000, which is then held against silentBytes.
    const std::optional<qint64> moved = after ? std::optional<qint64>(*after - *before) : std::nullopt;
    _traceVoice(QStringLiteral("heard_watch.judged"),
        { { QStringLiteral("bytes_before"), *before }, { QStringLiteral("bytes_after"), orNullBytes(after) },
            { QStringLiteral("moved"), orNullBytes(moved) } });
    if (moved && *moved <= silentBytes)
        co_await _reopenTheMicrophone();
}

QCoro::Task<> SocketService::_reopenTheMicrophone()
{
    const qint64 now = _clock.monotonicMs();
    // Limits how often the watchdog may tear the capture down. The timestamp is empty until the
    // first reopen, so that one is not held back.
    if (_lastMicrophoneReopenAtMs && now - *_lastMicrophoneReopenAtMs < microphoneReopenSpacingMs)
        co_return;
    // Silence while the sound server is gone is its absence, not a broken capture: its return
    // reopens the microphone.
    if (_soundLost) {
        _traceVoice(QStringLiteral("heard_watch.sound_server_gone"));
        co_return;
    }
    // Stamped after the sound-server check, so a skipped reopen does not use up the spacing, and
    // before the wait, so a second call that comes in while the capture is being rebuilt is turned
    // away.
    _lastMicrophoneReopenAtMs = now;
    co_await _reopenCapture(QStringLiteral("heard_watch.reopening_microphone"));
}

QCoro::Task<> SocketService::_reopenCapture(QString why)
{
    const auto guard = _lifetime.guard();
    // Read before the producer is closed and asked again after produceAudio. Transmission resumes
    // only if both say yes, because the user may let go of the button while the new capture opens.
    const bool wanted = _wantsToBeHeard();
    _traceVoice(why, { { QStringLiteral("was_transmitting"), wanted } });
    _closeProducer();
    _stopMicrophone();
    co_await produceAudio();
    if (!guard)
        co_return;
    if (wanted && _wantsToBeHeard())
        _resumeLocalProducer(QStringLiteral("capture_reopened_while_transmitting"));
    _readyAgainAfterProduce(QStringLiteral("watchdog"));
}

// None means unreadable (no producer, or getStats threw) and zero means readable with nothing
// sent. _heardWatch depends on the difference: it gives up on the first and may reopen the
// microphone on the second.
QCoro::Task<std::optional<qint64>> SocketService::_bytesSentBy(sfu::Producer *producer)
{
    if (!producer)
        co_return std::nullopt;
    try {
        const sfu::StatsReport report = co_await producer->getStats();
        // A sender that has not sent a packet yet (the gate is shut until the first press) has
        // no outbound entry: it has sent nothing.
        co_return sumBytes(report, QStringLiteral("outbound-rtp"), QStringLiteral("bytesSent")).value_or(0);
    } catch (...) {
        co_return std::nullopt;
    }
}

// --- hearing -------------------------------------------------------------------------------------

void SocketService::_watchThatWeCanHear(const std::optional<QString> &speakerId, int attempt)
{
    // Finds the speaker's consumer and hands it to _hearingJudgement. While the path is not
    // complete it tries again later, and after the last try it leaves a trace and reopens nothing.
    const QString speaker = speakerId.value_or(QString()).trimmed();
    if (speaker.isEmpty() || _disposed)
        return;
    // Our own socket is not something we listen to, and with remote audio switched off silence is
    // expected, so neither case is judged.
    if (socketId() == speaker || !_remoteAudioAudible())
        return;
    QString producerId;
    for (const RoomProducer &producer : std::as_const(_roomProducers)) {
        if (producer.socketId == speaker && producer.producerId && !producer.producerId->isEmpty()) {
            producerId = *producer.producerId;
            break;
        }
    }
    sfu::Consumer *consumer = producerId.isEmpty() ? nullptr : _consumers.value(producerId).data();
    // All of these must hold before bytes are counted. A paused consumer, a muted track or a
    // missing receive transport would explain a still counter without anything being broken.
    const bool ready = consumer && !consumer->paused() && _readyToListen(consumer) && _recvTransport;
    if (ready) {
        startDetached(
            _hearingJudgement(speaker, producerId, consumer, ++_hearingWatchGeneration), QStringLiteral("SocketService.hearingWatch"));
        return;
    }
    // Attempts count from zero, so hearingAttempts is the total number of looks. If it were 3,
    // attempts 0 and 1 would schedule another look and attempt 2 would fall through to the trace
    // below.
    if (attempt < hearingAttempts - 1) {
        _later(hearingRetryMs, [this, speaker, attempt] {
            // The chain goes on while the floor has no known holder or is still held by this
            // speaker. Once someone else holds it, this search is pointless and stops.
            const auto &holder = _floorState.holderSocketId();
            if (!holder || *holder == speaker)
                _watchThatWeCanHear(speaker, attempt + 1);
        });
        return;
    }
    VoiceTrace::event(QStringLiteral("hearing_watch.no_path"),
        { { QStringLiteral("speaker_socket_id"), speaker },
            { QStringLiteral("producer_id"), producerId.isEmpty() ? QVariant() : QVariant(producerId) },
            { QStringLiteral("has_consumer"), consumer != nullptr },
            { QStringLiteral("paused"), consumer ? QVariant(consumer->paused()) : QVariant() } });
}

bool SocketService::_readyToListen(sfu::Consumer *consumer) const
{
    try {
        sfu::MediaStreamTrack *track = consumer ? consumer->track() : nullptr;
        return track && track->kind() == QLatin1String("audio") && !track->muted();
    } catch (...) {
        return false;
    }
}

QCoro::Task<> SocketService::_hearingJudgement(QString speaker, QString producerId, QPointer<sfu::Consumer> consumer, int generation)
{
    const auto guard = _lifetime.guard();
    const auto before = co_await _bytesReceivedBy(consumer);
    if (!guard)
        co_return;
    // The byte counts decide the verdict; the flow figures are gathered for the traces alone, and
    // a failure to read them does not stop the watch.
    const auto flowBefore = co_await _flowReceivedBy(consumer);
    if (!guard)
        co_return;
    VoiceTrace::event(QStringLiteral("hearing_watch.before"),
        { { QStringLiteral("speaker_socket_id"), speaker }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("consumer_id"), consumer ? QVariant(consumer->id()) : QVariant() },
            { QStringLiteral("bytes"), orNullBytes(before) }, { QStringLiteral("flow"), flowJson(flowBefore) } });
    // Unlike the sending side, a report without an inbound counter gives none and not zero, so a
    // consumer that has no such entry yet is traced but not judged.
    if (!before)
        co_return;
    co_await _sleep(hearingWatchMs);
    if (!guard)
        co_return;
    const PttFloorStatus status = _floorState.status();
    const auto &holder = _floorState.holderSocketId();
    // The sleep may have outlived the talk spurt. The verdict needs the newest watch, a floor
    // still in use, no other holder, and the very consumer measured before, since a replacement
    // starts its own byte count.
    if (generation != _hearingWatchGeneration || (status != PttFloorStatus::granted && status != PttFloorStatus::busy)
        || (holder && !holder->isEmpty() && *holder != speaker) || !consumer || _consumers.value(producerId) != consumer)
        co_return;
    const auto after = co_await _bytesReceivedBy(consumer);
    if (!guard)
        co_return;
    const auto flowAfter = co_await _flowReceivedBy(consumer);
    if (!guard)
        co_return;
    const std::optional<qint64> moved = after ? std::optional<qint64>(*after - *before) : std::nullopt;
    VoiceTrace::event(QStringLiteral("hearing_watch.judged"),
        { { QStringLiteral("speaker_socket_id"), speaker }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("consumer_id"), consumer ? QVariant(consumer->id()) : QVariant() },
            { QStringLiteral("bytes_before"), *before }, { QStringLiteral("bytes_after"), orNullBytes(after) },
            { QStringLiteral("moved"), orNullBytes(moved) }, { QStringLiteral("flow_before"), flowJson(flowBefore) },
            { QStringLiteral("flow_after"), flowJson(flowAfter) },
            { QStringLiteral("flow_audio_level_delta"), delta(flowBefore, flowAfter, &VoiceFlow::audioLevel) },
            { QStringLiteral("flow_audio_energy_delta"), delta(flowBefore, flowAfter, &VoiceFlow::audioEnergy) } });
    if (moved && *moved <= silentBytes)
        co_await _reopenTheEar(producerId);
}

QCoro::Task<std::optional<qint64>> SocketService::_bytesReceivedBy(sfu::Consumer *consumer)
{
    if (!consumer)
        co_return std::nullopt;
    try {
        const sfu::StatsReport report = co_await consumer->getStats();
        co_return sumBytes(report, QStringLiteral("inbound-rtp"), QStringLiteral("bytesReceived"));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<VoiceFlow>> SocketService::_flowReceivedBy(sfu::Consumer *consumer)
{
    if (!consumer)
        co_return std::nullopt;
    try {
        const sfu::StatsReport report = co_await consumer->getStats();
        co_return VoiceTrace::readFlow(statsAsList(report));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SocketService::_reopenTheEar(QString producerId)
{
    const auto guard = _lifetime.guard();
    const qint64 now = _clock.monotonicMs();
    // One timestamp serves all producers, so reopening one speaker's consumer also delays the next
    // reopen for another. It is written before the first wait, which keeps overlapping calls out
    // too.
    if (_lastEarReopenAtMs && now - *_lastEarReopenAtMs < earReopenSpacingMs)
        co_return;
    _lastEarReopenAtMs = now;
    VoiceTrace::event(QStringLiteral("hearing_watch.reopening_consumer"), { { QStringLiteral("producer_id"), producerId } });
    // Taken out of the map, not just closed, because consume() returns early while the map still
    // holds a consumer for this producer.
    if (QPointer<sfu::Consumer> consumer = _consumers.take(producerId)) {
        try {
            if (!consumer->closed())
                consumer->close();
        } catch (...) { }
        _pendingConsumerIds.remove(consumer->id());
    }
    co_await _stopRemoteAudio(producerId);
    if (!guard)
        co_return;
    const QJsonObject close { { QStringLiteral("producerId"), producerId }, { QStringLiteral("room"), _mediaRoom.value_or(QString()) } };
    // The close is awaited before consume() asks again, so the server hears the two requests in
    // that order. Its answer is not examined: a timeout leads on to the new request as well.
    co_await _socketRequestResponseWithTimeout(QStringLiteral("ptt-close-consumer"), close);
    if (!guard)
        co_return;
    consume(producerId);
    co_await _sleep(earArrivalMs);
    if (!guard)
        co_return;
    // consume() only starts a detached run, so its result is looked for after earArrivalMs. If no
    // consumer has come by then, the whole channel state is synchronised instead.
    if (!_consumers.value(producerId))
        co_await syncChannelState(QStringLiteral("voice_not_arriving"));
}

// --- flow sampler ----------------------------------------------------------------------------------

void SocketService::_startFlowSampler()
{
    // An earlier ticker is dropped first, so a new press starts a fresh interval and two samplers
    // do not run side by side.
    _flowSampler.reset();
    startDetached(_traceVoiceFlow(QStringLiteral("flow.at_press")), QStringLiteral("SocketService.flow"));
    if (_disposed)
        return;
    _flowSampler = std::make_unique<Ticker>(_clock, flowSamplerMs, this, [this] {
        if (_wantsToBeHeard()) {
            startDetached(_traceVoiceFlow(QStringLiteral("flow.while_speaking")), QStringLiteral("SocketService.flow"));
            return;
        }
        _flowSampler->stop();
        // Forgotten on the next turn: the ticker is still inside its own callback here.
        _later(0, [this] {
            // A new press may have put another ticker in this slot before the turn came. That one
            // is active and is left alone.
            if (_flowSampler && !_flowSampler->isActive())
                _flowSampler.reset();
        });
    });
}

void SocketService::_stopFlowSampler()
{
    _flowSampler.reset();
    startDetached(_traceVoiceFlow(QStringLiteral("flow.at_release")), QStringLiteral("SocketService.flow"));
}

// The trace tells three cases apart: no open producer gives a null flow, a failed reading gives a
// null flow with flow_failed set, and a good one gives the figures with whether sound is being
// captured and carried.
QCoro::Task<> SocketService::_traceVoiceFlow(QString event)
{
    const auto guard = _lifetime.guard();
    QPointer<sfu::Producer> producer = _producer;
    if (!producer || producer->closed()) {
        _traceVoice(event, { { QStringLiteral("flow"), QVariant() } });
        co_return;
    }
    std::optional<VoiceFlow> flow;
    try {
        flow = VoiceTrace::readFlow(statsAsList(co_await producer->getStats()));
    } catch (...) { }
    if (!guard)
        co_return;
    if (!flow) {
        _traceVoice(event, { { QStringLiteral("flow"), QVariant() }, { QStringLiteral("flow_failed"), true } });
        co_return;
    }
    _traceVoice(event,
        { { QStringLiteral("flow"), flowJson(flow) }, { QStringLiteral("capturing"), flow->samplesSeconds.value_or(0) > 0 },
            { QStringLiteral("carrying"), flow->isCarrying() } });
}

// --- link quality ----------------------------------------------------------------------------------

QCoro::Task<LinkReading> SocketService::readLink()
{
    const auto guard = _lifetime.guard();
    // A local list of weak pointers, so a transport that is replaced or deleted while the other is
    // being read neither disturbs the loop nor leaves a dangling pointer.
    const QList<QPointer<sfu::Transport>> transports { _sendTransport, _recvTransport };
    std::optional<LinkReading> kept;
    bool anyTransport = false;
    for (const QPointer<sfu::Transport> &transport : transports) {
        if (!transport)
            continue;
        anyTransport = true;
        std::optional<LinkReading> reading;
        try {
            const sfu::StatsReport report = co_await transport->getStats();
            reading = LinkWatch::read(statsAsList(report));
        } catch (...) { }
        if (!guard)
            co_return LinkReading {};
        if (!reading)
            continue;
        // A later reading replaces the kept one when its quality value is higher, or when it is
        // disconnected and the kept one is not. On a tie the send transport's reading stays, as it
        // is read first.
        if (!kept || int(reading->quality) > int(kept->quality) || (!reading->connected && kept->connected))
            kept = reading;
    }
    if (kept)
        co_return *kept;
    // With no transport there is nothing to complain of, so the grade is good. Transports that
    // exist but yield no reading are graded bad.
    if (!anyTransport)
        co_return LinkReading { LinkQuality::good, LinkRoad::unknown, 0, 0.0, false };
    co_return LinkReading { LinkQuality::bad, LinkRoad::unknown, 0, 0.0, false };
}

CallQualityMetricsSnapshot SocketService::callQualityMetricsSnapshot()
{
    return _callQuality->snapshot(_guardrails.snapshot());
}

void SocketService::_watchMyLink()
{
    _linkWatch.reset();
    if (_disposed)
        return;
    _linkWatch
        = std::make_unique<Ticker>(_clock, linkWatchMs, this, [this] { startDetached(_linkTick(), QStringLiteral("SocketService.link")); });
}

void SocketService::_stopWatchingMyLink()
{
    // The ticker goes first, then the blank reading is published, so observers do not keep showing
    // the grade of a session that is over.
    _linkWatch.reset();
    _setMyLink(LinkReading {});
}

void SocketService::_setMyLink(const LinkReading &reading)
{
    // Observers hear of a change of grade, road or connection, not of every new figure.
    if (reading == _myLink)
        return;
    // Stored before the signal, so a slot that looks at the current link during the emit finds the
    // new reading.
    _myLink = reading;
    Q_EMIT myLinkChanged(reading);
}

QCoro::Task<> SocketService::_linkTick()
{
    const auto guard = _lifetime.guard();
    if (!_socket || !_hasActiveJoinSession())
        co_return;
    const LinkReading reading = co_await readLink();
    // The session is checked again because it may have ended while the statistics were read; a
    // late reading must not overwrite the blank one set on stopping.
    if (!guard || !_hasActiveJoinSession())
        co_return;
    _setMyLink(reading);
    // A lost connection is shown to our own observers above but not reported to the room.
    if (!reading.connected)
        co_return;
    const QString room = _sessionText(PttSessionKeys::roomName);
    if (room.trimmed().isEmpty())
        co_return;
    const QJsonObject payload { { QStringLiteral("room"), room }, { QStringLiteral("quality"), linkQualityWire(reading.quality) },
        { QStringLiteral("protocol"), linkRoadWire(reading.road) }, { QStringLiteral("name"), _sessionText(PttSessionKeys::displayName) } };
    startDetached(socketRequestWithTimeout(QStringLiteral("ptt-link-quality"), payload), QStringLiteral("SocketService.linkQuality"));
}

void SocketService::_onPeerLinkQuality(const QJsonValue &payload)
{
    if (!payload.isObject())
        return;
    const QJsonObject map = payload.toObject();
    const auto text = [&](const char *key) { return jsonScalarText(map.value(QLatin1String(key))); };
    // Both spellings of the key are accepted, "socket_id" first. A report without either cannot be
    // matched to anyone and is dropped.
    QString socket = text("socket_id");
    if (socket.isEmpty())
        socket = text("socketId");
    if (socket.isEmpty())
        return;
    // Only a participant already in the list is updated; a report about an unknown socket changes
    // nothing and emits nothing.
    for (Participant &participant : _participants) {
        if (participant.socketId == socket) {
            participant = participant.copyWith(std::nullopt, std::nullopt, text("quality"), text("protocol"));
            Q_EMIT handleParticipants(_participants);
            return;
        }
    }
}

} // namespace zelmor
