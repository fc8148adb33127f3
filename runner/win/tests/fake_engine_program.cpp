// The engine that the program is linked with in this build: the fake view, steered by the
// environment, writing what it was given to the file ZELMOR_FAKE_ENGINE_REPORT.
//   ZELMOR_FAKE_ENGINE = refuse | never-draw | close-after-frame (default: draws and stays)
#include "fake_engine.h"
#include "runner.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelmor {

namespace {

std::string Setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Opens, appends and closes for each line, so that lines already written survive if the process
// ends abruptly. Without a report path nothing is written.
void Report(const std::string &line)
{
    const std::string path = Setting("ZELMOR_FAKE_ENGINE_REPORT");
    if (path.empty())
        return;
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Keeps any text on one plain ASCII line, even with line breaks in it: "é" in UTF-8 becomes
// "c3a9". The bytes are read as unsigned, since a negative value would index outside the digits.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class ReportingView final : public EngineView
{
public:
    ReportingView(int width, int height, testing::FakeEngineView::Mode mode, bool close_after_frame)
        : view_(width, height, mode)
        , close_after_frame_(close_after_frame)
    { }
    HWND NativeWindow() override { return view_.NativeWindow(); }
    std::optional<LRESULT> HandleTopLevelMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        return view_.HandleTopLevelMessage(w, m, wp, lp);
    }
    void ReloadSystemFonts() override { view_.ReloadSystemFonts(); }
    // Goes to the report instead of the inner view, whose own plugins list stays empty.
    void RegisterPlugin(const char *name) override { Report(std::string("plugin=") + name); }
    void SetNextFrameCallback(std::function<void()> callback) override
    {
        view_.SetNextFrameCallback([this, callback = std::move(callback)] {
            // Looked up when the frame arrives, because the view gets its real parent only after
            // it has been created.
            HWND top = GetAncestor(view_.NativeWindow(), GA_ROOT);
            Report(std::string("before_frame_visible=") + (IsWindowVisible(top) ? "1" : "0"));
            callback();
            Report(std::string("after_frame_visible=") + (IsWindowVisible(top) ? "1" : "0"));
            // Posted rather than sent: closing leads to OnDestroy, which deletes this view, and
            // that must not happen while its callback is still running.
            if (close_after_frame_)
                PostMessageW(top, WM_CLOSE, 0, 0);
        });
    }
    void ForceRedraw() override { view_.ForceRedraw(); }

private:
    testing::FakeEngineView view_;
    bool close_after_frame_;
};

} // namespace

std::unique_ptr<EngineView> CreateEngineView(int width, int height, const EngineProject &project)
{
    // Everything received is reported before the mode is looked at, so a refused start leaves
    // these lines too.
    Report("data=" + Hex(WideToUtf8(project.dataFolder.c_str())));
    Report("arguments=" + std::to_string(project.entrypointArguments.size()));
    for (const std::string &argument : project.entrypointArguments)
        Report("arg=" + Hex(argument));
    Report("size=" + std::to_string(width) + "x" + std::to_string(height));
    const std::string mode = Setting("ZELMOR_FAKE_ENGINE");
    if (mode == "refuse")
        return nullptr;
    // An unset or unknown mode draws a frame and stays open. "never-draw" leaves the window to
    // EngineWindow's fallback timer.
    return std::make_unique<ReportingView>(width, height,
        mode == "never-draw" ? testing::FakeEngineView::Mode::neverDraws : testing::FakeEngineView::Mode::draws,
        mode == "close-after-frame");
}

void ResyncEngineOutput()
{
    // Appears only when StartConsole opened a console of its own, and then ahead of the "data="
    // line, since the window is created later.
    Report("resync");
}

} // namespace zelmor
