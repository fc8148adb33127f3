// The top-level window: DPI-scaled placement, its messages, its class registration, the title bar
// theme and when it becomes visible.
#include "engine_window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Answered for whatever monitor is asked about. The window code asks again on each use, so a test
// changes the DPI by assigning here before it creates a window.
UINT g_dpi = 96;
UINT FixedDpi(HMONITOR)
{
    return g_dpi;
}

struct AttributeCall
{
    DWORD attribute;
    BOOL value;
};
std::vector<AttributeCall> g_attributes;
// Replaces the DWM call and notes what was asked for. A value that is not the size of a BOOL is
// not read and is recorded as -1, which matches neither TRUE nor FALSE.
HRESULT RecordAttribute(HWND, DWORD attribute, const void *value, DWORD size)
{
    g_attributes.push_back({ attribute, size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1 });
    return S_OK;
}

// Borrowed: the window receives the view as a unique_ptr, so this pointer is good only while that
// view lives, and the next MakeFake overwrites it.
FakeEngineView *g_last_view = nullptr;
FakeEngineView::Mode g_mode = FakeEngineView::Mode::draws;
std::unique_ptr<EngineView> MakeFake(int width, int height, const EngineProject &)
{
    auto view = std::make_unique<FakeEngineView>(width, height, g_mode);
    g_last_view = view.get();
    return view;
}
// A factory without an engine, for the path on which creation must fail.
std::unique_ptr<EngineView> Refuse(int, int, const EngineProject &)
{
    return nullptr;
}

const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Writes or, for nullopt, deletes the value in the current user's registry, the same place
// ApplySystemTheme reads. Deleting a value that is already absent is fine, so the result of that
// call is ignored. The ASSERT leaves only this helper, not the test that called it.
void SetLightTheme(std::optional<DWORD> value)
{
    if (value)
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD)), ERROR_SUCCESS);
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme");
}

RECT OuterRect(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

// Puts the static hooks of Win32Window, the recorded calls and the theme value into a known state
// around each test. By default a window sees 96 dpi, an engine that draws and no theme value.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_dpi = 96;
        g_mode = FakeEngineView::Mode::draws;
        g_attributes.clear();
        Win32Window::SetDpiReader(&FixedDpi);
        Win32Window::SetAttributeSetter(&RecordAttribute);
        SetLightTheme(std::nullopt);
    }
    void TearDown() override
    {
        // Null brings back the real functions. The hooks are static and would otherwise stay in
        // place for later tests in this process.
        Win32Window::SetDpiReader(nullptr);
        Win32Window::SetAttributeSetter(nullptr);
        SetLightTheme(std::nullopt);
    }
    EngineProject project_;
};

} // namespace

// At 120 dpi the factor is 1.25: the origin 10 becomes 12, the width 1280 becomes 1600 and the
// height 820 becomes 1025, so the right edge is 12 + 1600 = 1612 and the bottom 12 + 1025 = 1037.
// The minimum of 480 x 560 grows to 600 x 700.
TEST_F(WindowTest, PlacesAndLimitsTheWindowForTheMonitorsDpi)
{
    struct Case
    {
        UINT dpi;
        RECT outer; // left, top, right, bottom
        POINT minimum;
    };
    // 120 dpi: 10 × 1.25 = 12.5, truncated.
    const Case cases[] = {
        { 96, { 10, 10, 1290, 830 }, { 480, 560 } },
        { 120, { 12, 12, 1612, 1037 }, { 600, 700 } },
        { 144, { 15, 15, 1935, 1245 }, { 720, 840 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        g_dpi = c.dpi;
        EngineWindow window(project_, &MakeFake);
        ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
        const RECT outer = OuterRect(window.GetHandle());
        EXPECT_EQ(outer.left, c.outer.left);
        EXPECT_EQ(outer.top, c.outer.top);
        EXPECT_EQ(outer.right, c.outer.right);
        EXPECT_EQ(outer.bottom, c.outer.bottom);
        MINMAXINFO info {};
        SendMessageW(window.GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, c.minimum.x);
        EXPECT_EQ(info.ptMinTrackSize.y, c.minimum.y);
        wchar_t title[32] {};
        GetWindowTextW(window.GetHandle(), title, 32);
        EXPECT_EQ(std::wstring(title), L"Zelmor");
    }
}

// Drops the fixed reader, so the size passes unscaled only where the system itself reports 96 dpi.
TEST_F(WindowTest, TheRealDpiReadOfThisPrefixIs96)
{
    Win32Window::SetDpiReader(nullptr);
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
    const RECT outer = OuterRect(window.GetHandle());
    EXPECT_EQ(outer.right - outer.left, 1280);
    EXPECT_EQ(outer.bottom - outer.top, 820);
}

TEST_F(WindowTest, ShowsOnTheEnginesFirstFrameWithItsViewFillingTheClientArea)
{
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
    FakeEngineView *view = g_last_view;
    // Create does not run the message loop, so the window must still be hidden here. The first
    // frame comes while PumpUntil dispatches.
    EXPECT_FALSE(IsWindowVisible(window.GetHandle())) << "visible before the engine drew";
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window.GetHandle()) != FALSE; }));
    EXPECT_EQ(view->frames, 1);
    EXPECT_EQ(GetParent(view->NativeWindow()), window.GetHandle());

    const std::vector<std::string> order { "deep_links", "audio_player", "battery_info", "connectivity", "emoji_picker", "file_picker",
        "firebase_core", "secure_storage", "text_to_speech", "webrtc", "gallery_saver", "geolocation", "permissions", "audio_recording",
        "sqlite", "url_launcher" };
    // Vectors compare element by element, so a plugin registered out of turn fails just like a
    // missing one.
    EXPECT_EQ(view->plugins, order);

    // WM_SIZE: the view follows the client area.
    SetWindowPos(window.GetHandle(), nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE);
    // SetWindowPos delivers WM_SIZE before it returns, so the sizes can be read without pumping
    // messages.
    RECT client {}, child {};
    GetClientRect(window.GetHandle(), &client);
    GetClientRect(view->NativeWindow(), &child);
    EXPECT_EQ(child.right, client.right);
    EXPECT_EQ(child.bottom, client.bottom);

    // WM_ACTIVATE: the view takes the keyboard focus.
    SetFocus(window.GetHandle());
    // The focus was moved to the outer window just before, so the view cannot pass the check with
    // a focus it had from earlier.
    SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), view->NativeWindow());

    // WM_DPICHANGED: the suggested rectangle is taken as it is.
    RECT suggested { 40, 30, 40 + 1600, 30 + 1025 };
    // 1600 x 1025 is 1280 x 820 already scaled for 120 dpi. Scaling it once more would give a
    // width of 2000.
    SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    const RECT outer = OuterRect(window.GetHandle());
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    EXPECT_EQ(outer.right - outer.left, 1600);
    EXPECT_EQ(outer.bottom - outer.top, 1025);

    // WM_FONTCHANGE: the engine reloads its fonts; the engine may claim any message first.
    SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(view->font_reloads, 1);
    view->claimed_message = WM_APP + 7;
    // DefWindowProcW answers 0 for a message in the WM_APP range, so 42 shows that the engine's
    // answer was passed on.
    EXPECT_EQ(SendMessageW(window.GetHandle(), WM_APP + 7, 0, 0), 42);
}

TEST_F(WindowTest, AnEngineThatNeverDrawsStillGetsItsWindowShown)
{
    g_mode = FakeEngineView::Mode::neverDraws;
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
    // Showing must come from a time limit, as no frame ever arrives. The two waits bracket it:
    // still hidden after 1.2 seconds, visible at most 3 seconds later.
    PumpFor(1200);
    EXPECT_FALSE(IsWindowVisible(window.GetHandle())) << "shown long before the engine had its time";
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(window.GetHandle()) != FALSE; }, 3000));
    EXPECT_EQ(g_last_view->frames, 0);
}

TEST_F(WindowTest, AnEngineThatCannotBeMadeFailsTheCreation)
{
    EngineWindow window(project_, &Refuse);
    EXPECT_FALSE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
    // A handle may or may not be left after the failure. What is ruled out is a visible window
    // without an engine.
    EXPECT_FALSE(window.GetHandle() && IsWindowVisible(window.GetHandle()));
}

// A top-level window gets WM_GETMINMAXINFO before WM_NCCREATE, when no object is attached to it
// yet. The STATIC window has empty user data and stands for that moment, and the -7 shows that the
// handler for attached windows did not run.
TEST_F(WindowTest, MinMaxInfoBeforeTheCreationMessageGoesToTheDefault)
{
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    MINMAXINFO info {};
    info.ptMinTrackSize = { -7, -7 };
    EXPECT_EQ(Win32Window::WindowProcedure(plain, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, -7);
    DestroyWindow(plain);
}

TEST_F(WindowTest, ClosingDestroysTheViewAndEndsTheLoop)
{
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 1280, 820 }));
    window.SetQuitOnClose(true);
    // Copied beforehand, because GetHandle() answers null once the window is closed.
    HWND handle = window.GetHandle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.View(), nullptr);
    MSG message;
    // Taking the message out of the queue also keeps it from reaching the loop of a later test on
    // this thread.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The class must stay as long as one window object lives. The inner block ends the second object's
// life, and only then may the class be gone, both by the program's own flag and by what Windows
// says.
TEST_F(WindowTest, OneClassForTwoWindowsUnregisteredAfterBoth)
{
    WNDCLASSW found {};
    {
        auto first = std::make_unique<EngineWindow>(project_, &MakeFake);
        EngineWindow second(project_, &MakeFake);
        ASSERT_TRUE(first->Create(L"one", { 10, 10 }, { 600, 600 }));
        ASSERT_TRUE(second.Create(L"two", { 20, 20 }, { 600, 600 }));
        EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::kClassName, &found));
        first.reset();
        EXPECT_TRUE(Win32Window::ClassRegistered()) << "the second window still uses the class";
        EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::kClassName, &found));
    }
    EXPECT_FALSE(Win32Window::ClassRegistered());
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::kClassName, &found));
}

// Both old handles are saved before the second Create, since afterwards the window and g_last_view
// refer to the new pair.
TEST_F(WindowTest, ASecondCreateReplacesTheFirstWindow)
{
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 800, 600 }));
    HWND first = window.GetHandle();
    HWND first_view = g_last_view->NativeWindow();
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 800, 600 }));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(first_view)) << "the first engine view was not released";
    EXPECT_TRUE(IsWindow(window.GetHandle()));
    EXPECT_NE(window.GetHandle(), first);
}

// 0 means dark and any other number light, as the 7 shows. Without the value no attribute is set
// at all, so the expected list is empty rather than holding one FALSE.
TEST_F(WindowTest, TheTitleBarFollowsTheAppTheme)
{
    struct Case
    {
        std::optional<DWORD> light;
        std::vector<BOOL> dark_calls;
    };
    const Case cases[] = { { 0, { TRUE } }, { 1, { FALSE } }, { 7, { FALSE } }, { std::nullopt, {} } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.light ? std::to_string(*c.light) : "absent");
        SetLightTheme(c.light);
        // Cleared before the creation, so the list holds only what Create itself caused.
        g_attributes.clear();
        EngineWindow window(project_, &MakeFake);
        ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 800, 600 }));
        std::vector<BOOL> dark;
        for (const AttributeCall &call : g_attributes) {
            EXPECT_EQ(call.attribute, 20u);
            dark.push_back(call.value);
        }
        EXPECT_EQ(dark, c.dark_calls);
    }
    // The colourisation message reads the value again.
    SetLightTheme(0);
    EngineWindow window(project_, &MakeFake);
    ASSERT_TRUE(window.Create(L"Zelmor", { 10, 10 }, { 800, 600 }));
    SetLightTheme(1);
    // Forgets the call made during creation. The single entry checked below then comes from the
    // message, and its FALSE from the value changed after the window was made.
    g_attributes.clear();
    SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(g_attributes.size(), 1u);
    EXPECT_EQ(g_attributes[0].value, FALSE);
}
