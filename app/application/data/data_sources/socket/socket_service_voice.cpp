// The local voice: the microphone, the one audio producer of the session, and the transmit gate
// that puts it on the air and takes it off without closing either.
#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/permissions/platform_permissions.h"
#include "core/reporting/call_quality_metrics.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/background_service_keys.h"
#include "core/services/bg_service/background_service_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/voice/voice_lifecycle.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/rtp_sender.h"
#include "sfu/sfu_types.h"
#include "sfu/transport.h"

namespace zelmor {

namespace {

// These set the pace of a produce run: at most 14 attempts, each waiting up to 8 s for its
// producer and looking every 100 ms, so about 80 looks per attempt.
constexpr int kProduceAttempts = 14;
constexpr qint64 kProducerWaitMs = 8'000;
constexpr qint64 kProducerPollMs = 100;
const QString kProduceKey = QStringLiteral("produce_audio");
const QString kBackgroundAudioNotice = QStringLiteral("Background audio is disabled by Customer policy.");

// Returns null both for a missing stream and for one without audio tracks, so callers test the
// track alone.
sfu::MediaStreamTrack *firstTrack(const sfu::MediaStream *stream)
{
    if (!stream)
        return nullptr;
    const auto tracks = stream->audioTracks();
    return tracks.isEmpty() ? nullptr : tracks.first();
}

// A whisper goes on the air only once the server routes it to its target alone (its answer names
// the target); sooner, its first words reach the whole channel.
bool whisperIsRouted(bool whispering, const std::optional<QString> &whisperingTo)
{
    return !whispering || whisperingTo.has_value();
}

} // namespace

// --- voice questions -------------------------------------------------------------------------

bool SocketService::_isCallSession() const
{
    // A token that is absent, empty or only whitespace counts as no call session.
    return !_callAdmissionToken.value_or(QString()).trimmed().isEmpty();
}

bool SocketService::_wantsToBeHeard() const
{
    // The order decides: a whisper wins over everything, a call then goes by its own microphone
    // switch, and only a plain channel asks for the floor. A call with _callMicOn false is
    // therefore off the air even if the floor is granted.
    if (_whispering)
        return true;
    if (_isCallSession())
        return _callMicOn;
    return _floorState.local() && _floorState.status() == PttFloorStatus::granted;
}

bool SocketService::_localVoiceIsLive() const
{
    // A track that is present but muted or ended does not count as live. The enabled flag is not
    // consulted here, because the transmit gate works on the producer and its sender.
    const sfu::MediaStreamTrack *track = firstTrack(_localStream);
    return track && !track->muted() && track->readyState() == sfu::MediaStreamTrack::ReadyState::Live;
}

bool SocketService::_captureOutlivedItsRoute() const
{
    // Without a stream there is nothing to outlive, so the answer is false and callers must test
    // for a missing capture separately.
    return _localStream && _captureRouteGeneration != _neighbours->audioRouteGeneration();
}

bool SocketService::_voiceIsUsable() const
{
    // Stricter than being live: the capture must also belong to the current route and join
    // attempt. A capture taken at attempt 3 is refused once the attempt is 4. A negative join
    // generation skips that last test.
    return _localVoiceIsLive() && !_captureOutlivedItsRoute()
        && (_captureJoinGeneration < 0 || _captureJoinGeneration == _voice->attempt());
}

bool SocketService::_hasLiveProducer() const
{
    return _producer && !_producer->closed();
}

void SocketService::_traceVoice(const QString &event, const QList<QPair<QString, QVariant>> &extra)
{
    const sfu::MediaStreamTrack *track = firstTrack(_localStream);
    // Values that depend on a missing track, producer, transport, room or socket go in as empty
    // variants, so each event carries the same set of keys.
    VoiceTrace::Fields fields {
        { QStringLiteral("route_generation"), _neighbours->audioRouteGeneration() },
        { QStringLiteral("capture_route_generation"), _captureRouteGeneration },
        { QStringLiteral("live"), _localVoiceIsLive() },
        { QStringLiteral("outlived_route"), _captureOutlivedItsRoute() },
        { QStringLiteral("usable"), _voiceIsUsable() },
        { QStringLiteral("wants_to_be_heard"), _wantsToBeHeard() },
        { QStringLiteral("whispering"), _whispering },
        { QStringLiteral("track_id"), track ? QVariant(track->id()) : QVariant() },
        { QStringLiteral("track_enabled"), track ? QVariant(track->enabled()) : QVariant() },
        { QStringLiteral("track_muted"), track ? QVariant(track->muted()) : QVariant() },
        { QStringLiteral("producer_id"), _producer ? QVariant(_producer->id()) : QVariant() },
        { QStringLiteral("producer_closed"), _producer ? QVariant(_producer->closed()) : QVariant() },
        { QStringLiteral("producer_paused"), _producer ? QVariant(_producer->paused()) : QVariant() },
        { QStringLiteral("send_transport"), _sendTransport ? QVariant(_sendTransport->id()) : QVariant() },
        { QStringLiteral("media_generation"), _mediaGeneration },
        { QStringLiteral("room"), _joinedRoom ? QVariant(*_joinedRoom) : QVariant() },
        { QStringLiteral("socket_id"), socketId() ? QVariant(*socketId()) : QVariant() },
    };
    // An extra field replaces the standard one of the same name instead of repeating it. A caller
    // passing its own producer_id, as the gate methods do, thus reports the producer it acted on.
    for (const auto &field : extra) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const auto &f) { return f.first == field.first; });
        if (it != fields.end())
            it->second = field.second;
        else
            fields.append(field);
    }
    VoiceTrace::event(event, fields);
}

// --- microphone ------------------------------------------------------------------------------

QCoro::Task<> SocketService::_startLocalVoice()
{
    // Opening suspends, and both _produceAudio and ensureVoiceCaptureReady can ask for it, so they
    // go through the one _micFlight rather than calling _openTheMicrophone themselves.
    Shared<void> flight = _micFlight.run([this] { return _openTheMicrophone(); });
    co_await flight;
}

void SocketService::_stopMicrophone()
{
    // The member is cleared before the tracks are stopped, so anything that runs in response to
    // the stop already finds no local stream. An exception from a track must not keep the stream
    // from being released; deleteLater leaves the deletion to the event loop.
    if (sfu::MediaStream *stream = _localStream.data()) {
        _localStream = nullptr;
        try {
            for (sfu::MediaStreamTrack *track : stream->tracks())
                track->stop();
        } catch (...) { }
        stream->deleteLater();
    }
}

void SocketService::_closeProducer()
{
    // Forgetting the producer first makes _hasLiveProducer false while close() runs. The object is
    // only closed here, not deleted.
    if (sfu::Producer *producer = _producer.data()) {
        _producer = nullptr;
        try {
            if (!producer->closed())
                producer->close();
        } catch (...) { }
    }
}

QCoro::Task<> SocketService::_openTheMicrophone()
{
    // Taken before the first suspension and tested after it: the service may be destroyed while
    // the coroutine waits, and no member may be touched then.
    const auto guard = _lifetime.guard();
    if (_localVoiceIsLive() && !_captureOutlivedItsRoute()) {
        _traceVoice(QStringLiteral("capture.kept"));
        co_return;
    }
    _traceVoice(QStringLiteral("capture.opening"));
    // The old producer was handed a track of this stream, so it is closed before that stream is
    // stopped and released.
    if (_localStream) {
        _closeProducer();
        _stopMicrophone();
    }
    // Both generations are read before the wait, not after. If the route moves from 5 to 6 while
    // the microphone opens, the capture is stored as 5, counts as outlived at once, and is
    // replaced at the next opening instead of passing for a capture of route 6.
    const int routeGeneration = _neighbours->audioRouteGeneration();
    const int joinGeneration = _voice->attempt();
    QString failure;
    sfu::MediaStream *stream = nullptr;
    try {
        stream = co_await sfu::openMicrophone(this);
    } catch (const sfu::SfuError &error) {
        failure = error.name();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!guard)
        co_return;
    // Failure is not thrown on to the caller: it is traced, the sound server is checked, and
    // _localStream stays empty. Whoever awaited this has to look at the capture again to learn how
    // it went.
    if (!stream) {
        _traceVoice(QStringLiteral("capture.failed"), { { QStringLiteral("error"), failure } });
        _checkSoundServer(QStringLiteral("capture_failed"));
        co_return;
    }
    // The track stays enabled even when the user is off the air; silence is made by the producer
    // and the sender's encodings.
    if (sfu::MediaStreamTrack *track = firstTrack(stream))
        track->setEnabled(true);
    _localStream = stream;
    _watchCapture(stream);
    _captureRouteGeneration = routeGeneration;
    _captureJoinGeneration = joinGeneration;
    _enterProducing(QStringLiteral("capture opened"));
    _traceVoice(QStringLiteral("capture.opened"), { { QStringLiteral("route_at_capture"), routeGeneration } });
}

// --- producing -------------------------------------------------------------------------------

void SocketService::_enterProducing(const QString &why)
{
    // Only the two preparing phases move to producerPreparing. In any other phase a reopened
    // microphone or a repeated hand-over leaves the phase as it is.
    const VoicePhase now = _voice->phase();
    if (now == VoicePhase::capturePreparing || now == VoicePhase::producerPreparing)
        _voice->enter(VoicePhase::producerPreparing, _voice->attempt(), why);
}

QCoro::Task<> SocketService::produceAudio()
{
    // Concurrent callers share one run, so two of them do not each hand the microphone over. The
    // run reports nothing back; callers check for a live producer or for the wish to be heard
    // afterwards.
    const auto guard = _lifetime.guard();
    // A run of a closed session ends at its next check; a new session gets its own run.
    if (!_producing || _producing->isDone() || _producingGeneration != _mediaGeneration) {
        _producingGeneration = _mediaGeneration;
        _producing = Shared<void>::start(_produceAudio());
    }
    // The local copy keeps hold of this run while waiting, since another caller may reset or
    // replace _producing in the meantime.
    const Shared<void> flight = *_producing;
    co_await flight;
    // Tested for being done because _producing may by now hold the run of a newer session, which
    // must not be dropped while it is still going.
    if (guard && _producing && _producing->isDone())
        _producing.reset();
}

QCoro::Task<> SocketService::_produceAudio()
{
    const auto guard = _lifetime.guard();
    // The run is tied to the session it began in; this number is compared with the member after
    // waits to notice that the session has been replaced.
    const int generation = _mediaGeneration;
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kProduceAttempts) {
            VoiceTrace::event(QStringLiteral("produce.gave_up"), { { QStringLiteral("attempts"), kProduceAttempts } });
            co_return;
        }
        if (_mediaGeneration != generation) {
            VoiceTrace::event(QStringLiteral("produce.session_gone"),
                { { QStringLiteral("asked_for"), generation }, { QStringLiteral("now"), _mediaGeneration },
                    { QStringLiteral("attempt"), attempt }, { QStringLiteral("where"), QStringLiteral("before_attempt") } });
            co_return;
        }
        // A producer may have arrived during the previous attempt's last moments or by a late
        // answer; handing the track over again would then only replace it.
        if (_hasLiveProducer()) {
            VoiceTrace::event(QStringLiteral("produce.already_sending"), { { QStringLiteral("attempt"), attempt } });
            co_return;
        }
        // The wait comes before the first attempt too. A positive delay from the guardrails takes
        // precedence; otherwise it grows by 300 ms a time: 200 ms for attempt 0, 1100 ms for
        // attempt 3, 4100 ms for attempt 13.
        const ClientGuardrailDecision decision = _guardrails.mediaAttemptDecision(kProduceKey);
        co_await _sleep(decision.delayMs > 0 ? decision.delayMs : 200 + 300 * attempt);
        if (!guard)
            co_return;
        // A missing transport ends the run only from the second attempt on and only with no room
        // joined. While a room is joined, the loop keeps retrying in case the transport appears.
        if (!_sendTransport && attempt > 0 && !_joinedRoom) {
            VoiceTrace::event(QStringLiteral("produce.room_gone"), { { QStringLiteral("attempt"), attempt } });
            co_return;
        }

        try {
            _enterProducing(QStringLiteral("handing the microphone over"));
            _traceVoice(QStringLiteral("produce.attempt"), { { QStringLiteral("attempt"), attempt } });
            if (!_localVoiceIsLive() || _captureOutlivedItsRoute()
                || (_captureJoinGeneration >= 0 && _captureJoinGeneration != _voice->attempt())) {
                // A producer fed by a capture of an earlier route is closed before the microphone
                // is opened again.
                if (_localStream && _neighbours->audioRouteGeneration() != _captureRouteGeneration)
                    _closeProducer();
                co_await _startLocalVoice();
                if (!guard)
                    co_return;
            }
            // Asked again after the opening, which returns normally even when it failed. The
            // failure is recorded so that the guardrails can take it into account for the next
            // delay.
            sfu::MediaStreamTrack *track = _voiceIsUsable() ? firstTrack(_localStream) : nullptr;
            if (!track || !_sendTransport) {
                _traceVoice(QStringLiteral("produce.no_usable_track"),
                    { { QStringLiteral("attempt"), attempt }, { QStringLiteral("has_send_transport"), bool(_sendTransport) } });
                _guardrails.recordMediaFailure(kProduceKey, MediaFailureKind::producer);
                continue;
            }
            _traceVoice(QStringLiteral("produce.handing_track"), { { QStringLiteral("attempt"), attempt } });
            // Notes which session this hand-over belongs to. _producerCallback compares it with
            // the current media generation and closes a producer that answers for a session
            // already gone.
            _producerGeneration = generation;
            sfu::ProduceOptions options;
            options.track = track;
            options.stream = _localStream;
            options.source = QStringLiteral("mic");
            // The gate is shut from the first frame unless the user is on the air: pausing on the
            // producer's arrival comes too late for what the encoder already took in, which leaves
            // as soon as the transport connects.
            sfu::RtpEncodingParameters encoding;
            encoding.active = _wantsToBeHeard() && whisperIsRouted(_whispering, _whisperingTo);
            options.encodings = { encoding };
            // The producer does not come back from this call: it arrives through
            // _producerCallback, which stores it in _producer, and the wait below polls for that.
            _sendTransport->produce(options);
            co_await _waitForProducer(generation);
            if (!guard)
                co_return;
            // The wait ends in the same way for a changed session, an arrived producer and a
            // timeout, so the three are told apart here, the session first.
            if (_mediaGeneration != generation) {
                VoiceTrace::event(QStringLiteral("produce.session_gone"),
                    { { QStringLiteral("asked_for"), generation }, { QStringLiteral("now"), _mediaGeneration },
                        { QStringLiteral("attempt"), attempt } });
                co_return;
            }
            if (_hasLiveProducer()) {
                _guardrails.recordMediaSuccess(kProduceKey);
                VoiceTrace::event(QStringLiteral("produce.succeeded"), { { QStringLiteral("producer_id"), _producer->id() } });
                co_return;
            }
            // The server may still answer after the 8 s. The next attempt then makes a second
            // hand-over, and _producerCallback sorts the two answers by their local ids.
            _traceVoice(QStringLiteral("produce.unacknowledged"), { { QStringLiteral("attempt"), attempt } });
            _guardrails.recordMediaFailure(kProduceKey, MediaFailureKind::producer);
        } catch (const std::exception &error) {
            // The exception may surface after a suspension, so the guard is tested before any
            // member is used. Falling out of the handler goes on to the next attempt.
            if (!guard)
                co_return;
            _guardrails.recordMediaFailure(kProduceKey, MediaFailureKind::producer);
            _traceVoice(QStringLiteral("produce.threw"),
                { { QStringLiteral("attempt"), attempt }, { QStringLiteral("error"), QString::fromUtf8(error.what()) } });
        }
    }
}

QCoro::Task<> SocketService::_waitForProducer(int generation)
{
    const auto guard = _lifetime.guard();
    // The clock counts microseconds, so 8000 ms becomes 8,000,000. A monotonic clock keeps the
    // deadline unaffected by changes of the wall time.
    const qint64 deadlineUs = _clock.monotonicUs() + kProducerWaitMs * 1000;
    while (_clock.monotonicUs() < deadlineUs) {
        if (_mediaGeneration != generation || _hasLiveProducer())
            co_return;
        co_await _sleep(kProducerPollMs);
        if (!guard)
            co_return;
    }
}

void SocketService::_producerCallback(sfu::Producer *producer)
{
    if (!producer || producer->kind() != QLatin1String("audio"))
        return;
    // An answer for an earlier session, or one that comes when the send transport is gone, is
    // closed rather than stored.
    if (_producerGeneration != _mediaGeneration || !_sendTransport) {
        try {
            producer->close();
        } catch (...) { }
        VoiceTrace::event(QStringLiteral("producer.dropped_stale"), { { QStringLiteral("producer_id"), producer->id() } });
        return;
    }
    // The late answer of a hand-over that a newer one replaced while none is held now: the server
    // closed it then, and its track may be a microphone reopened since. Sending through it would
    // reach nobody. (With one held, the newest of the two is kept below.)
    const int local = producer->localId().toInt();
    // Local ids are compared only within one transport; a new transport starts the comparison
    // afresh. If 7 was the newest arrival on this transport, an answer with id 5 is superseded,
    // while 8 is not and becomes the newest.
    const bool superseded = _newestArrivalTransport == _sendTransport && local < _newestArrivalLocalId;
    if (superseded && !_hasLiveProducer()) {
        try {
            producer->close();
        } catch (...) { }
        VoiceTrace::event(QStringLiteral("producer.dropped_superseded"), { { QStringLiteral("producer_id"), producer->id() } });
        return;
    }
    if (!superseded) {
        _newestArrivalTransport = _sendTransport;
        _newestArrivalLocalId = local;
    }
    if (_hasLiveProducer() && _producer != producer) {
        // A retried hand-over and the late answer of an earlier one: the server keeps one producer
        // per member, the one it made last, and closed the earlier. The session sends through the
        // producer of the newest hand-over, whichever answer came first; sending through the other
        // would reach nobody.
        sfu::Producer *kept = _producer.data();
        // With 3 held and 5 arriving, 3 is closed and 5 takes its place; with 5 held and 3
        // arriving, 3 is closed and the held one goes on undisturbed.
        const bool newer = producer->localId().toInt() > kept->localId().toInt();
        sfu::Producer *dropped = newer ? kept : producer;
        try {
            dropped->close();
        } catch (...) { }
        VoiceTrace::event(QStringLiteral("producer.dropped_earlier"),
            { { QStringLiteral("producer_id"), dropped->id() }, { QStringLiteral("kept"), newer ? producer->id() : kept->id() } });
        if (!newer)
            return;
        _producer = nullptr;
    }
    // Must be stored before the gate is set below, because _setLocalProducerRtpActive ignores a
    // producer other than _producer.
    _producer = producer;
    _traceVoice(QStringLiteral("producer.arrived"));
    // The wish is read anew: the user may have pressed or released since the encoding was chosen
    // at the hand-over.
    if (_wantsToBeHeard())
        _resumeLocalProducer(QStringLiteral("producer_arrived_while_transmitting"), producer);
    else
        _pauseLocalProducer(QStringLiteral("producer_arrived_idle"), producer);
}

void SocketService::_replaceLocalProducerTrack(sfu::Producer *producer, bool active, const QString &reason)
{
    // The fallback for when the encodings cannot be switched: the sender gets the producer's track
    // to send, or no track at all, which leaves it nothing to encode. The outcome is only traced.
    if (!producer || producer != _producer || producer->closed())
        return;
    const QList<QPair<QString, QVariant>> fields { { QStringLiteral("active"), active }, { QStringLiteral("reason"), reason },
        { QStringLiteral("producer_id"), producer->id() } };
    sfu::RtpSender *sender = producer->rtpSender();
    const bool ok = sender && sender->replaceTrack(active ? producer->track() : nullptr);
    _traceVoice(ok ? QStringLiteral("producer.sender_track_replaced") : QStringLiteral("producer.sender_track_replace_failed"), fields);
}

// --- transmit gate ---------------------------------------------------------------------------

void SocketService::startRecord()
{
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        return;
    // Set before anything below asks _wantsToBeHeard, which goes by this switch in a call session.
    if (_isCallSession())
        _callMicOn = true;
    _traceVoice(QStringLiteral("transmit.start"),
        { { QStringLiteral("had_live_producer"), _hasLiveProducer() }, { QStringLiteral("call_session"), _isCallSession() } });
    _startFlowSampler();
    // With a producer at hand the gate opens at once, without suspending. Otherwise one has to be
    // produced first, in a detached task, so the caller is not kept waiting either way.
    if (_hasLiveProducer()) {
        _resumeLocalProducer(QStringLiteral("transmit_start"));
        _watchThatWeAreActuallyHeard();
        _callQuality->recordAudioTransition(CallQualityAudioTransition::localAudioStarted);
        return;
    }
    _callQuality->recordAudioTransition(CallQualityAudioTransition::localAudioStarted);
    const auto guard = _lifetime.guard();
    // The lambda captures nothing and takes the service and the guard as parameters: a coroutine
    // copies its parameters into its own frame, whereas captures would vanish with the temporary
    // lambda at its first suspension.
    startDetached(
        [](SocketService *self, Lifetime::Guard guard) -> QCoro::Task<> {
            co_await self->produceAudio();
            // A press released before the producer existed stays off the air.
            if (guard && self->_wantsToBeHeard()) {
                self->_resumeLocalProducer(QStringLiteral("transmit_start_after_produce"));
                self->_watchThatWeAreActuallyHeard();
            }
        }(this, guard),
        QStringLiteral("SocketService.startRecord"));
}

void SocketService::stopRecord()
{
    // A whisper holds the microphone by itself, so releasing the ordinary transmit does not take
    // it off the air.
    if (_whispering)
        return;
    _callMicOn = false;
    // The producer is paused, not closed, and the capture stays open, so the next startRecord can
    // take the short way through a live producer.
    _pauseLocalProducer(QStringLiteral("transmit_stop"));
    _stopFlowSampler();
    _traceVoice(QStringLiteral("transmit.stop"));
    _callQuality->recordAudioTransition(CallQualityAudioTransition::localAudioStopped);
}

void SocketService::_pauseLocalProducer(const QString &reason, sfu::Producer *given)
{
    // _producerCallback names the producer it has just stored; other callers leave it out and mean
    // the current one.
    sfu::Producer *producer = given ? given : _producer.data();
    if (!producer || producer->closed())
        return;
    try {
        producer->pause();
        if (sfu::MediaStreamTrack *track = producer->track())
            track->setEnabled(true);
    } catch (...) { }
    // Outside the try block on purpose of order: the sender's encodings are switched off even if
    // pausing threw.
    _setLocalProducerRtpActive(producer, false, reason);
}

void SocketService::_resumeLocalProducer(const QString &reason, sfu::Producer *given)
{
    sfu::Producer *producer = given ? given : _producer.data();
    if (!producer || producer->closed())
        return;
    if (!whisperIsRouted(_whispering, _whisperingTo)) {
        // Every way back on the air passes here; the whisper's answer comes back once routed.
        _traceVoice(QStringLiteral("producer.resume_awaits_whisper_routing"), { { QStringLiteral("reason"), reason } });
        return;
    }
    try {
        // The track is enabled before the producer resumes, so that it does not come back on the
        // air sending silence.
        if (sfu::MediaStreamTrack *track = producer->track())
            track->setEnabled(true);
        producer->resume();
    } catch (...) { }
    _setLocalProducerRtpActive(producer, true, reason);
}

void SocketService::_setLocalProducerRtpActive(sfu::Producer *producer, bool active, const QString &reason)
{
    // A producer that has been replaced or closed must not have its sender changed any more.
    if (!producer || producer != _producer || producer->closed())
        return;
    const QList<QPair<QString, QVariant>> fields { { QStringLiteral("active"), active }, { QStringLiteral("reason"), reason },
        { QStringLiteral("producer_id"), producer->id() } };
    try {
        sfu::RtpSender *sender = producer->rtpSender();
        if (!sender)
            throw sfu::SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("no sender"));
        sfu::RtpSendParameters parameters = sender->getParameters();
        // Without encodings there is no active flag to switch, so the track itself is given or
        // withheld instead.
        if (parameters.encodings.isEmpty()) {
            _traceVoice(QStringLiteral("producer.rtp_active_no_encodings"), fields);
            _replaceLocalProducerTrack(producer, active, reason + QStringLiteral("_no_encodings"));
            return;
        }
        bool changed = false;
        for (auto &encoding : parameters.encodings) {
            if (encoding.active != active) {
                encoding.active = active;
                changed = true;
            }
        }
        // Parameters are sent back only if a flag really changed. A producer handed over with
        // active false and paused on arrival typically ends here, its encoding being off already.
        if (!changed) {
            _traceVoice(QStringLiteral("producer.rtp_active_kept"), fields);
            return;
        }
        const bool ok = sender->setParameters(parameters);
        auto withOk = fields;
        withOk.append({ QStringLiteral("ok"), ok });
        _traceVoice(QStringLiteral("producer.rtp_active_set"), withOk);
        // A refusal is turned into an exception so that it shares the fallback below with a
        // missing sender and with errors from the sender itself.
        if (!ok)
            throw sfu::SfuError(QStringLiteral("OperationError"), QStringLiteral("the sender refused the parameters"));
    } catch (const std::exception &) {
        _traceVoice(QStringLiteral("producer.rtp_active_failed"), fields);
        _replaceLocalProducerTrack(producer, active, reason + QStringLiteral("_set_parameters_failed"));
    }
}

QCoro::Task<> SocketService::ensureVoiceCaptureReady()
{
    const auto guard = _lifetime.guard();
    // A capture of an earlier route is renewed only while the user is off the air; someone
    // speaking when the route changes is not cut off by this preparation.
    const bool stale = _captureOutlivedItsRoute() && !_wantsToBeHeard();
    if (!stale && _hasLiveProducer() && _localVoiceIsLive())
        co_return;
    if (!_sendTransport)
        co_return;
    if (!_allowsCustomerFeature(CustomerFeature::webrtcPtt))
        co_return;
    // Closing it here also makes the last check of this method see no live producer, so a new one
    // is produced from the fresh capture.
    if (stale)
        _closeProducer();
    if (stale || !_localVoiceIsLive()) {
        const PermissionStatus permission = co_await PlatformPermissions::request(Permission::microphone);
        if (!guard || permission != PermissionStatus::granted)
            co_return;
        co_await _startLocalVoice();
        if (!guard)
            co_return;
    }
    // Checks the capture again because _startLocalVoice does not report failure. Without a live
    // track there is no point in starting a produce run.
    if (_localVoiceIsLive() && !_hasLiveProducer())
        co_await produceAudio();
}

// The name and room are taken by value since they are used after the suspensions, when a caller's
// references might no longer be valid.
QCoro::Task<bool> SocketService::shouldStartPttBackgroundService(QString name, QString room)
{
    const auto guard = _lifetime.guard();
    const PermissionStatus microphone = co_await PlatformPermissions::status(Permission::microphone);
    const PermissionStatus notification = co_await PlatformPermissions::status(Permission::notification);
    const std::optional<QString> admission = co_await _readValidRtcAdmissionToken();
    if (!guard)
        co_return false;
    BackgroundServicePolicyInput input;
    input.platform = _currentPolicyPlatform();
    input.workload = BackgroundWorkload::pttAudioSession;
    // With no stored preference the background service counts as switched on.
    input.enabled = _prefs.getBoolValue(BackgroundServiceKeys::enabled, true);
    // With the user's switch off the feature is not asked, so no notice is raised.
    if (input.enabled) {
        // The snapshot supplies the reason for a refusal, while _allowsCustomerFeature gives the
        // answer and takes the notice. The reason is left empty when the feature is allowed.
        const auto decision = CustomerFeaturePolicySnapshot::fromPrefs(_prefs, _clock.now()).decision(CustomerFeature::backgroundAudio);
        input.featureAllowed = _allowsCustomerFeature(CustomerFeature::backgroundAudio, kBackgroundAudioNotice);
        input.featureRefusal = input.featureAllowed ? QString() : decision.reason;
    }
    input.rtcAdmissionPresent = admission.has_value();
    // Names made only of whitespace count as missing, and both the name and the room are required.
    input.joinedApprovedChannel = !name.trimmed().isEmpty() && !room.trimmed().isEmpty();
    input.microphoneGranted = microphone == PermissionStatus::granted;
    input.notificationsGranted = notification == PermissionStatus::granted;
    co_return BackgroundServicePolicy().evaluate(input).startsPttService;
}

} // namespace zelmor
