// A 12-megapixel picture in the protected viewer: from the opening to the first frame that shows
// it, with the picture decoded off the UI thread as the page does (reported, never asserted).
#include "application/presentation/screens/chat/widgets/protected_picture.h"
#include "bench_figures.h"
#include "camera_photo.h"

#include "../ui/application/presentation/host_window.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>

#include <cstdio>

#include <gtest/gtest.h>

namespace zt = zelmor::testing;
using namespace zelmor;

TEST(ProtectedPictureBench, TwelveMegapixelsToTheFirstFrame)
{
    QTemporaryDir dir;
    const QImage image = zt::cameraPhoto();
    const QString path = dir.filePath(QStringLiteral("twelve.jpg"));
    ASSERT_TRUE(image.save(path, "JPEG", 90));

    std::vector<double> ms;
    for (int run = 0; run < 8; ++run) {
        zt::Host host = zt::hostWindow(QStringLiteral("ProtectedPicturePage { anchors.fill: parent }"), 420, 760);
        ASSERT_NE(host.window, nullptr);
        auto *viewer = qobject_cast<ProtectedPictureViewer *>(host.findObject(QStringLiteral("protectedPictureViewer")));
        ASSERT_NE(viewer, nullptr);
        ProtectedPictureInputs in;
        // A fresh address each run, so no run is served from the picture cache.
        in.url = QUrl::fromLocalFile(path).toString() + QStringLiteral("?run=%1").arg(run);
        QElapsedTimer timer;
        bool shown = false;
        double took = -1;
        QObject::connect(host.window, &QQuickWindow::frameSwapped, host.window, [&] {
            if (shown && took < 0)
                took = double(timer.nsecsElapsed()) / 1e6;
        });
        timer.start();
        viewer->setInputs(std::move(in));
        viewer->start();
        ASSERT_TRUE(zt::waitUntil(
            [&] {
                QQuickItem *plain = host.find(QStringLiteral("viewer-plain-picture"));
                shown = plain && plain->property("status").toInt() == 1; // Image.Ready
                if (shown)
                    host.window->update();
                return took >= 0;
            },
            10000));
        ms.push_back(took);
    }
    std::printf("[bench] protected viewer, 12 MP JPEG, opening to first frame: median %.1f ms, p90 %.1f ms (goal 300 ms)\n",
        zt::percentile(ms, 0.5), zt::percentile(ms, 0.9));
}
