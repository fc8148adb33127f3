#pragma once

#include <QString>

namespace zelmor {

// Whether an OpenGL renderer's name (GL_RENDERER) is one that draws on the CPU.
[[nodiscard]] bool isSoftwareGlRenderer(const QString &renderer);

// Whether the device folder `devices` (/dev) holds a GPU's node: a DRM card or render node, or
// NVIDIA's own driver.
[[nodiscard]] bool hasGpuDevice(const QString &devices);

// Picks Qt Quick's scene graph before the first window is made. Where OpenGL is drawn on the CPU
// (no GPU: virtual machines, remote desktops), Qt Quick's own raster adaptation draws the same
// screens for about a third of the CPU, memory and start-up time. QT_QUICK_BACKEND or
// QSG_RHI_BACKEND in the environment decide instead. Without a GPU's device node OpenGL can only
// draw on the CPU, and the renderer is not asked: asking loads the driver (for Mesa's software one,
// LLVM too), the slowest step before the first frame. Returns the OpenGL renderer's name, empty
// when it was not asked or there is no OpenGL.
QString chooseSceneGraphBackend();

} // namespace zelmor
