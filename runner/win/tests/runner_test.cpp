// The program's own pieces: text conversion, argument splitting and the console decision.
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelmor;

TEST(WideToUtf8, ConvertsValidTextAndGivesEmptyForWhatCannotBe)
{
    const std::wstring long_text(40000, L'x');
    // A half without its partner empties the whole result, so the valid "a" and "b" around it are
    // lost too.
    const wchar_t lone[] = { L'a', 0xD800, L'b', 0 };
    // A proper pair is one character: 0xD83D and 0xDE00 combine to U+1F600, which takes four bytes
    // in UTF-8.
    const wchar_t pair[] = { 0xD83D, 0xDE00, 0 };
    struct Case
    {
        const wchar_t *in;
        std::string out;
    };
    const Case cases[] = {
        { nullptr, "" },
        { L"", "" },
        { L"a", "a" },
        { L"\u00fc", "\xc3\xbc" },
        { pair, "\xf0\x9f\x98\x80" },
        { lone, "" },
        // Longer input is cut at 32 767 units.
        { long_text.c_str(), std::string(32767, 'x') },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WideToUtf8(c.in), c.out);
}

// Places matter as much as texts here: an argument that cannot be converted and one written as ""
// both stay in the list as empty strings. In the last case the backslash makes the quote a literal
// character instead of the start of a quoted part.
TEST(EntrypointArguments, DropTheProgramPathAndKeepEveryPlace)
{
    const wchar_t lone[] = { L'p', L' ', L'x', L' ', 0xDC00, L' ', L'y', 0 };
    struct Case
    {
        const wchar_t *line;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { L"\"C:\\dir with space\\zelmor.exe\"", {} },
        { L"zelmor.exe a \"b c\" \u00fc", { "a", "b c", "\xc3\xbc" } },
        { lone, { "x", "", "y" } },
        { L"p \"\" a\\\"b", { "", "a\"b" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitArguments(c.line), c.arguments);
}

namespace {

// Stands in for the console calls. ConsoleApi takes plain function pointers, which carry no
// object, so the answers and counters have to be static.
struct FakeConsole
{
    static inline BOOL attaches = FALSE;
    static inline BOOL debugger = FALSE;
    static inline BOOL allocates = TRUE;
    static inline int allocations = 0;
    static inline int reopens = 0;
    static inline int resyncs = 0;
    static BOOL WINAPI Attach(DWORD process)
    {
        // Checked on each call, so attaching to any process but the parent fails the case that did
        // it.
        EXPECT_EQ(process, ATTACH_PARENT_PROCESS);
        return attaches;
    }
    static BOOL WINAPI Debugger() { return debugger; }
    static BOOL WINAPI Alloc()
    {
        ++allocations;
        return allocates;
    }
    static void Reopen() { ++reopens; }
    static void Resync() { ++resyncs; }
};

} // namespace

// The second row has both a parent console and a debugger, and the parent wins without an
// allocation. The last row lets the allocation fail: it was tried once, but nothing was opened, so
// no stream may be reopened.
TEST(Console, TheParentsConsoleFirstAnOwnOneOnlyUnderADebugger)
{
    const ConsoleApi api { &FakeConsole::Attach, &FakeConsole::Debugger, &FakeConsole::Alloc, &FakeConsole::Reopen };
    struct Case
    {
        BOOL parent, debugger, allocates;
        ConsoleOutcome outcome;
        int allocations, reopens;
    };
    const Case cases[] = {
        { TRUE, FALSE, TRUE, ConsoleOutcome::attached, 0, 0 },
        { TRUE, TRUE, TRUE, ConsoleOutcome::attached, 0, 0 },
        { FALSE, FALSE, TRUE, ConsoleOutcome::none, 0, 0 },
        { FALSE, TRUE, TRUE, ConsoleOutcome::opened, 1, 1 },
        { FALSE, TRUE, FALSE, ConsoleOutcome::none, 1, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parent << c.debugger << c.allocates);
        FakeConsole::attaches = c.parent;
        FakeConsole::debugger = c.debugger;
        FakeConsole::allocates = c.allocates;
        // The counters are shared by all rows, and without this reset the allocation of the fourth
        // row would still be counted in the fifth.
        FakeConsole::allocations = FakeConsole::reopens = FakeConsole::resyncs = 0;
        EXPECT_EQ(StartConsole(api, &FakeConsole::Resync), c.outcome);
        EXPECT_EQ(FakeConsole::allocations, c.allocations);
        EXPECT_EQ(FakeConsole::reopens, c.reopens);
        EXPECT_EQ(FakeConsole::resyncs, c.reopens) << "the engine re-reads its streams after each reopening";
    }
}
