/*
 * Keeps a copy of the start-up's latest answer and turns it into the values the gate's views show.
 * Each answerChanged from the start-up goes through takeAnswer(), which replaces the copy and then
 * notifies QML. checkAgain() has the start-up ask once more, and after the wait closed() is judged
 * on that copy.
 */
#include "application/presentation/screens/gate/app_gate_controller.h"

#include "application/presentation/screens/startup/app_startup.h"

namespace zelmor {

AppGateController::AppGateController(QObject *parent)
    : QObject(parent)
{ }

void AppGateController::setStartup(AppStartup *startup)
{
    if (_startup == startup)
        return;
    // Without this, the former start-up's later answers would overwrite the new one's.
    if (_startup)
        disconnect(_startup, nullptr, this, nullptr);
    _startup = startup;
    if (_startup)
        connect(_startup, &AppStartup::answerChanged, this, &AppGateController::takeAnswer);
    // The signal reports only later changes, so the present answer is fetched now; with no
    // start-up it becomes a default one.
    takeAnswer();
    Q_EMIT startupChanged();
}

void AppGateController::takeAnswer()
{
    _answer = _startup ? _startup->answer() : AppUpdateAnswer {};
    Q_EMIT answerChanged();
}

QString AppGateController::backBy() const
{
    if (!_answer.backBy)
        return {};
    return whenInWords(*_answer.backBy, Clock::instance().now());
}

QString AppGateController::whenInWords(const QDateTime &at, const QDateTime &now)
{
    const QDateTime local = at.toLocalTime();
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    // Both times are compared as local dates, since the UTC date can differ near midnight.
    if (local.date() == now.toLocalTime().date())
        return clock;
    return QString::number(local.date().day()) + QLatin1Char('/') + QString::number(local.date().month()) + QLatin1Char(' ') + clock;
}

QVariantList AppGateController::downloads() const
{
    QVariantList list;
    for (const AppDownloadChoice &choice : _answer.downloads) {
        list.append(QVariantMap {
            { QStringLiteral("kind"), choice.kind }, { QStringLiteral("label"), choice.label }, { QStringLiteral("url"), choice.url } });
    }
    return list;
}

void AppGateController::checkAgain()
{
    // A QCoro task runs at once up to its first wait, so _checking is already true when a second
    // tap arrives.
    if (_checking || !_startup)
        return;
    startDetached(checkAgainAsync(), QStringLiteral("gate_check_again"));
}

QCoro::Task<> AppGateController::checkAgainAsync()
{
    QPointer<AppGateController> self(this);
    QPointer<AppStartup> startup = _startup;
    // Read before the wait, because the answer may be replaced during it.
    const bool wasClosed = closed();
    _checking = true;
    _stillClosed = false;
    Q_EMIT checkingChanged();
    co_await startup->askAgainFromTheGate();
    if (!self)
        co_return;
    _checking = false;
    // Only the closed view says "still closed"; a new answer that is an update shows that view.
    _stillClosed = wasClosed && closed();
    Q_EMIT checkingChanged();
}

void AppGateController::carryOn()
{
    // Checked here as well as in the view, so a call from QML cannot pass an answer that stops the
    // app.
    if (_startup && canCarryOn())
        _startup->carryOn();
}

} // namespace zelmor
