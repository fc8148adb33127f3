/*
 * Checks the two facts looked at here for telling a real GPU from drawing on the CPU. One is read
 * from the OpenGL renderer's name, the other from the nodes in a device folder. Both are plain
 * inputs, so the tests need neither a GPU nor an OpenGL context.
 */
#include "core/window/scene_graph_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace zelmor;

// "LLVM" alone must not decide: the AMD row names it too and is hardware. An empty name does not
// count as software.
TEST(SceneGraphBackend, CpuDrawnOpenGlRenderersAreRecognisedByName)
{
    const struct
    {
        const char *renderer;
        bool software;
    } cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Software Rasterizer", true },
        { "Mesa DRI swrast", true },
        { "GDI Generic", true },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "NVIDIA GeForce GTX 1060/PCIe/SSE2", false },
        { "virgl (Intel(R) UHD Graphics 630)", false }, // a guest drawing on the host's GPU
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSoftwareGlRenderer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;
}

TEST(SceneGraphBackend, AGpuIsSeenByItsDeviceNodeOnly)
{
    const struct
    {
        std::vector<const char *> nodes;
        bool gpu;
    } cases[] = {
        { {}, false }, { { "dri/" }, false }, // the folder alone
        { { "dri/by-path/", "null", "fb0" }, false }, { { "dri/card0" }, true }, { { "dri/renderD128" }, true },
        { { "nvidia0", "nvidiactl" }, true }, { { "nvidiactl" }, false }, // the control node comes without a GPU's own
    };
    for (const auto &c : cases) {
        QTemporaryDir devices;
        ASSERT_TRUE(devices.isValid());
        QStringList made;
        // A name ending in a slash becomes a folder, the others an empty file, so the check has
        // just names and kinds to go by.
        for (const char *node : c.nodes) {
            const QString path = devices.filePath(QString::fromLatin1(node));
            made << QString::fromLatin1(node);
            if (path.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path));
                continue;
            }
            // open() does not create folders, so "dri" has to exist before "dri/card0" can be
            // written.
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(hasGpuDevice(devices.path()), c.gpu) << made.join(QLatin1Char(' ')).toStdString();
    }
}
