/*
 * Settles whether Qt Quick draws through its default graphics API or its raster adaptation. The
 * environment is looked at first, then on Linux the device nodes, and last the renderer name from
 * a throwaway OpenGL context. The result lands in QQuickWindow's process-wide setting, so it must
 * be in place before a scene graph starts.
 */
#include "core/window/scene_graph_backend.h"

#include <QDir>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace zelmor {

Q_LOGGING_CATEGORY(lcSceneGraph, "zelmor.window")

bool isSoftwareGlRenderer(const QString &renderer)
{
    // Mesa's rasterisers, and the one Windows falls back to without a driver.
    static const char *const software[] = { "llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic" };
    // The match is a substring test on lower case: "GDI Generic" becomes "gdi generic" and is
    // found. An empty name matches nothing, so the caller tests for that itself.
    const QString name = renderer.toLower();
    for (const char *word : software)
        if (name.contains(QLatin1String(word)))
            return true;
    return false;
}

bool hasGpuDevice(const QString &devices)
{
    // Device nodes are not regular files, so QDir::System is needed to list them. The digit in the
    // pattern accepts nvidia0 but not nvidiactl.
    const QDir dev(devices);
    if (!dev.entryList({ QStringLiteral("nvidia[0-9]*") }, QDir::System | QDir::Files).isEmpty())
        return true;
    const QDir dri(dev.filePath(QStringLiteral("dri")));
    return !dri.entryList({ QStringLiteral("card[0-9]*"), QStringLiteral("renderD[0-9]*") }, QDir::System | QDir::Files).isEmpty();
}

namespace {

QString openGlRendererName()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    // makeCurrent needs a surface whose format is compatible with the context's.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    // The driver owns this text, so it is copied while the context is still current.
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = QString::fromLatin1(name ? name : "");
    context.doneCurrent();
    return renderer;
}

} // namespace

QString chooseSceneGraphBackend()
{
    // A variable that is set but empty counts too.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return {};
#ifdef Q_OS_LINUX
    if (!hasGpuDevice(QStringLiteral("/dev"))) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcSceneGraph) << "OpenGL renderer not asked (no GPU device) - scene graph software";
        return {};
    }
#endif
    const QString renderer = openGlRendererName();
    // No OpenGL at all leaves only the raster adaptation.
    const bool software = renderer.isEmpty() || isSoftwareGlRenderer(renderer);
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qCInfo(lcSceneGraph).noquote() << "OpenGL renderer" << (renderer.isEmpty() ? QStringLiteral("(none)") : renderer) << "- scene graph"
                                   << (software ? "software" : "OpenGL");
    return renderer;
}

} // namespace zelmor
