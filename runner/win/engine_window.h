// The program's window: starts the engine in it, registers the native plug-ins and shows itself
// on the engine's first frame.
#pragma once

#include "engine_view.h"
#include "win32_window.h"

#include <memory>

namespace zelmor {

class EngineWindow : public Win32Window
{
public:
    EngineWindow(const EngineProject &project, EngineFactory factory);
    ~EngineWindow() override;

    // An engine that never draws would leave an invisible process that every later start hands
    // its arguments to; after this long the window shows anyway.
    static constexpr UINT kShowWithoutFrameMs = 2000;
    static constexpr UINT_PTR kShowTimer = 1;

    EngineView *View() const { return view_.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnDestroy() override;

private:
    EngineProject project_;
    EngineFactory factory_;
    std::unique_ptr<EngineView> view_;
};

// The native plug-ins, by name, in their fixed order.
extern const char *const kNativePlugins[16];
void RegisterNativePlugins(EngineView &engine);

} // namespace zelmor
