// The send side of a transport: producers, the offer this client makes and the answer the
// server's parameters make.
#include "sfu/transport.h"

#include "sfu/transport_internal.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace zelmor::sfu {

using detail::StructurePtr;

// Checks the request, builds an Opus sending branch, links it to a new webrtcbin pad and starts a
// negotiation round. Nothing is returned: a refusal comes back through produceFailed, and a
// success through producerCreated once negotiateSend and requestProducerId have run.
void Transport::produce(const ProduceOptions &options)
{
    auto fail = [this](const QString &error) {
        // The queued call may run after the transport is destroyed, so it holds a QPointer and
        // drops the error in that case.
        QPointer<Transport> self(this);
        // Reported on the next turn, as the engine's answers are.
        detail::postToQt([self, error] {
            if (self)
                Q_EMIT self->produceFailed(error);
        });
    };
    if (_direction != Direction::Send)
        return fail(QStringLiteral("not a send transport"));
    if (_closed)
        return fail(QStringLiteral("transport closed"));
    if (!options.track || options.track->readyState() == MediaStreamTrack::ReadyState::Ended)
        return fail(QStringLiteral("no live track"));

    auto slot = std::make_unique<detail::SendSlot>();
    slot->localId = QString::number(_sendSlots.size());
    // The upper bound is exclusive, so the SSRC lies between 1 and 2147483646: never zero, and
    // exact when it is later written to JSON as a double.
    slot->ssrc = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
    slot->appData = options.appData;
    slot->producerTrack = options.track;
    // A positive maxBitrate in the first encoding wins over opusMaxAverageBitrate. With 64000 and
    // 24000 given, the encoder gets 64000; with 0 and 24000 it gets 24000. If neither is present,
    // the slot keeps its initial bitrate, and 32000 only stands in for a codec option that is not
    // an integer.
    if (!options.encodings.isEmpty() && options.encodings.first().maxBitrate > 0)
        slot->bitrate = options.encodings.first().maxBitrate;
    else if (options.codecOptions.contains(QLatin1String("opusMaxAverageBitrate")))
        slot->bitrate = options.codecOptions.value(QLatin1String("opusMaxAverageBitrate")).toInt(32000);
    slot->fec = options.codecOptions.value(QLatin1String("opusFec")).toBool(true);
    slot->dtx = options.codecOptions.value(QLatin1String("opusDtx")).toBool(false);
    // An encoding marked inactive still gets a slot and an SDP section, but updateGate below will
    // keep its valve dropping.
    if (!options.encodings.isEmpty())
        slot->active = options.encodings.first().active;

    const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
    // The SSRC goes on the payloader and in the caps, or the offer carries none.
    const QString description = QStringLiteral(
        "appsrc name=in is-live=true do-timestamp=true format=time caps=%1 max-bytes=19200 block=false leaky-type=downstream "
        "! audioconvert ! audioresample ! valve name=gate drop=false "
        "! opusenc name=enc bitrate=%2 frame-size=20 inband-fec=%3 dtx=%4 audio-type=voice "
        "! rtpopuspay pt=%5 ssrc=%6 ! capsfilter "
        "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=%5,ssrc=(uint)%6\"")
                                    .arg(QLatin1String(detail::kRawAudioCaps))
                                    .arg(slot->bitrate)
                                    .arg(slot->fec ? QLatin1String("true") : QLatin1String("false"))
                                    .arg(slot->dtx ? QLatin1String("true") : QLatin1String("false"))
                                    .arg(pt)
                                    .arg(slot->ssrc);
    // The valve sits before the encoder, so a closed gate leaves opusenc with nothing to encode.
    // When the queue is full, appsrc discards its oldest audio instead of blocking whoever feeds
    // it. The payload type and SSRC each fill two places, which keeps the payloader and the caps
    // in agreement.
    GError *error = nullptr;
    // TRUE makes the bin expose its unlinked pad, the capsfilter's output, as the ghost pad "src"
    // that is fetched below.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        const QString text = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return fail(text);
    }
    slot->appsrc = gst_bin_get_by_name(GST_BIN(bin), "in");
    slot->valve = gst_bin_get_by_name(GST_BIN(bin), "gate");
    slot->encoder = gst_bin_get_by_name(GST_BIN(bin), "enc");
    gst_object_unref(slot->appsrc); // the bin keeps them
    gst_object_unref(slot->valve);
    gst_object_unref(slot->encoder);
    gst_bin_add(GST_BIN(_shared->pipeline), bin);
    // Requesting this pad makes webrtcbin create a transceiver. The slot is appended to _sendSlots
    // in the same call, so slot order equals transceiver order, which negotiateSend relies on when
    // it assigns mids.
    GstPad *sinkPad = gst_element_request_pad_simple(_shared->webrtc, "sink_%u");
    GstPad *srcPad = gst_element_get_static_pad(bin, "src");
    gst_pad_link(srcPad, sinkPad);
    gst_object_unref(srcPad);
    g_object_get(sinkPad, "transceiver", &slot->transceiver, nullptr);
    gst_object_unref(sinkPad);
    // Send-only keeps the offer from also asking to receive audio on this section.
    if (slot->transceiver)
        g_object_set(slot->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    // A newly added bin does not follow a pipeline that is already running until its state is
    // synced.
    gst_element_sync_state_with_parent(bin);

    detail::SendSlot *raw = slot.get();
    _sendSlots.push_back(std::move(slot));
    // The gate is settled while the slot has no track yet, so updateGate notifies nobody.
    // attachTrack then reports an open gate to the track exactly once.
    updateGate(raw);
    attachTrack(raw, options.track);
    negotiate();
}

// Runs one offer and answer round: create the offer, set it locally, wait for withConnect, build
// the answer from the slots, set it remotely, then ask for producer ids. Each step runs in the
// callback of the one before. Each failure branch calls failAll and then roundDone, and the
// success path ends in roundDone too.
void Transport::negotiateSend()
{
    QList<detail::SendSlot *> fresh;
    QList<detail::SendSlot *> closing;
    for (const auto &slot : _sendSlots) {
        // A slot closed before it was ever negotiated enters neither list, since the server has no
        // producer to learn about or give up.
        if (!slot->negotiated && !slot->closed)
            fresh.append(slot.get());
        else if (slot->negotiated && slot->closed && !slot->closeNegotiated)
            closing.append(slot.get());
    }
    if (fresh.isEmpty() && closing.isEmpty())
        return roundDone();

    detail::promiseCall(_shared->webrtc, "create-offer", nullptr, this, [this, fresh, closing](StructurePtr reply) {
        detail::DescriptionPtr offer = detail::descriptionFromReply(reply, "offer");
        if (!offer) {
            failAll(QStringLiteral("no offer: ") + detail::replyError(reply));
            return roundDone();
        }
        const QString offerText = detail::descriptionText(offer);
        // The callback captures the offer without using it, which holds the description for as
        // long as the call is pending.
        detail::promiseCall(
            _shared->webrtc, "set-local-description", offer.get(), this, [this, fresh, closing, offer, offerText](StructurePtr set) {
                if (const QString e = detail::replyError(set); !e.isEmpty()) {
                    failAll(QStringLiteral("local offer refused: ") + e);
                    return roundDone();
                }
                // Each transceiver has the m-line of its creation order (webrtcbin 1.22 leaves the
                // transceiver's own mid unset until later).
                const sdp::LocalDescription local = sdp::parseLocal(offerText);
                // Matching is by index, so closed slots must keep their place in _sendSlots.
                // Removing one would hand every later slot its neighbour's mid.
                for (size_t i = 0; i < _sendSlots.size() && i < size_t(local.mids.size()); ++i)
                    _sendSlots[i]->mid = local.mids[int(i)];
                const QHash<quint32, QString> cnames = local.cnames;
                withConnect(offerText, [this, fresh, closing, cnames] {
                    QList<sdp::RemoteMedia> media;
                    const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
                    // The answer describes every slot that has a mid, not just the changed ones,
                    // because an SDP answer must cover each section of the offer. With the first
                    // of two slots closed, its section is Inactive and the second is RecvOnly, the
                    // server's view of this client sending.
                    for (const auto &slot : _sendSlots) {
                        if (slot->mid.isEmpty())
                            continue;
                        sdp::RemoteMedia m;
                        m.mid = slot->mid;
                        m.direction = slot->closed ? sdp::RemoteMedia::Direction::Inactive : sdp::RemoteMedia::Direction::RecvOnly;
                        m.payloadType = pt;
                        m.encodingName = QStringLiteral("opus");
                        m.fmtp = QStringLiteral("minptime=10;useinbandfec=1");
                        media.append(m);
                    }
                    QString answerText;
                    try {
                        // The version goes up before each build, so no two answers share one.
                        answerText = sdp::buildRemote(_options, media, ++_sdpVersion, false);
                    } catch (const SfuError &e) {
                        failAll(QString::fromUtf8(e.what()));
                        return roundDone();
                    }
                    detail::DescriptionPtr answer = detail::descriptionFromText(GST_WEBRTC_SDP_TYPE_ANSWER, answerText);
                    if (!answer) {
                        failAll(QStringLiteral("remote answer does not parse"));
                        return roundDone();
                    }
                    detail::promiseCall(_shared->webrtc, "set-remote-description", answer.get(), this,
                        [this, fresh, closing, answer, cnames](StructurePtr set) {
                            if (const QString e = detail::replyError(set); !e.isEmpty()) {
                                failAll(QStringLiteral("remote answer refused: ") + e);
                                return roundDone();
                            }
                            for (detail::SendSlot *slot : closing)
                                slot->closeNegotiated = true;
                            // Slots count as negotiated only once the engine has accepted the
                            // answer. By then the mid is known, and the CNAME is looked up by the
                            // SSRC chosen in produce.
                            for (detail::SendSlot *slot : fresh) {
                                slot->negotiated = true;
                                requestProducerId(slot, cnames.value(slot->ssrc));
                            }
                            roundDone();
                        });
                });
            });
    });
}

// Describes the slot's stream as RTP parameters and emits produceRequested with a Reply. When the
// reply brings an id, the Producer is created and announced.
void Transport::requestProducerId(detail::SendSlot *slot, const QString &cname)
{
    const int pt = _audioCodec.value(QLatin1String("preferredPayloadType")).toInt();
    QJsonObject parameters { { QStringLiteral("minptime"), 10 }, { QStringLiteral("useinbandfec"), slot->fec ? 1 : 0 } };
    if (slot->dtx)
        parameters.insert(QStringLiteral("usedtx"), 1);
    const QJsonObject rtp {
        { QStringLiteral("mid"), slot->mid },
        { QStringLiteral("codecs"),
            QJsonArray { QJsonObject {
                { QStringLiteral("mimeType"), QStringLiteral("audio/opus") },
                { QStringLiteral("payloadType"), pt },
                { QStringLiteral("clockRate"), 48000 },
                { QStringLiteral("channels"), 2 },
                { QStringLiteral("parameters"), parameters },
                { QStringLiteral("rtcpFeedback"), QJsonArray {} },
            } } },
        { QStringLiteral("headerExtensions"), QJsonArray {} },
        { QStringLiteral("encodings"), QJsonArray { QJsonObject { { QStringLiteral("ssrc"), double(slot->ssrc) } } } },
        { QStringLiteral("rtcp"),
            QJsonObject { { QStringLiteral("cname"), cname.isEmpty() ? _options.id : cname }, { QStringLiteral("reducedSize"), true } } },
    };
    QPointer<Transport> self(this);
    Q_EMIT produceRequested(
        QStringLiteral("audio"), rtp, slot->appData, Reply([self, slot, rtp](bool ok, const QJsonObject &data, const QString &error) {
            // The transport is checked first because the slot belongs to it. A reply that arrives
            // after either was closed creates no Producer.
            if (!self || self->_closed || slot->closed)
                return;
            const QString id = data.value(QLatin1String("id")).toString();
            // A positive reply without an id counts as a failure. The slot is closed before the
            // signal goes out, so handlers find its track already detached.
            if (!ok || id.isEmpty()) {
                self->closeProducer(slot);
                Q_EMIT self->produceFailed(ok ? QStringLiteral("no producer id") : error);
                return;
            }
            auto *producer = new Producer(self, slot, id, rtp, slot->appData);
            slot->producer = producer;
            Q_EMIT self->producerCreated(producer);
        }));
}

void Transport::updateGate(detail::SendSlot *slot)
{
    // All three conditions must hold: an active slot that is paused still drops, and closing
    // overrides both flags.
    const bool send = !slot->closed && slot->active && !slot->paused;
    if (slot->valve)
        g_object_set(slot->valve, "drop", gboolean(!send), nullptr);
    // The track hears only about changes, so its open and close notices stay paired however often
    // this is called.
    if (send != slot->gateOpen) {
        slot->gateOpen = send;
        if (slot->track)
            slot->track->senderGateChanged(send);
    }
}

void Transport::attachTrack(detail::SendSlot *slot, MediaStreamTrack *track)
{
    // The old track loses the sink first and, if the gate was open, gets the matching close
    // notice. Passing null detaches without a replacement.
    if (slot->track) {
        slot->track->feed()->removeSink(slot->appsrc);
        if (slot->gateOpen)
            slot->track->senderGateChanged(false);
    }
    slot->track = track;
    if (track) {
        track->feed()->addSink(slot->appsrc);
        if (slot->gateOpen)
            track->senderGateChanged(true);
    }
}

void Transport::closeProducer(detail::SendSlot *slot)
{
    if (slot->closed)
        return;
    // The flag comes first because updateGate reads it. That call shuts the gate and notifies the
    // track, so attachTrack then only removes the sink and sends no second notice.
    slot->closed = true;
    updateGate(slot);
    attachTrack(slot, nullptr);
    if (_closed)
        return;
    // The section goes inactive in the next offer; a later producer gets a section of its own.
    if (slot->transceiver)
        g_object_set(slot->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
    // A slot that was never negotiated needs no round of its own; negotiateSend would find nothing
    // to do for it.
    if (slot->negotiated)
        negotiate();
}

} // namespace zelmor::sfu
