// A top-level Win32 window: DPI-scaled creation, DPI changes, the system's app theme on the title
// bar, and one child content window filling the client area.
#pragma once

#include <windows.h>

#include <string>

namespace zelmor {

struct Point
{
    int x;
    int y;
};
struct Size
{
    int width;
    int height;
};

class Win32Window
{
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical pixels (1/96 inch). True when the window and its content exist.
    bool Create(const std::wstring &title, const Point &origin, const Size &size);
    void Destroy();
    // True when the window was visible before.
    bool Show();
    void SetQuitOnClose(bool quit) { quit_on_close_ = quit; }
    HWND GetHandle() const { return window_; }
    RECT ClientArea() const;
    void EmbedContent(HWND content);

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void ApplySystemTheme(HWND window);

    // Seams for what wine cannot show: the DPI of a monitor and the DWM attribute call.
    using DpiReader = UINT (*)(HMONITOR monitor);
    using AttributeSetter = HRESULT (*)(HWND window, DWORD attribute, const void *value, DWORD size);
    static void SetDpiReader(DpiReader reader);
    static void SetAttributeSetter(AttributeSetter setter);
    static bool ClassRegistered();
    static const wchar_t kClassName[];

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate() { return true; }
    virtual void OnDestroy() { }

private:
    bool quit_on_close_ = false;
    HWND window_ = nullptr;
    HWND child_content_ = nullptr;
};

// Logical pixels at `dpi`, truncated toward zero.
int Scale(int logical, UINT dpi);

} // namespace zelmor
