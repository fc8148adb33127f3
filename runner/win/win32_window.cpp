/*
 * Creates and runs a top-level window, sized for its monitor's DPI, with one content window kept
 * as large as the client area. Create passes the object along with the window; WindowProcedure
 * stores it in the window's user data at WM_NCCREATE and from then on routes messages to
 * HandleMessage, which derived classes can override. OnCreate and OnDestroy let them build and
 * release their content. All windows share one window class, registered by the first Create and
 * removed once no window object is left. The DPI and theme calls go through replaceable function
 * pointers.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace zelmor {

namespace {

// mingw-w64 10 does not name it yet.
constexpr DWORD kImmersiveDarkMode = 20;
// Logical pixels, scaled for the current monitor each time Windows asks for the limits.
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 560;

// Counts window objects, not open windows: an object whose window was closed still holds the
// class.
int g_live_windows = 0;

struct ClassRegistration
{
    bool registered = false;
};
// Created on first use and never freed: window objects may outlive static destruction order.
ClassRegistration &registration()
{
    static auto *state = new ClassRegistration();
    return *state;
}

// A failed read or a DPI of 0 counts as 96, at which Scale leaves lengths unchanged. Only the
// horizontal value is used.
UINT RealDpi(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0)
        return 96;
    return x;
}

HRESULT RealSetAttribute(HWND window, DWORD attribute, const void *value, DWORD size)
{
    return DwmSetWindowAttribute(window, attribute, value, size);
}

Win32Window::DpiReader g_dpi = &RealDpi;
Win32Window::AttributeSetter g_set_attribute = &RealSetAttribute;

} // namespace

const wchar_t Win32Window::kClassName[] = L"ZELMOR_WINDOW";

int Scale(int logical, UINT dpi)
{
    // Dividing by a double keeps the fraction: 120 / 96.0 is 1.25, so 10 becomes 12, while an
    // integer division would give a factor of 1.
    return static_cast<int>(logical * (dpi / 96.0));
}

void Win32Window::SetDpiReader(DpiReader reader)
{
    g_dpi = reader ? reader : &RealDpi;
}

void Win32Window::SetAttributeSetter(AttributeSetter setter)
{
    g_set_attribute = setter ? setter : &RealSetAttribute;
}

bool Win32Window::ClassRegistered()
{
    return registration().registered;
}

Win32Window::Win32Window()
{
    ++g_live_windows;
}

Win32Window::~Win32Window()
{
    // Counted down before Destroy, so that the last object sees 0 there and removes the class. The
    // OnDestroy call from here reaches only this class's empty version, so a derived class has to
    // release its content in its own destructor.
    --g_live_windows;
    Destroy();
}

bool Win32Window::Create(const std::wstring &title, const Point &origin, const Size &size)
{
    Destroy();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registration().registered) {
        WNDCLASSW window_class {};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.hInstance = instance;
        window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = kClassName;
        window_class.lpfnWndProc = &Win32Window::WindowProcedure;
        // A failed registration shows as a failed creation below.
        RegisterClassW(&window_class);
        registration().registered = true;
    }
    // The monitor is looked up with the unscaled origin, since the DPI needed for scaling is not
    // known until then.
    const UINT dpi = g_dpi(MonitorFromPoint(POINT { origin.x, origin.y }, MONITOR_DEFAULTTONEAREST));
    // The last argument carries this object to WM_NCCREATE. window_ is set there, so handlers that
    // run during the creation can already use it.
    HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, dpi), Scale(origin.y, dpi),
        Scale(size.width, dpi), Scale(size.height, dpi), nullptr, nullptr, instance, this);
    if (!window)
        return false;
    ApplySystemTheme(window);
    return OnCreate();
}

// Runs nested: DestroyWindow sends WM_DESTROY, whose handler calls Destroy again. window_ is
// cleared first, so the inner call does not destroy the window a second time. OnDestroy is called
// in both rounds, and overrides must cope with a repeat.
void Win32Window::Destroy()
{
    OnDestroy();
    if (window_) {
        HWND window = window_;
        window_ = nullptr;
        DestroyWindow(window);
    }
    // Inside WM_DESTROY the window still exists and the class cannot go yet; the outer Destroy,
    // after DestroyWindow returned, unregisters it.
    if (g_live_windows == 0 && registration().registered && UnregisterClassW(kClassName, GetModuleHandleW(nullptr)))
        registration().registered = false;
}

bool Win32Window::Show()
{
    return ShowWindow(window_, SW_SHOWNORMAL);
}

RECT Win32Window::ClientArea() const
{
    RECT area {};
    GetClientRect(window_, &area);
    return area;
}

void Win32Window::EmbedContent(HWND content)
{
    child_content_ = content;
    // The content becomes a child before it is moved, so its position counts from the client area
    // and not from the screen.
    SetParent(content, window_);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // The function is looked up at run time, so the program still starts on a system whose
        // User32 lacks it. It has an effect only when called during WM_NCCREATE.
        if (HMODULE user32 = LoadLibraryW(L"User32.dll")) {
            using Enable = BOOL(WINAPI *)(HWND);
            if (auto enable = reinterpret_cast<Enable>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
                enable(window);
            FreeLibrary(user32);
        }
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // The user data is still empty for messages that come before WM_NCCREATE, and those get the
    // default handling.
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The window is already on its way out, so the handle is dropped to keep Destroy from
        // calling DestroyWindow on it.
        window_ = nullptr;
        Destroy();
        if (quit_on_close_)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (child_content_) {
            RECT area {};
            GetClientRect(window, &area);
            MoveWindow(child_content_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (child_content_)
            SetFocus(child_content_);
        return 0;
    case WM_GETMINMAXINFO: {
        // Read for each message, so the limit follows the window to another monitor: 480 becomes
        // 720 at 144 dpi.
        const UINT dpi = g_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
        info->ptMinTrackSize.x = Scale(kMinWidth, dpi);
        info->ptMinTrackSize.y = Scale(kMinHeight, dpi);
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT *suggested = reinterpret_cast<const RECT *>(lparam);
        // The rectangle is already in pixels for the new DPI and is not scaled again. A changed
        // size brings WM_SIZE, which fits the content.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::ApplySystemTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    // The type filter makes a value that is not a DWORD fail like an absent one, and the title bar
    // is then left as it is.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
            RRF_RT_REG_DWORD, nullptr, &light, &size)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0;
    // Cosmetic: a refusal leaves the system's title bar.
    g_set_attribute(window, kImmersiveDarkMode, &dark, sizeof(dark));
}

} // namespace zelmor
