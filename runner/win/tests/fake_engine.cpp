/*
 * Imitates an engine with a plain window and a posted message. ForceRedraw posts kPresentFrame,
 * the window procedure finds the object through the window's user data, and Present paints and
 * then runs the stored callback. A frame therefore arrives only while the thread pumps messages.
 */
#include "fake_engine.h"

#include "runner.h"

#include <cstdio>
#include <cstdlib>

namespace zelmor::testing {

namespace {

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kPresentFrame) {
        if (auto *self = reinterpret_cast<FakeEngineView *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->Present();
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0x1e, 0x88, 0xe5));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t kViewClass[] = L"ZELMOR_FAKE_ENGINE_VIEW";

} // namespace

FakeEngineView::FakeEngineView(int width, int height, Mode mode)
    : mode_(mode)
{
    WNDCLASSW view_class {};
    view_class.lpfnWndProc = &ViewProcedure;
    view_class.hInstance = GetModuleHandleW(nullptr);
    view_class.lpszClassName = kViewClass;
    view_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&view_class); // fails harmlessly when already registered
    // A WS_CHILD window needs a parent at creation, so it starts under HWND_MESSAGE until the host
    // embeds it.
    view_ = CreateWindowExW(
        0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FakeEngineView::~FakeEngineView()
{
    if (view_)
        DestroyWindow(view_);
}

std::optional<LRESULT> FakeEngineView::HandleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM)
{
    top_level_messages.push_back(message);
    // Zero claims nothing. With WM_FONTCHANGE claimed, EngineWindow returns 42 at once and
    // font_reloads stays unchanged.
    if (claimed_message && message == claimed_message)
        return 42;
    return std::nullopt;
}

void FakeEngineView::ForceRedraw()
{
    if (mode_ == Mode::draws)
        PostMessageW(view_, kPresentFrame, 0, 0);
}

void FakeEngineView::Present()
{
    ++frames;
    InvalidateRect(view_, nullptr, TRUE);
    // Sends WM_PAINT directly, so the painting is done before the callback runs.
    UpdateWindow(view_);
    // Moved out first, so the callback runs once and may itself set the next one.
    if (auto callback = std::move(next_frame_)) {
        next_frame_ = nullptr;
        callback();
    }
}

} // namespace zelmor::testing
