/*
 * Runs the program from start to exit. RunProgram settles the console first, so that later output
 * has somewhere to go, then starts COM, gathers the data folder and arguments, creates the window
 * and pumps messages until it quits. The console steps go through a table of function pointers,
 * which lets the decision run without touching a real console.
 */
#include "runner.h"

#include "engine_window.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace zelmor {

std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    constexpr int kMaxUnits = 32767;
    int length = 0;
    while (length < kMaxUnits && text[length] != L'\0')
        ++length;
    // The first call only measures. With an explicit length the count has no terminator: a single
    // "é" needs 2 bytes. An empty text measures 0 and returns "" below. The flag makes an unpaired
    // surrogate fail instead of turning into a replacement character.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::string converted(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, converted.data(), needed, nullptr, nullptr) == 0)
        return {};
    return converted;
}

std::vector<std::string> SplitArguments(const wchar_t *command_line)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(command_line, &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(WideToUtf8(arguments[i]));
    // CommandLineToArgvW returns one block holding the pointers and the strings, so a single free
    // releases it, and only after the conversions.
    LocalFree(arguments);
    return result;
}

std::vector<std::string> CollectEntrypointArguments()
{
    return SplitArguments(GetCommandLineW());
}

std::wstring ExecutableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and so on, until the path fits.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

namespace {

void ReopenOn(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

void ReopenStandardStreams()
{
    ReopenOn(stdout, 1);
    ReopenOn(stderr, 2);
}

} // namespace

const ConsoleApi &RealConsoleApi()
{
    static const ConsoleApi api { &AttachConsole, &IsDebuggerPresent, &AllocConsole, &ReopenStandardStreams };
    return api;
}

bool OpenDebugConsole(const ConsoleApi &api, OutputResync resync)
{
    if (!api.alloc_console())
        return false;
    // The order matters: the new console must exist before the streams open on it, and the engine
    // re-reads the handles only once they point there.
    api.reopen_standard_streams();
    std::ios::sync_with_stdio();
    if (resync)
        resync();
    return true;
}

ConsoleOutcome StartConsole(const ConsoleApi &api, OutputResync resync)
{
    if (api.attach_console(ATTACH_PARENT_PROCESS))
        return ConsoleOutcome::attached;
    if (api.is_debugger_present() && OpenDebugConsole(api, resync))
        return ConsoleOutcome::opened;
    return ConsoleOutcome::none;
}

int RunProgram(EngineFactory factory, OutputResync resync)
{
    StartConsole(RealConsoleApi(), resync);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project;
    // Relative to the program, not to wherever it was started from.
    project.dataFolder = ExecutableFolder() + L"\\data";
    project.entrypointArguments = CollectEntrypointArguments();

    EngineWindow window(project, factory);
    if (!window.Create(L"Zelmor", Point { 10, 10 }, Size { 1280, 820 }))
        return 1;
    window.SetQuitOnClose(true);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    return 0;
}

} // namespace zelmor
