#pragma once

// Real MP4s made with GStreamer once per test process: 6 s of 1280×720 H.264 with AAC sound (its
// index first, as phones and our own sends write it) and a 640×360 copy. Noise as the picture, so
// the files are as large as their bit rates say.
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zelmor::testing {

struct MadeVideos
{
    QTemporaryDir dir;
    QString high; // empty when GStreamer could not make them
    QString small;
};

inline bool makeMp4(const QString &path, int width, int height, int kbitPerSecond)
{
    const QString pipeline = QStringLiteral(
        "videotestsrc num-buffers=180 pattern=snow ! video/x-raw,width=%1,height=%2,framerate=30/1 ! "
        "x264enc speed-preset=ultrafast key-int-max=30 bitrate=%3 ! h264parse ! mp4mux name=mux faststart=true ! filesink location=%4 "
        "audiotestsrc num-buffers=258 ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_aac ! aacparse ! mux.")
                                 .arg(width)
                                 .arg(height)
                                 .arg(kbitPerSecond)
                                 .arg(path);
    QProcess gst;
    gst.start(
        QStringLiteral("gst-launch-1.0"), QStringList { QStringLiteral("-q"), QStringLiteral("-e") } + QProcess::splitCommand(pipeline));
    return gst.waitForFinished(120'000) && gst.exitCode() == 0 && QFileInfo(path).size() > 0;
}

inline const MadeVideos &madeVideos()
{
    static const std::unique_ptr<MadeVideos> made = [] {
        auto m = std::make_unique<MadeVideos>();
        m->high = m->dir.filePath(QStringLiteral("route.mp4"));
        m->small = m->dir.filePath(QStringLiteral("route-small.mp4"));
        if (!makeMp4(m->high, 1280, 720, 2400) || !makeMp4(m->small, 640, 360, 500))
            m->high.clear();
        return m;
    }();
    return *made;
}

} // namespace zelmor::testing
