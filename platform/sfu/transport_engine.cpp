/*
 * Turns the engine's C results into values the negotiation can hold. Session descriptions, taken
 * from a reply or parsed from SDP text, end in a shared pointer that frees them, and a null
 * pointer means there was none. Errors become plain text, and the DTLS transport is found through
 * the transceivers.
 */
#include "sfu/transport_internal.h"

#include <gst/sdp/sdp.h>

namespace zelmor::sfu::detail {

namespace {

DescriptionPtr adoptDescription(GstWebRTCSessionDescription *d)
{
    // A shared pointer made from null with a deleter still runs that deleter, hence the test for
    // null.
    return DescriptionPtr(d, [](GstWebRTCSessionDescription *p) {
        if (p)
            gst_webrtc_session_description_free(p);
    });
}

} // namespace

DescriptionPtr descriptionFromReply(const StructurePtr &reply, const char *field)
{
    GstWebRTCSessionDescription *d = nullptr;
    if (reply && gst_structure_has_field(reply.get(), field))
        gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
    return adoptDescription(d);
}

DescriptionPtr descriptionFromText(GstWebRTCSDPType type, const QString &text)
{
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &message) != GST_SDP_OK)
        return {};
    // The new description takes over the parsed message, so freeing the description frees both.
    return adoptDescription(gst_webrtc_session_description_new(type, message));
}

QString descriptionText(const DescriptionPtr &d)
{
    gchar *text = gst_sdp_message_as_text(d->sdp);
    QString s = QString::fromUtf8(text);
    g_free(text);
    return s;
}

QString replyError(const StructurePtr &reply)
{
    if (!reply || !gst_structure_has_field(reply.get(), "error"))
        return {};
    GError *e = nullptr;
    gst_structure_get(reply.get(), "error", G_TYPE_ERROR, &e, nullptr);
    // An error field without a value still gives a non-empty text, because callers read an empty
    // one as success.
    QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("engine error");
    g_clear_error(&e);
    return text;
}

GstWebRTCDTLSTransport *dtlsTransportOf(GstElement *webrtc)
{
    GstWebRTCDTLSTransport *dtls = nullptr;
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers)
        return nullptr;
    // Stops at the first endpoint that has a transport; the reference obtained there passes to the
    // caller.
    for (guint i = 0; i < transceivers->len && !dtls; ++i) {
        auto *t = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
        for (const char *side : { "sender", "receiver" }) {
            GObject *endpoint = nullptr;
            g_object_get(t, side, &endpoint, nullptr);
            if (endpoint) {
                g_object_get(endpoint, "transport", &dtls, nullptr);
                g_object_unref(endpoint);
            }
            if (dtls)
                break;
        }
    }
    g_array_unref(transceivers);
    return dtls;
}

} // namespace zelmor::sfu::detail
