// The UI engine's Windows embedding, as the program uses it: one interface, so the program does
// not depend on how the engine is built.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelmor {

// What the engine is started with.
struct EngineProject
{
    // Absolute: resolved against the program's own folder, never the working folder.
    std::wstring dataFolder;
    std::vector<std::string> entrypointArguments; // UTF-8
};

// A view controller: owns a running engine and its view.
class EngineView
{
public:
    virtual ~EngineView() = default;
    // The view's native window, made a child of the top-level window.
    virtual HWND NativeWindow() = 0;
    // The engine's hook for top-level window messages: a result when it handled the message.
    virtual std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void ReloadSystemFonts() = 0;
    // Gets the engine's registrar under the plug-in's name and hands it to that plug-in's own
    // registration function, which the plug-in (built with the engine) provides.
    virtual void RegisterPlugin(const char *name) = 0;
    // Calls `callback` once, after the engine presented its next frame.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ForceRedraw() = 0;
};

// Creates the engine and its view at a size in physical pixels; null when either cannot be made.
using EngineFactory = std::unique_ptr<EngineView> (*)(int width, int height, const EngineProject &project);

// The engine re-reads the process's standard handles after a console was opened.
using OutputResync = void (*)();

} // namespace zelmor
