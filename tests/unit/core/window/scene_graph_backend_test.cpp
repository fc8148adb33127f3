#include "core/window/scene_graph_backend.h"

#include <gtest/gtest.h>

using namespace zelmor;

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
