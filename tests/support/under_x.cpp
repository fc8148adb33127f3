/*
 * Runs a script under xvfb-run with Qt set to draw in software, and returns its exit code and
 * merged output.
 */
#include "under_x.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace zelmor::testing {

UnderX runUnderX(const QString &script, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"), { QStringLiteral("-a"), QStringLiteral("bash"), QStringLiteral("-c"), script });
    UnderX ran;
    ran.finished = child.waitForFinished(timeoutMs);
    if (!ran.finished)
        child.kill();
    // waitForFinished is also false when xvfb-run could not start, so -1 covers that as well as a
    // timeout.
    ran.exitCode = ran.finished ? child.exitCode() : -1;
    ran.output = QString::fromLocal8Bit(child.readAll());
    return ran;
}

} // namespace zelmor::testing
