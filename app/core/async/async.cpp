/*
 * Gives uncaught errors one way out: run() turns a throw into a report(), which passes the error
 * and a stack to the installed handler, or logs both when there is none. The handler sits in one
 * process-wide slot without a lock, so set it before other threads can report.
 */
#include "core/async/async.h"

#include "core/helper/type_names.h"

#include <QDebug>
#include <QLoggingCategory>

#include <execinfo.h>

namespace zelmor {

Q_LOGGING_CATEGORY(lcZone, "zelmor.zone")

namespace {
// Built on first use, so a report made during static initialisation finds a valid, empty slot.
GuardedZone::Handler &handlerSlot()
{
    static GuardedZone::Handler handler;
    return handler;
}
} // namespace

QCoro::Task<> finishedTask()
{
    co_return;
}

void GuardedZone::setHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

void GuardedZone::report(std::exception_ptr error, const QString &origin)
{
    try {
        // Shows where the error was reported; the frames between the throw and the catch are
        // already unwound.
        const QStringList stack = captureStack();
        if (auto &handler = handlerSlot()) {
            handler(error, stack, origin);
            return;
        }
        qCCritical(lcZone).noquote() << "Unhandled error" << (origin.isEmpty() ? QString() : QStringLiteral("in ") + origin)
                                     << errorText(error) << '\n'
                                     << stack.join(QLatin1Char('\n'));
    } catch (...) {
        // The handler of last resort must not throw back into an event loop.
    }
}

void GuardedZone::run(const std::function<void()> &work, const QString &origin)
{
    try {
        work();
    } catch (...) {
        report(std::current_exception(), origin);
    }
}

QStringList GuardedZone::captureStack()
{
    void *frames[32];
    const int count = backtrace(frames, 32);
    QStringList lines;
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return lines;
    // Skip this function and report() itself.
    for (int i = 2; i < count; ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        // "lib(mangled+0x12) [0x...]": demangle the name when there is one.
        const int open = line.indexOf(QLatin1Char('('));
        const int plus = line.indexOf(QLatin1Char('+'), open);
        // "lib(+0x12)" has nothing between the bracket and the plus, so its line stays as it is.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            if (const auto name = demangled(mangled.constData()))
                line = *name;
        }
        lines << line;
    }
    // backtrace_symbols() allocates the array and its strings as one block, so one free() releases
    // everything.
    free(symbols);
    return lines;
}

} // namespace zelmor
