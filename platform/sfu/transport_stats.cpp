// Statistics of a transport: the engine's RTP entries under their WebRTC names, and the
// transport and candidate entries read from the ICE agent.
#include "sfu/transport.h"

#include "sfu/transport_internal.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <nice/agent.h>

namespace zelmor::sfu {

using detail::StructurePtr;

namespace {

// Returns the short registered name of an enum value, such as "connected", or an empty string for
// a value the type does not know. The text is copied before the class reference that keeps it
// valid is released.
QString enumNick(GType type, int value)
{
    GEnumClass *k = G_ENUM_CLASS(g_type_class_ref(type));
    GEnumValue *v = g_enum_get_value(k, value);
    QString nick = v ? QString::fromUtf8(v->value_nick) : QString();
    g_type_class_unref(k);
    return nick;
}

// An empty result tells convertStats to leave the entry out.
QString statsTypeName(GstWebRTCStatsType type)
{
    switch (type) {
    case GST_WEBRTC_STATS_CODEC:
        return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
        return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
        return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
        return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
        return QStringLiteral("peer-connection");
    default:
        // The engine's transport and candidate entries lack counters and swap local and
        // remote; the transport reports its own instead.
        return {};
    }
}

// Turns a hyphenated field name into the WebRTC form: "packets-sent" becomes "packetsSent". Each
// hyphen is dropped and capitalises the character after it.
QString camelCase(const char *kebab)
{
    QString out;
    bool upper = false;
    for (const char *c = kebab; *c; ++c) {
        if (*c == '-') {
            upper = true;
        } else {
            out += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
            upper = false;
        }
    }
    return out;
}

// Walks the fields of the engine's reply, each expected to hold one statistics structure, and
// appends an entry for each type that statsTypeName knows. A null reply gives an empty report.
StatsReport convertStats(const GstStructure *reply)
{
    StatsReport report;
    if (!reply)
        return report;
    gst_structure_foreach(
        reply,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            // TRUE means continue, so this and the returns below skip one entry without ending the
            // walk.
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *s = gst_value_get_structure(value);
            GstWebRTCStatsType type;
            if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                return TRUE;
            StatsEntry entry;
            entry.type = statsTypeName(type);
            if (entry.type.isEmpty())
                return TRUE;
            entry.id = QString::fromUtf8(gst_structure_get_string(s, "id"));
            for (int i = 0; i < gst_structure_n_fields(s); ++i) {
                const char *name = gst_structure_nth_field_name(s, i);
                const GValue *v = gst_structure_get_value(s, name);
                const QString key = camelCase(name);
                // The engine's type is an enum value; its text form is inserted after the loop
                // instead.
                if (key == QLatin1String("type"))
                    continue;
                switch (G_VALUE_TYPE(v)) {
                case G_TYPE_UINT:
                    entry.values.insert(key, double(g_value_get_uint(v)));
                    break;
                case G_TYPE_INT:
                    entry.values.insert(key, g_value_get_int(v));
                    break;
                case G_TYPE_UINT64:
                    // JSON numbers are doubles, so 64-bit counters are exact only up to 2^53.
                    entry.values.insert(key, double(g_value_get_uint64(v)));
                    break;
                case G_TYPE_INT64:
                    entry.values.insert(key, double(g_value_get_int64(v)));
                    break;
                case G_TYPE_DOUBLE:
                    entry.values.insert(key, g_value_get_double(v));
                    break;
                case G_TYPE_BOOLEAN:
                    entry.values.insert(key, bool(g_value_get_boolean(v)));
                    break;
                case G_TYPE_STRING:
                    entry.values.insert(key, QString::fromUtf8(g_value_get_string(v)));
                    break;
                default:
                    // Values of other types, such as nested structures and enums, are left out of
                    // the entry.
                    break;
                }
            }
            // Matches all four RTP types, "remote-inbound-rtp" included, but not "codec" or
            // "peer-connection".
            if (entry.type.endsWith(QLatin1String("-rtp")))
                entry.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
            entry.values.insert(QStringLiteral("type"), entry.type);
            static_cast<StatsReport *>(data)->append(entry);
            return TRUE;
        },
        &report);
    return report;
}

} // namespace

void Transport::collectStats(std::function<void(StatsReport)> done)
{
    // A closed transport has no engine left to ask.
    if (!_shared->webrtc)
        return done({});
    // The engine answers later through a promise; its entries come first in the report and the
    // transport's own are added behind them.
    detail::promiseCall(_shared->webrtc, "get-stats", nullptr, this, [this, done = std::move(done)](StructurePtr reply) {
        StatsReport report = convertStats(reply.get());
        // Checked again because the transport may have closed while the engine was answering, and
        // extraTransportStats reads from the element directly.
        if (_shared->webrtc)
            report += extraTransportStats();
        done(std::move(report));
    });
}

// Builds a transport entry and, once ICE has selected a pair, entries for the pair and its two
// candidates. They refer to each other by ids derived from the transport's id, so the ids stay the
// same from one read to the next.
StatsReport Transport::extraTransportStats() const
{
    StatsReport report;
    GstWebRTCPeerConnectionState pc;
    GstWebRTCICEConnectionState iceState;
    g_object_get(_shared->webrtc, "connection-state", &pc, "ice-connection-state", &iceState, nullptr);
    QString dtlsState = QStringLiteral("new");
    // Without a DTLS transport the state remains "new". The object comes with a reference that is
    // dropped after the read.
    if (GstWebRTCDTLSTransport *dtls = detail::dtlsTransportOf(_shared->webrtc)) {
        GstWebRTCDTLSTransportState state;
        g_object_get(dtls, "state", &state, nullptr);
        dtlsState = enumNick(GST_TYPE_WEBRTC_DTLS_TRANSPORT_STATE, state);
        gst_object_unref(dtls);
    }

    QJsonObject transport {
        { QStringLiteral("dtlsState"), dtlsState },
        { QStringLiteral("iceState"), enumNick(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE, iceState) },
    };

    // The selected pair straight from the ICE agent (one bundled stream, component 1).
    GObject *ice = nullptr;
    g_object_get(_shared->webrtc, "ice-agent", &ice, nullptr);
    NiceAgent *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    NiceCandidate *local = nullptr;
    NiceCandidate *remote = nullptr;
    auto candidateEntry = [](const NiceCandidate *c, const QString &id, const char *type) {
        gchar address[NICE_ADDRESS_STRING_LEN];
        nice_address_to_string(&c->addr, address);
        // The table follows the order of libnice's candidate types, with host as 0 and relay as 3.
        // The clamp below keeps a larger value from indexing past the end, so it would read as
        // "relay".
        static const char *types[] = { "host", "srflx", "prflx", "relay" };
        return StatsEntry { id, QString::fromLatin1(type),
            QJsonObject {
                { QStringLiteral("type"), QString::fromLatin1(type) },
                { QStringLiteral("id"), id },
                { QStringLiteral("address"), QString::fromLatin1(address) },
                { QStringLiteral("port"), int(nice_address_get_port(&c->addr)) },
                { QStringLiteral("protocol"),
                    c->transport == NICE_CANDIDATE_TRANSPORT_UDP ? QStringLiteral("udp") : QStringLiteral("tcp") },
                { QStringLiteral("candidateType"), QString::fromLatin1(types[std::min<int>(c->type, 3)]) },
            } };
    };
    // Before a pair is selected this fails, and the report holds the transport entry alone,
    // without selectedCandidatePairId.
    if (agent && nice_agent_get_selected_pair(agent, 1, 1, &local, &remote) && local && remote) {
        const QString pairId = QStringLiteral("candidate-pair-") + _options.id;
        const QString localId = QStringLiteral("local-candidate-") + _options.id;
        const QString remoteId = QStringLiteral("remote-candidate-") + _options.id;
        transport.insert(QStringLiteral("selectedCandidatePairId"), pairId);
        report.append({ pairId, QStringLiteral("candidate-pair"),
            QJsonObject {
                { QStringLiteral("type"), QStringLiteral("candidate-pair") },
                { QStringLiteral("id"), pairId },
                { QStringLiteral("transportId"), _options.id },
                { QStringLiteral("localCandidateId"), localId },
                { QStringLiteral("remoteCandidateId"), remoteId },
                { QStringLiteral("state"), QStringLiteral("succeeded") },
                { QStringLiteral("nominated"), true },
                { QStringLiteral("selected"), true },
            } });
        report.append(candidateEntry(local, localId, "local-candidate"));
        report.append(candidateEntry(remote, remoteId, "remote-candidate"));
    }
    // g_object_get returned references to both objects. They are released only here, after the
    // candidates' addresses and ports have been copied into the entries.
    if (agent)
        g_object_unref(agent);
    if (ice)
        g_object_unref(ice);
    transport.insert(QStringLiteral("type"), QStringLiteral("transport"));
    transport.insert(QStringLiteral("id"), _options.id);
    // Built last because it names the selected pair, but put first: the order is transport, pair,
    // local candidate, remote candidate.
    report.prepend({ _options.id, QStringLiteral("transport"), transport });
    Q_UNUSED(pc);
    return report;
}

namespace {

// Turns a callback-style statistics read into an awaitable one. An abandoned read (its
// transport gone) finishes with an error instead of hanging.
struct StatsPromise
{
    QPromise<StatsReport> promise;
    // Tells the destructor whether a result was delivered, so that the promise is finished on
    // either path but not on both.
    bool settled = false;
    StatsPromise() { promise.start(); }
    ~StatsPromise()
    {
        // Reached when the last holder lets go. If the callback was destroyed without running, the
        // waiting coroutine gets an InvalidStateError.
        if (!settled) {
            promise.setException(
                std::make_exception_ptr(SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("closed while reading statistics"))));
            promise.finish();
        }
    }
    void settle(StatsReport report)
    {
        settled = true;
        promise.addResult(std::move(report));
        promise.finish();
    }
};

// Takes the future by value so that the coroutine frame keeps its own copy while suspended.
QCoro::Task<StatsReport> awaitStats(QFuture<StatsReport> future)
{
    co_return co_await future;
}

} // namespace

// Not a coroutine itself, so the closed check throws at the call and not at the co_await.
QCoro::Task<StatsReport> Transport::getStats()
{
    if (_closed)
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("transport closed"));
    auto pending = std::make_shared<StatsPromise>();
    QFuture<StatsReport> future = pending->promise.future();
    // With no engine left, collectStats calls back at once and the future is already finished when
    // it is awaited.
    collectStats([pending](StatsReport report) { pending->settle(std::move(report)); });
    // From here the callback holds the only reference, so dropping it unrun destroys the
    // StatsPromise and ends the wait.
    pending.reset();
    return awaitStats(future);
}

} // namespace zelmor::sfu
