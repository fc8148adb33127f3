/*
 * Exercises reportErrorInBackground, which hands an error to whatever reporter the installed
 * source returns at that moment. A recording reporter keeps what it is given, so the tests can
 * check source, fatal flag, stack and text. When no reporter can be had, the error has to end up
 * in the log instead, without an exception reaching the caller. The installed source is shared by
 * the process, so the fixture resets it after each test.
 */
#include "core/reporting/client_error_reporter.h"

#include "core/helper/errors/errors.h"

#include "coro_test.h"
#include "log_capture.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// What one report carried. The stack is kept only as a number of lines, since its content depends
// on the build and platform.
struct Capture
{
    QString source;
    bool fatal = false;
    int stackLines = 0;
    QString error;
};

class RecordingReporter final : public ClientErrorReporter
{
public:
    // Notes the call and reports success at once, without suspending. The exception is turned into
    // text here, so the checks can compare plain strings.
    QCoro::Task<ClientErrorReportResult> captureError(
        std::exception_ptr error, QStringList stack, bool fatal, QString source, QString, QString) override
    {
        captures.append({ source, fatal, int(stack.size()), errorText(error) });
        co_return ClientErrorReportResult::sent;
    }
    void installGlobalHandlers() override { }
    QCoro::Task<int> flushPending() override { co_return 0; }

    QList<Capture> captures;
};

// Wraps the error without throwing it, in the form that reporting expects.
std::exception_ptr failure(const QString &text)
{
    return std::make_exception_ptr(StateError(text));
}

class ReportErrorInBackground : public ::testing::Test
{
protected:
    // An installed source may hold references to locals of the finished test body, so it is
    // replaced by an empty one before another test can call it.
    void TearDown() override { ClientErrorReporter::install({}); }
};

} // namespace

TEST_F(ReportErrorInBackground, GoesToTheInstalledReporterAskedAtEachReport)
{
    auto first = std::make_shared<RecordingReporter>();
    auto second = std::make_shared<RecordingReporter>();
    auto current = first;
    int asked = 0;
    // Captures current by reference, so assigning to it below switches the reporter without a
    // second install. The counter shows that installing alone does not call the source.
    ClientErrorReporter::install([&current, &asked]() -> std::shared_ptr<ClientErrorReporter> {
        ++asked;
        return current;
    });
    EXPECT_EQ(asked, 0) << "installing builds no reporter";

    zelmor::testing::LogCapture log("zelmor.report", QtCriticalMsg);
    // Leaves out the third argument, and the report must then arrive as not fatal.
    reportErrorInBackground(failure(QStringLiteral("no route")), QStringLiteral("validate_server"));
    current = second;
    reportErrorInBackground(failure(QStringLiteral("bad file")), QStringLiteral("startup_init"), true);
    // Reports run in the background, so the test waits for the later of the two, for at most two
    // seconds.
    zelmor::testing::waitUntil([&second] { return !second->captures.isEmpty(); }, 2000);

    // ASSERT on the size, because the next lines index into the list.
    ASSERT_EQ(first->captures.size(), 1);
    EXPECT_EQ(first->captures[0].source, QStringLiteral("validate_server"));
    EXPECT_FALSE(first->captures[0].fatal);
    EXPECT_GT(first->captures[0].stackLines, 0) << "the stack of the call goes with the report";
    EXPECT_TRUE(first->captures[0].error.contains(QStringLiteral("no route")));
    ASSERT_EQ(second->captures.size(), 1) << "a reporter put in place later is the one used";
    EXPECT_TRUE(second->captures[0].fatal);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ReportErrorInBackground, WithoutAReporterTheErrorIsLoggedNotDropped)
{
    const struct
    {
        const char *name;
        ClientErrorReporter::Source source;
        const char *reason;
    } cases[] = {
        { "nothing installed", {}, "no error reporter installed" },
        { "the reporter cannot be had",
            []() -> std::shared_ptr<ClientErrorReporter> { throw StateError(QStringLiteral("not registered")); }, "not registered" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientErrorReporter::install(c.source);
        zelmor::testing::LogCapture log("zelmor.report", QtCriticalMsg);
        // The failing source must not throw into the caller, who is already dealing with an error
        // of its own.
        EXPECT_NO_THROW(reportErrorInBackground(failure(QStringLiteral("disk full")), QStringLiteral("save_server_profile")));
        // One line has to hold everything: why no reporter was available, where the error came
        // from and the error itself.
        ASSERT_EQ(log.lines().size(), 1);
        const QString line = log.lines().first();
        EXPECT_TRUE(line.contains(QLatin1String(c.reason))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("save_server_profile"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("disk full"))) << line.toStdString();
    }
}
