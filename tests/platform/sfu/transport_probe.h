#pragma once

// A look inside the SFU client's transports for its tests and benches: the engine's local
// description and the elements of a transport's pipeline.
#include "sfu/transport_internal.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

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

    // Elements of the pipelines watched that are still alive (the pipelines themselves too),
    // each counted once however often it was seen.
    static int alive()
    {
        const std::lock_guard lock(watchedMutex());
        return int(watched().size());
    }

    // Of those, the ones no longer in `t`'s pipeline, by factory: taken out but never freed.
    static QMap<QString, int> aliveOutside(Transport *t)
    {
        QSet<GstElement *> inside;
        forEachElement(t, [&](GstElement *e) { inside.insert(e); });
        inside.insert(t->_shared->pipeline);
        QMap<QString, int> out;
        const std::lock_guard lock(watchedMutex());
        for (const auto &[element, factory] : watched())
            if (!inside.contains(element))
                ++out[factory];
        return out;
    }

    static void watch(Transport *t)
    {
        const auto track = [](GstElement *e) {
            const std::lock_guard lock(watchedMutex());
            if (watched().contains(e))
                return;
            GstElementFactory *factory = gst_element_get_factory(e);
            watched().emplace(e, QString::fromUtf8(factory ? GST_OBJECT_NAME(factory) : G_OBJECT_TYPE_NAME(e)));
            // Freed on whichever thread lets go of it last.
            g_object_weak_ref(
                G_OBJECT(e),
                [](gpointer, GObject *gone) {
                    const std::lock_guard lock(watchedMutex());
                    watched().erase(reinterpret_cast<GstElement *>(gone));
                },
                nullptr);
        };
        track(t->_shared->pipeline);
        forEachElement(t, track);
    }

private:
    static std::mutex &watchedMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<GstElement *, QString> &watched()
    {
        static std::map<GstElement *, QString> w;
        return w;
    }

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
