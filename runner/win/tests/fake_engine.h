// A stand-in for the UI engine: a plain child window that presents its first frame by posting
// itself a message, and a record of what the program asked of it.
#pragma once

#include "engine_view.h"

#include <string>
#include <vector>

namespace zelmor::testing {

class FakeEngineView final : public EngineView
{
public:
    enum class Mode { draws, neverDraws };
    FakeEngineView(int width, int height, Mode mode);
    ~FakeEngineView() override;

    HWND NativeWindow() override { return view_; }
    std::optional<LRESULT> HandleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override;
    void ReloadSystemFonts() override { ++font_reloads; }
    void RegisterPlugin(const char *name) override { plugins.emplace_back(name); }
    void SetNextFrameCallback(std::function<void()> callback) override { next_frame_ = std::move(callback); }
    void ForceRedraw() override;

    // Called on the view's thread when the posted frame arrives.
    void Present();

    int font_reloads = 0;
    int frames = 0;
    std::vector<std::string> plugins;
    std::vector<UINT> top_level_messages;
    // A message the engine claims for itself, answered with 42.
    UINT claimed_message = 0;

private:
    HWND view_ = nullptr;
    Mode mode_;
    std::function<void()> next_frame_;
};

constexpr UINT kPresentFrame = WM_APP + 1;

} // namespace zelmor::testing
