#pragma once

#include <functional>

class QQuickWindow;

namespace zelmor {

// Shows `window` with its first frame already in place. On X11 the frame, rendered off screen,
// becomes the native window's background, so the first expose shows the content rather than an
// empty window; elsewhere the window is simply shown.
void showWithFirstFrame(QQuickWindow *window);

// Runs `work` once, on the window's thread, after the window has put its first frame on screen,
// or after `limitMs` if no frame comes (a window that never draws must not hold the start back).
void afterFirstFrame(QQuickWindow *window, std::function<void()> work, int limitMs = 2'000);

} // namespace zelmor
