#pragma once

// A look inside the SFU client's transports for its tests and benches: the engine's local
// description and the elements of a transport's pipeline.
#include "sfu/transport_internal.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>

namespace zelmor::sfu {

struct TransportProbe
{
    // mid -> direction word of each m-section ("sendonly", "recvonly", "inactive", …).
    static QMap<QString, QString> directions(Transport *t)
    {
        GstWebRTCSessionDescription *d = nullptr;
        g_object_get(t->_shared->webrtc, "current-local-description", &d, nullptr);
        QMap<QString, QString> out;
        if (!d)
            return out;
        gchar *text = gst_sdp_message_as_text(d->sdp);
        // Each section's lines come in any order.
        for (const QString &section : QString::fromUtf8(text).split(QStringLiteral("\r\nm=")).mid(1)) {
            QString mid, direction;
            for (const QString &line : section.split(QStringLiteral("\r\n"))) {
                if (line.startsWith(QLatin1String("a=mid:")))
                    mid = line.mid(6);
                else if (line == QLatin1String("a=sendonly") || line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")
                    || line == QLatin1String("a=sendrecv"))
                    direction = line.mid(2);
            }
            out.insert(mid, direction);
        }
        g_free(text);
        gst_webrtc_session_description_free(d);
        return out;
    }

    // Elements in the transport's pipeline, the engine's own inside it included.
    static int elements(Transport *t)
    {
        int count = 0;
        forEachElement(t, [&](GstElement *) { ++count; });
        return count;
    }

    // The wait of each received stream's jitter buffer, in ms.
    static QList<guint> jitterBufferWaits(Transport *t)
    {
        QList<guint> waits;
        forEachElement(t, [&](GstElement *e) {
            GstElementFactory *factory = gst_element_get_factory(e);
            if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0) {
                guint latency = 0;
                g_object_get(e, "latency", &latency, nullptr);
                waits.append(latency);
            }
        });
        return waits;
    }

    // Elements still alive of the pipelines watched (the pipelines themselves too).
    static inline std::atomic<int> alive { 0 };

    static void watch(Transport *t)
    {
        const auto count = [](GstElement *e) {
            ++alive;
            g_object_weak_ref(
                G_OBJECT(e), [](gpointer, GObject *) { --alive; }, nullptr);
        };
        count(t->_shared->pipeline);
        forEachElement(t, count);
    }

private:
    static void forEachElement(Transport *t, const std::function<void(GstElement *)> &fn)
    {
        GstIterator *it = gst_bin_iterate_recurse(GST_BIN(t->_shared->pipeline));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            fn(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
};

} // namespace zelmor::sfu
