#include "core/window/first_frame.h"

#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>

namespace zelmor {

Q_LOGGING_CATEGORY(lcFirstFrame, "zelmor.window")

namespace {

// Sends the frame as the window's background pixmap; false when the window's depth is not one
// that takes 32-bit pixels.
bool setBackground(xcb_connection_t *connection, xcb_window_t window, const QImage &frame)
{
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return false;
    const uint8_t depth = geometry->depth;
    free(geometry);
    if (depth != 24 && depth != 32)
        return false;
    const QImage pixels = frame.convertToFormat(depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const auto width = static_cast<uint16_t>(pixels.width());
    const auto height = static_cast<uint16_t>(pixels.height());
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, depth, pixmap, window, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // Rows in strips that each fit one request.
    const uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
    const int rowBytes = width * 4;
    const int rowsPerStrip = std::max(1, static_cast<int>(maxBytes / static_cast<uint32_t>(rowBytes)));
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, height - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top),
            0, depth, static_cast<uint32_t>(rows * rowBytes), pixels.constScanLine(top));
    }
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window holds its own reference.
    xcb_free_pixmap(connection, pixmap);
    xcb_free_gc(connection, gc);
    xcb_flush(connection);
    return true;
}

} // namespace

void showWithFirstFrame(QQuickWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
        window->create();
        const QImage frame = window->grabWindow();
        if (frame.isNull() || !setBackground(x11->connection(), static_cast<xcb_window_t>(window->winId()), frame))
            qCWarning(lcFirstFrame) << "The first frame could not be prepared; the window shows without it";
    }
    window->show();
}

void afterFirstFrame(QQuickWindow *window, std::function<void()> work, int limitMs)
{
    // Owned by the window: whichever of the frame and the limit comes first runs the work and
    // ends the other, and nothing runs once the window is gone.
    auto *waiting = new QTimer(window);
    waiting->setSingleShot(true);
    auto run = [waiting, work = std::move(work)]() mutable {
        if (!work)
            return;
        auto once = std::move(work);
        work = nullptr;
        waiting->stop();
        waiting->deleteLater();
        once();
    };
    auto shared = std::make_shared<decltype(run)>(std::move(run));
    QObject::connect(waiting, &QTimer::timeout, waiting, [shared] { (*shared)(); });
    // The threaded render loop swaps on its own thread; the work belongs on the window's.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, waiting, [shared] { (*shared)(); }, Qt::QueuedConnection);
    waiting->start(limitMs);
}

} // namespace zelmor
