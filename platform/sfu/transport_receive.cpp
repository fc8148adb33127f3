// The receive side of a transport: consumers, the offer the server's parameters make, and the
// received streams' decoders.
#include "sfu/transport.h"

#include "sfu/transport_internal.h"

#include <gst/app/gstappsink.h>

#include <vector>

namespace zelmor::sfu {

using detail::StructurePtr;

namespace {

// State of one received stream's decoder branch, owned by its appsink once the callbacks are set.
// The shared state is held weakly: it owns the runner and so the pipeline, and a strong pointer
// from inside the pipeline would keep both alive in a circle.
struct ReceiveBranch
{
    std::weak_ptr<Transport::Shared> shared;
    std::shared_ptr<detail::AudioFeed> feed;
    QPointer<Transport> owner;
    QString mid;
    quint32 ssrc = 0;
    bool told = false;

    // The stream's consumer may be registered after its first packets (the SFU sends as soon
    // as it made the consumer): looked up again until found.
    std::shared_ptr<detail::AudioFeed> resolve()
    {
        // A feed once found is kept, so later samples skip the lock. Without an SSRC there is
        // nothing to look up, and a feed found by mid, or none, stands.
        if (feed || !ssrc)
            return feed;
        if (auto s = shared.lock()) {
            std::lock_guard lock(s->mutex);
            auto it = s->feedsBySsrc.find(ssrc);
            if (it != s->feedsBySsrc.end())
                feed = it->second;
        }
        return feed;
    }
};

// Gives 0 when the pad has no caps yet or they carry no SSRC; the callers take 0 as unknown.
quint32 ssrcOf(GstPad *pad)
{
    guint ssrc = 0;
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
        if (!gst_caps_is_empty(caps))
            gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
        gst_caps_unref(caps);
    }
    return ssrc;
}

// On a streaming thread: a new received stream gets its decoder, linked at once (an
// unlinked pad would stop the whole receive pipeline). The stream is matched to its consumer
// by SSRC: packets that arrive before the remote description names their SSRC come out on
// a pad of whichever section the engine guessed.
void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto &shared = *static_cast<std::shared_ptr<Transport::Shared> *>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar *mid = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &mid, nullptr);
        gst_object_unref(transceiver);
    }
    const QString midText = QString::fromUtf8(mid);
    g_free(mid);
    const quint32 ssrc = ssrcOf(pad);
    auto *branch = new ReceiveBranch { shared, {}, shared->owner, midText, ssrc };
    // The mid counts only when the pad has no SSRC. With an SSRC that is not registered yet, the
    // branch stays without a feed and looks again at each sample, rather than trusting a guessed
    // section. resolve() has released the mutex by the time it is locked here, which matters
    // because it is not recursive.
    if (!branch->resolve() && !branch->ssrc) {
        std::lock_guard lock(shared->mutex);
        auto it = shared->feedsByMid.find(midText);
        if (it != shared->feedsByMid.end())
            branch->feed = it->second;
    }
    GError *error = nullptr;
    // An SSRC alone is enough to build the decoder, since the consumer may still appear; until
    // then decoded samples are pulled and dropped. With neither feed nor SSRC the stream runs into
    // a fakesink, which keeps the pad linked.
    const bool decode = branch->feed || branch->ssrc;
    const QString description = decode ? QStringLiteral("queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! %1 ! "
                                                        "appsink name=out sync=false max-buffers=50 drop=true")
                                             .arg(QLatin1String(detail::kRawAudioCaps))
                                       : QStringLiteral("fakesink sync=false");
    // TRUE exposes the unlinked input of the first element as the bin's own "sink" pad, which is
    // fetched below for linking.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        delete branch;
        return;
    }
    if (decode) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer d) {
            auto *branch = static_cast<ReceiveBranch *>(d);
            if (GstSample *sample = gst_app_sink_pull_sample(appsink)) {
                if (const auto feed = branch->resolve()) {
                    feed->push(gst_sample_get_buffer(sample));
                    if (!branch->told) {
                        branch->told = true;
                        // The Qt thread may run this after the branch or the transport is gone, so
                        // it carries copies instead of the branch pointer and tests the owner
                        // there.
                        detail::postToQt([owner = branch->owner, mid = branch->mid, ssrc = branch->ssrc] {
                            if (owner)
                                EngineCallbacks::audioArrived(owner, mid, ssrc);
                        });
                    }
                }
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        // From here the appsink owns the branch and deletes it along with the callbacks. The code
        // below therefore reads the local `ssrc` and never the branch, which in the other case is
        // already deleted.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, branch, [](gpointer d) { delete static_cast<ReceiveBranch *>(d); });
        gst_object_unref(sink);
    } else {
        delete branch;
    }
    // Held to the end of the function, so that adding, starting, linking and recording the bin
    // form one step as seen by close() and dropReceivedStream().
    const std::lock_guard life(shared->lifeMutex);
    if (shared->closing) {
        // The parsed bin has only a floating reference; sinking it first makes the unref the last
        // one, which frees the bin and the branch in its appsink.
        gst_object_unref(gst_object_ref_sink(bin));
        return;
    }
    gst_bin_add(GST_BIN(shared->pipeline), bin);
    // The bin is brought to the pipeline's state before the pad is linked, as an element that is
    // not yet running would refuse the first buffers.
    gst_element_sync_state_with_parent(bin);
    GstPad *sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    if (ssrc) {
        // The map keeps a reference of its own beside the pipeline's. dropReceivedStream() or the
        // destructor of the shared state gives it back; a second pad with the same SSRC replaces
        // the entry and releases the earlier reference.
        GstElement *&kept = shared->branchesBySsrc[ssrc];
        if (kept)
            gst_object_unref(kept);
        kept = GST_ELEMENT(gst_object_ref(bin));
    }
}

// Compares the kind of element, not its instance name, which can carry a number or be chosen
// freely.
bool isMadeBy(GstElement *element, const char *factoryName)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

bool sinkLinked(GstElement *element)
{
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    const bool linked = sink && gst_pad_is_linked(sink);
    if (sink)
        gst_object_unref(sink);
    return linked;
}

// The FEC decoders of received streams (new references).
std::vector<GstElement *> linkedFecDecoders(GstElement *rtpbin)
{
    std::vector<GstElement *> found;
    GstIterator *it = gst_bin_iterate_elements(GST_BIN(rtpbin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        if (isMadeBy(element, "rtpulpfecdec") && sinkLinked(element))
            found.push_back(GST_ELEMENT(gst_object_ref(element)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Unlinks a running element, stops it (joining its thread) and lets its bin free it.
void removeFromBin(GstElement *bin, GstElement *element)
{
    // The caller must hold its own reference, as removal drops the bin's. The order matters:
    // unlinking ends the input, the locked state keeps the parent from starting the element again,
    // and it must reach NULL before it may be freed.
    GstPad *sinkPad = gst_element_get_static_pad(element, "sink");
    if (GstPad *peer = sinkPad ? gst_pad_get_peer(sinkPad) : nullptr) {
        gst_pad_unlink(peer, sinkPad);
        gst_object_unref(peer);
    }
    if (sinkPad)
        gst_object_unref(sinkPad);
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bin), element);
}

// The engine's RTP session bin, which holds a jitter buffer per received SSRC.
GstElement *rtpBinOf(GstElement *webrtc)
{
    // Looks only at direct children and returns a new reference, or null when there is none; the
    // caller releases it.
    GstElement *found = nullptr;
    GstIterator *it = gst_bin_iterate_elements(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        if (isMadeBy(element, "rtpbin"))
            found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// On the RTP session's thread, at each sender report of a received stream: the jitter buffer
// follows the largest jitter measured on the transport.
void onSsrcActive(GstElement *rtpbin, guint session, guint ssrc, gpointer data)
{
    auto &shared = *static_cast<std::shared_ptr<Transport::Shared> *>(data);
    GObject *rtpSession = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", session, &rtpSession);
    if (!rtpSession)
        return;
    GObject *source = nullptr;
    g_signal_emit_by_name(rtpSession, "get-source-by-ssrc", ssrc, &source);
    g_object_unref(rtpSession);
    if (!source)
        return;
    GstStructure *stats = nullptr;
    g_object_get(source, "stats", &stats, nullptr);
    g_object_unref(source);
    if (!stats)
        return;
    // Starts as TRUE so that statistics lacking the field count as one of our own sources and are
    // ignored.
    gboolean internal = TRUE;
    guint jitter = 0;
    gint clockRate = 0;
    gst_structure_get_boolean(stats, "internal", &internal);
    gst_structure_get_uint(stats, "jitter", &jitter);
    gst_structure_get_int(stats, "clock-rate", &clockRate);
    gst_structure_free(stats);
    if (internal || clockRate <= 0)
        return;
    guint wanted = 0;
    {
        std::lock_guard lock(shared->mutex);
        // closeConsumer() removes the feed before dropReceivedStream() removes the jitter, so a
        // late report cannot bring back the entry of a closed consumer.
        if (!shared->feedsBySsrc.contains(ssrc))
            return;
        // RTP jitter is counted in clock ticks: 960 ticks at 48000 Hz are 960 * 1000 / 48000 = 20
        // ms. If another stream last reported 5 ms, the largest is 20 and decides the wait for
        // both.
        shared->jitterBySsrc[ssrc] = jitter * 1000.0 / clockRate;
        double largest = 0;
        for (const auto &[s, ms] : shared->jitterBySsrc)
            largest = std::max(largest, ms);
        wanted = detail::jitterBufferMsFor(largest);
        // The property is written only when the wait changes, and after the mutex is released, so
        // the engine's own locks are not taken under it.
        if (wanted == shared->jitterBufferMs)
            return;
        shared->jitterBufferMs = wanted;
    }
    // The session bin hands it on to every stream's jitter buffer.
    g_object_set(rtpbin, "latency", wanted, nullptr);
}

} // namespace

// Called from the constructor of a receive transport.
void Transport::watchReceivedStreams()
{
    detail::connectSignal(_shared->webrtc, "pad-added", G_CALLBACK(onPadAdded), _shared);
    if (GstElement *rtpbin = rtpBinOf(_shared->webrtc)) {
        detail::connectSignal(rtpbin, "on-ssrc-active", G_CALLBACK(onSsrcActive), _shared);
        gst_object_unref(rtpbin);
    }
}

void Transport::consume(const ConsumeOptions &options)
{
    QPointer<Transport> self(this);
    // Failures are posted, so `consumeFailed` is not emitted from inside consume(), and nothing is
    // emitted if the transport is gone by then.
    auto fail = [self, id = options.id](const QString &error) {
        detail::postToQt([self, id, error] {
            if (self)
                Q_EMIT self->consumeFailed(id, error);
        });
    };
    if (_direction != Direction::Recv)
        return fail(QStringLiteral("not a receive transport"));
    if (_closed)
        return fail(QStringLiteral("transport closed"));
    if (options.kind != QLatin1String("audio"))
        return fail(QStringLiteral("only audio can be received"));
    auto slot = std::make_unique<detail::RecvSlot>();
    try {
        slot->media = sdp::consumerMedia(options.rtpParameters, options.id, options.producerId);
    } catch (const SfuError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // A failed slot gives its mid free again, but a closed one still blocks it, because its
    // inactive section stays in every later offer.
    for (const auto &other : _recvSlots)
        if (other->mid == slot->media.mid && !other->failed)
            return fail(QStringLiteral("mid already in use"));
    slot->mid = slot->media.mid;
    slot->ssrc = slot->media.ssrc;
    // The slot lives on the heap, so this pointer stays valid when the vector grows; the consumer
    // and the negotiation callbacks rely on that.
    detail::RecvSlot *raw = slot.get();
    _recvSlots.push_back(std::move(slot));
    auto *consumer = new Consumer(this, raw, options);
    raw->consumer = consumer;
    {
        // Both maps are filled before negotiation starts, so that the streaming thread can find
        // the feed as soon as a pad appears.
        std::lock_guard lock(_shared->mutex);
        _shared->feedsByMid[raw->mid] = consumer->_track->feed();
        _shared->feedsBySsrc[raw->ssrc] = consumer->_track->feed();
    }
    negotiate();
}

// Runs one round: offer set, answer created, DTLS parameters handed over, answer set, consumers
// delivered. Each way out calls roundDone(), without which the requests waiting for this round
// would not get theirs.
void Transport::negotiateRecv()
{
    QList<detail::RecvSlot *> fresh;
    QList<detail::RecvSlot *> closing;
    QList<sdp::RemoteMedia> media;
    for (const auto &slot : _recvSlots) {
        if (slot->failed)
            continue;
        // Works on a copy, so turning a closed section inactive leaves the slot's own media as it
        // was.
        sdp::RemoteMedia m = slot->media;
        if (slot->closed) {
            // The section stays, inactive: its mid is never handed out again.
            m.direction = sdp::RemoteMedia::Direction::Inactive;
            if (!slot->closeNegotiated)
                closing.append(slot.get());
        } else if (!slot->negotiated) {
            fresh.append(slot.get());
        }
        // The offer describes the whole session, not just the changes. With A negotiated, B new
        // and C closed, it lists all three, while only B is in `fresh` and only C in `closing`.
        media.append(m);
    }
    if (fresh.isEmpty() && closing.isEmpty())
        return roundDone();
    QString offerText;
    try {
        offerText = sdp::buildRemote(_options, media, ++_sdpVersion, true);
    } catch (const SfuError &e) {
        failAll(QString::fromUtf8(e.what()));
        return roundDone();
    }
    detail::DescriptionPtr offer = detail::descriptionFromText(GST_WEBRTC_SDP_TYPE_OFFER, offerText);
    if (!offer) {
        failAll(QStringLiteral("remote offer does not parse"));
        return roundDone();
    }
    // The callback captures `offer` without using it, to keep the description alive until the
    // engine has replied; the inner call does the same with `answer`.
    detail::promiseCall(_shared->webrtc, "set-remote-description", offer.get(), this, [this, fresh, closing, offer](StructurePtr set) {
        if (const QString e = detail::replyError(set); !e.isEmpty()) {
            failAll(QStringLiteral("remote offer refused: ") + e);
            return roundDone();
        }
        detail::promiseCall(_shared->webrtc, "create-answer", nullptr, this, [this, fresh, closing](StructurePtr reply) {
            detail::DescriptionPtr answer = detail::descriptionFromReply(reply, "answer");
            if (!answer) {
                failAll(QStringLiteral("no answer: ") + detail::replyError(reply));
                return roundDone();
            }
            // The answer is not applied locally until the connect step lets the round go on, since
            // the server needs our DTLS parameters first.
            withConnect(detail::descriptionText(answer), [this, fresh, closing, answer] {
                detail::promiseCall(
                    _shared->webrtc, "set-local-description", answer.get(), this, [this, fresh, closing, answer](StructurePtr set) {
                        if (const QString e = detail::replyError(set); !e.isEmpty()) {
                            failAll(QStringLiteral("local answer refused: ") + e);
                            return roundDone();
                        }
                        for (detail::RecvSlot *slot : closing) {
                            slot->closeNegotiated = true;
                            // The branch is dropped only now that the engine has accepted the
                            // section as inactive; marking the slot keeps the next round from
                            // collecting it again.
                            dropReceivedStream(slot->ssrc);
                        }
                        for (detail::RecvSlot *slot : fresh) {
                            slot->negotiated = true;
                            // A consumer can be closed while its round is running. It is then
                            // marked negotiated but not delivered, and the next round finds the
                            // slot closed and turns its section inactive.
                            if (slot->consumer && !slot->consumer->closed())
                                Q_EMIT consumerCreated(slot->consumer);
                        }
                        roundDone();
                    });
            });
        });
    });
}

void Transport::closeConsumer(detail::RecvSlot *slot)
{
    if (slot->closed)
        return;
    // Setting the flag first makes a second call harmless. With the feeds gone no branch can newly
    // resolve to this consumer, though one that already holds its feed keeps it until
    // dropReceivedStream().
    slot->closed = true;
    {
        std::lock_guard lock(_shared->mutex);
        _shared->feedsByMid.erase(slot->mid);
        _shared->feedsBySsrc.erase(slot->ssrc);
    }
    // A closed transport has no more rounds, and a failed slot is left out of the offers, so
    // neither has a section to turn inactive.
    if (!_closed && !slot->failed)
        negotiate();
}

// A closed consumer's stream: its jitter buffer in the engine and its decoder branch are
// unlinked and freed now, not with the transport (each held three threads).
void Transport::dropReceivedStream(quint32 ssrc)
{
    // The lock only guards the branch list and the closing flag: a new stream's pad-added takes
    // it on the engine's streaming thread, which the engine's locks below may be waiting on.
    GstElement *bin = nullptr;
    {
        const std::lock_guard life(_shared->lifeMutex);
        if (_shared->closing || !ssrc)
            return;
        if (const auto it = _shared->branchesBySsrc.find(ssrc); it != _shared->branchesBySsrc.end()) {
            // The map's reference moves to `bin` and is released at the end. No entry means no
            // decoder was made for this SSRC, but the engine's side is still cleared.
            bin = it->second;
            _shared->branchesBySsrc.erase(it);
        }
    }
    if (GstElement *rtpbin = rtpBinOf(_shared->webrtc)) {
        // The session bin frees the stream's jitter buffer but leaves its FEC decoder behind:
        // the one no longer linked once the stream is gone is removed here.
        const std::vector<GstElement *> decoders = linkedFecDecoders(rtpbin);
        // The decoders are listed before the stream is cleared, as the change from linked to
        // unlinked is what identifies the right one. With two streams, the other's decoder is
        // still linked afterwards and only loses the reference taken by the list.
        g_signal_emit_by_name(rtpbin, "clear-ssrc", guint(0), guint(ssrc));
        for (GstElement *decoder : decoders) {
            if (!sinkLinked(decoder))
                removeFromBin(rtpbin, decoder);
            gst_object_unref(decoder);
        }
        gst_object_unref(rtpbin);
    }
    {
        // Otherwise the last value of a stream that is gone would keep counting as the largest. If
        // it was 80 ms and the remaining stream has 5, the next report of that stream lowers the
        // wait.
        std::lock_guard lock(_shared->mutex);
        _shared->jitterBySsrc.erase(ssrc);
    }
    if (!bin)
        return;
    removeFromBin(_shared->pipeline, bin);
    gst_object_unref(bin);
}

} // namespace zelmor::sfu
