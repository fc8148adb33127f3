#pragma once

class QQuickWindow;

namespace zelmor {

// Shows `window` with its first frame already in place. On X11 the frame, rendered off screen,
// becomes the native window's background, so the first expose shows the content rather than an
// empty window; elsewhere the window is simply shown.
void showWithFirstFrame(QQuickWindow *window);

} // namespace zelmor
