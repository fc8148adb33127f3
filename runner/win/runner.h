// The program around the window: console, COM, the engine project and the message loop.
#pragma once

#include "engine_view.h"

#include <string>
#include <vector>

namespace zelmor {

// UTF-16 to UTF-8. Null or invalid input (an unpaired surrogate) gives "". At most 32 767 units
// are read.
std::string WideToUtf8(const wchar_t *text);

// The process's arguments without the program path, as UTF-8; "" keeps the place of one that
// cannot be converted.
std::vector<std::string> CollectEntrypointArguments();
std::vector<std::string> SplitArguments(const wchar_t *command_line);

// The folder holding the running program, without a trailing separator.
std::wstring ExecutableFolder();

// What the console decision calls; tests give a fake.
struct ConsoleApi
{
    BOOL(WINAPI *attach_console)(DWORD process);
    BOOL(WINAPI *is_debugger_present)();
    BOOL(WINAPI *alloc_console)();
    // Points standard output and standard error at the new console.
    void (*reopen_standard_streams)();
};
const ConsoleApi &RealConsoleApi();

enum class ConsoleOutcome { attached, opened, none };
// The parent's console when there is one; a console of its own only under a debugger.
ConsoleOutcome StartConsole(const ConsoleApi &api, OutputResync resync);
// Gives a process started under a debugger a console of its own.
bool OpenDebugConsole(const ConsoleApi &api, OutputResync resync);

// The whole program: exit code 0 after the window closed, 1 when it could not be made.
int RunProgram(EngineFactory factory, OutputResync resync);

} // namespace zelmor
