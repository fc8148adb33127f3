// The program as a whole, started with CreateProcessW: what its engine receives, its exit codes,
// the folder its data comes from, and the resources in its .exe.
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zelmor;

namespace {

// The program is expected beside the running test executable, which is why the data folder test
// can build its expected path from its own ExecutableFolder().
std::wstring ProgramPath()
{
    return ExecutableFolder() + L"\\zelmor.exe";
}

// Two lower-case digits for each byte, the form in which the report gives arguments and the data
// folder: "\xc3\xbc" becomes "c3bc" and an empty string stays empty. The unsigned loop variable
// matters, because a signed char of 0x80 or more would make the shifted index negative.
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

// What one start left behind. error has meaning only when started is false, exit_code only when it
// is true.
struct ProgramRun
{
    bool started = false;
    DWORD error = 0;
    DWORD exit_code = 0;
    std::vector<std::string> report;
    // The values of the report lines that begin with "key=", in report order. rfind with position
    // 0 tests only the start of the line, so "arg=6162" gives "6162" for "arg", while a key that
    // merely begins the same does not match. An empty value is kept as an empty string, which the
    // lone surrogate case needs.
    std::vector<std::string> lines(const std::string &key) const
    {
        std::vector<std::string> found;
        for (const std::string &line : report)
            if (line.rfind(key + "=", 0) == 0)
                found.push_back(line.substr(key.size() + 1));
        return found;
    }
};

// Runs the program once and waits for its end. Both settings go through this process's own
// environment, which the child inherits because CreateProcessW gets no block of its own, so they
// must be set before the start. A null folder leaves the child in this process's current
// directory.
ProgramRun Start(const std::wstring &arguments, const char *mode, const wchar_t *folder = nullptr, const std::wstring &launcher = {})
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t report_path[MAX_PATH];
    // With 0 as the number, GetTempFileNameW picks a free name and creates the file, so reading it
    // below gives an empty report when the program never ran.
    GetTempFileNameW(temp, L"zfe", 0, report_path);
    SetEnvironmentVariableW(L"ZELMOR_FAKE_ENGINE_REPORT", report_path);
    SetEnvironmentVariableA("ZELMOR_FAKE_ENGINE", mode);

    // The quotes keep a folder with spaces in one piece, since without an application name
    // CreateProcessW takes the program from the first token of the line.
    std::wstring command = L"\"" + ProgramPath() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    if (!launcher.empty())
        command = launcher + L" " + ProgramPath() + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    ProgramRun run;
    // CreateProcessW may write into the command line, hence the mutable buffer from data(). With a
    // launcher, the handle waited on and the exit code are those of the launcher.
    run.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process);
    if (!run.started) {
        run.error = GetLastError();
    } else {
        // A run that hangs is ended after 30 seconds. 99 differs from the 0 and 1 that the tests
        // expect, so a hang cannot pass for a normal end.
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::ifstream in(report_path);
    for (std::string line; std::getline(in, line);)
        run.report.push_back(line);
    // The file must be closed first, because Windows does not delete it while this stream holds it
    // open.
    in.close();
    DeleteFileW(report_path);
    return run;
}

} // namespace

TEST(Program, HandsItsArgumentsToTheEngineAsUtf8)
{
    // 0xD800 is the first half of a surrogate pair and a space follows it, so the middle argument
    // has no UTF-8 form. It must arrive as an empty argument: dropping it would move "y" from the
    // third place to the second.
    const std::wstring lone = std::wstring(L"x ") + wchar_t(0xD800) + L" y";
    struct Case
    {
        std::wstring arguments;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        { L"", {} },
        { L"a \"b c\" \u00fc", { "a", "b c", "\xc3\xbc" } },
        { lone, { "x", "", "y" } },
    };
    for (const Case &c : cases) {
        const ProgramRun run = Start(c.arguments, "close-after-frame");
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exit_code, 0u);
        // Received arguments are compared in hex, as the report holds them, so the expected bytes
        // go through the same conversion.
        std::vector<std::string> expected;
        for (const std::string &argument : c.received)
            expected.push_back(Hex(argument));
        EXPECT_EQ(run.lines("arg"), expected);
    }
}

TEST(Program, ACommandLineBeyondTheSystemsLimitIsRefusedOrCut)
{
    // 40 000 units: longer than any command line Windows takes (32 767 with the terminator). Windows
    // refuses to start it; wine cuts the line. Either way the program gets no more than the limit.
    const ProgramRun run = Start(std::wstring(40000, L'x'), "close-after-frame");
    if (!run.started) {
        EXPECT_TRUE(run.report.empty());
        return;
    }
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> arguments = run.lines("arg");
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_GT(arguments[0].size(), 0u);
    // Each "x" is one byte and so two hex digits, which makes half the length the number of
    // characters that arrived.
    EXPECT_LE(arguments[0].size() / 2, 32767u);
    EXPECT_EQ(arguments[0], Hex(std::string(arguments[0].size() / 2, 'x')));
}

// Two runs set side by side: one whose engine draws a frame and closes, and one whose engine is
// refused. The second must end with 1 before any plugin is registered or a frame reported.
TEST(Program, EndsWithZeroAfterTheWindowClosedAndOneWithoutAnEngine)
{
    const ProgramRun closed = Start(L"", "close-after-frame");
    ASSERT_TRUE(closed.started);
    EXPECT_EQ(closed.exit_code, 0u);
    EXPECT_EQ(closed.lines("before_frame_visible"), std::vector<std::string> { "0" });
    EXPECT_EQ(closed.lines("after_frame_visible"), std::vector<std::string> { "1" });
    EXPECT_EQ(closed.lines("plugin").size(), 16u);
    RECT frame {};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // Adjusting an empty rectangle leaves just the borders, with left and top negative. A frame of
    // { -8, -31, 8, 8 } would be 16 wide and 39 high, giving a client area of 1264x781.
    const std::string client = std::to_string(1280 - (frame.right - frame.left)) + "x" + std::to_string(820 - (frame.bottom - frame.top));
    EXPECT_EQ(closed.lines("size"), std::vector<std::string> { client }) << "the client area of 1280 x 820 at 96 dpi";

    const ProgramRun refused = Start(L"", "refuse");
    ASSERT_TRUE(refused.started);
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_TRUE(refused.lines("before_frame_visible").empty());
    EXPECT_TRUE(refused.lines("plugin").empty());
}

TEST(Program, StartedFromAConsoleItOpensNoneOfItsOwn)
{
    // cmd waits for the program and passes its exit code on.
    const ProgramRun run = Start(L"a", "close-after-frame", nullptr, L"cmd.exe /c");
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines("arg"), std::vector<std::string> { Hex("a") });
    // "resync" stands as a whole line without "=", so lines() would not find it and the report is
    // searched directly.
    EXPECT_TRUE(std::find(run.report.begin(), run.report.end(), "resync") == run.report.end()) << "a console of its own was opened";
}

// The start folder gets a data folder of its own, so a program that looked in its current
// directory would find one there and report the wrong path.
TEST(Program, TakesItsDataFromItsOwnFolderWhereverItIsStarted)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::wstring elsewhere = std::wstring(temp) + L"zelmor-elsewhere-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    CreateDirectoryW((elsewhere + L"\\data").c_str(), nullptr);
    const ProgramRun run = Start(L"", "close-after-frame", elsewhere.c_str());
    // The inner folder goes first, because RemoveDirectoryW takes only empty ones. Both go before
    // the first ASSERT, which would leave the test early.
    RemoveDirectoryW((elsewhere + L"\\data").c_str());
    RemoveDirectoryW(elsewhere.c_str());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines("data"), std::vector<std::string> { Hex(WideToUtf8((ExecutableFolder() + L"\\data").c_str())) });
}

TEST(Program, CarriesItsIconAndVersion)
{
    const std::wstring path = ProgramPath();
    // Mapped as data, so none of the program's code runs and its resources can still be found
    // through the handle.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(LoadIconW(module, MAKEINTRESOURCEW(101)), nullptr);
    // The icon group: seven images, 16 to 256 pixels, 32 bits each.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto *bytes = static_cast<const unsigned char *>(LockResource(LoadResource(module, group)));
    // The group begins with a header of 6 bytes whose last two are the image count, low byte
    // first. Entries of 14 bytes follow, so the second one starts at 6 + 14 = 20.
    const int count = bytes[4] | (bytes[5] << 8);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const unsigned char *entry = bytes + 6 + i * 14;
        // The width is a single byte and cannot hold 256, so the format writes that size as 0.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << "bits of the " << sizes.back() << " px image";
    }
    EXPECT_EQ(sizes, (std::vector<int> { 16, 24, 32, 48, 64, 128, 256 }));
    FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    // VerQueryValueW hands out pointers into info, here and for the strings below, so info must
    // outlive them and nothing is freed separately.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000004u);
    const std::map<std::wstring, std::wstring> strings {
        { L"FileVersion", L"1.0.0+4" },
        { L"ProductVersion", L"1.0.0+4" },
        { L"ProductName", L"Zelmor" },
        { L"FileDescription", L"Zelmor" },
        { L"InternalName", L"Zelmor" },
        { L"OriginalFilename", L"zelmor.exe" },
    };
    for (const auto &[name, expected] : strings) {
        wchar_t *value = nullptr;
        // The strings lie in a block named by language and code page in hex. A resource script
        // that used another pair would make this query fail even with the right texts.
        ASSERT_TRUE(
            VerQueryValueW(info.data(), (L"\\StringFileInfo\\040904e4\\" + name).c_str(), reinterpret_cast<void **>(&value), &length))
            << std::string(name.begin(), name.end());
        EXPECT_EQ(std::wstring(value), expected);
    }
}
