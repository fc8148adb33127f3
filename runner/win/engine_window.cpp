/*
 * Hosts an engine view inside a native window that is shown late, to avoid presenting it before
 * there is a frame. OnCreate builds the view, then arms two routes to Show: the next-frame
 * callback and a fallback timer. HandleMessage offers messages to the engine first, and OnDestroy
 * drops the view before the base class finishes.
 */
#include "engine_window.h"

#include <cstdio>

namespace zelmor {

const char *const kNativePlugins[16] = {
    "deep_links",
    "audio_player",
    "battery_info",
    "connectivity",
    "emoji_picker",
    "file_picker",
    "firebase_core",
    "secure_storage",
    "text_to_speech",
    "webrtc",
    "gallery_saver",
    "geolocation",
    "permissions",
    "audio_recording",
    "sqlite",
    "url_launcher",
};

void RegisterNativePlugins(EngineView &engine)
{
    for (const char *name : kNativePlugins)
        engine.RegisterPlugin(name);
}

EngineWindow::EngineWindow(const EngineProject &project, EngineFactory factory)
    : project_(project)
    , factory_(factory)
{ }

EngineWindow::~EngineWindow()
{
    view_.reset();
}

bool EngineWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;
    const RECT area = ClientArea();
    std::unique_ptr<EngineView> view = factory_(area.right - area.left, area.bottom - area.top, project_);
    std::swap(view_, view);
    view.reset();
    if (!view_ || !view_->NativeWindow())
        return false;
    RegisterNativePlugins(*view_);
    EmbedContent(view_->NativeWindow());
    HWND window = GetHandle();
    // Set before ForceRedraw, so that the frame requested below cannot arrive without a callback
    // to receive it.
    view_->SetNextFrameCallback([this, window] {
        KillTimer(window, kShowTimer);
        Show();
    });
    SetTimer(window, kShowTimer, kShowWithoutFrameMs, nullptr);
    view_->ForceRedraw();
    return true;
}

void EngineWindow::OnDestroy()
{
    // reset() clears the pointer before deleting the view, so a message arriving during the
    // teardown finds no view in HandleMessage.
    if (view_)
        view_.reset();
    Win32Window::OnDestroy();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (view_) {
        if (std::optional<LRESULT> result = view_->HandleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (view_)
            view_->ReloadSystemFonts();
        break;
    case WM_TIMER:
        if (wparam == kShowTimer) {
            KillTimer(window, kShowTimer);
            // KillTimer does not remove a WM_TIMER already queued, so the first frame may have
            // shown the window by now.
            if (!IsWindowVisible(window)) {
                std::fputs("zelmor: the engine drew no frame in time; showing the window without it\n", stderr);
                Show();
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace zelmor
