#include "recorded_level.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>

namespace zelmor::testing {

double recordedDb(const QString &source, int ms)
{
    const QByteArray description
        = QStringLiteral("pulsesrc device=%1 ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=48000 ! appsink name=out sync=false")
              .arg(source)
              .toUtf8();
    GstElement *pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return 1;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    double sum = 0;
    quint64 count = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 50 * GST_MSECOND);
        if (!sample)
            continue;
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (elapsed.elapsed() > 200 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto *samples = reinterpret_cast<const qint16 *>(map.data);
            for (gsize i = 0; i < map.size / 2; ++i) {
                const double v = samples[i] / 32768.0;
                sum += v * v;
            }
            count += map.size / 2;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        QCoreApplication::processEvents();
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return count && sum > 0 ? 10 * std::log10(sum / double(count)) : -200;
}

} // namespace zelmor::testing
