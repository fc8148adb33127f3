/*
 * Runs a connection check for the address typed in a sheet and turns its report into the text and
 * rows that QML shows. check() starts checkAsync() detached; it drops the old report, awaits the
 * shared check and stores the new report, and the getters build their text from that stored report
 * at each read. viewChanged goes out when a run starts and again when its result is kept. A run
 * number, the disposed flag and a guarded pointer decide after the wait whether a result still
 * counts.
 */
#include "application/presentation/screens/connection_check/connection_check_sheet_controller.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/network/device_network.h"

namespace zelmor {

ConnectionCheckSheetController::ConnectionCheckSheetController(QObject *parent)
    : ConnectionCheckSheetController(std::make_shared<ConnectionCheck>(ConnectionCheck::defaultRelayPort), parent)
{ }

ConnectionCheckSheetController::ConnectionCheckSheetController(std::shared_ptr<ConnectionCheck> check, QObject *parent)
    : QObject(parent)
    , _check(std::move(check))
{
    // Refusing null here lets checkAsync() use the pointer without a test of its own.
    if (!_check)
        throw StateError(QStringLiteral("The connection check sheet needs a connection check."));
}

ConnectionCheckSheetController::~ConnectionCheckSheetController()
{
    _disposed = true;
}

void ConnectionCheckSheetController::setAddress(const QString &address)
{
    // Unchanged text emits nothing, so a two-way binding from QML cannot loop.
    if (_address == address)
        return;
    _address = address;
    Q_EMIT addressChanged();
}

QString ConnectionCheckSheetController::addressLine() const
{
    const QString trimmed = _address.trimmed();
    return trimmed.isEmpty() ? noAddressLine : trimmed;
}

std::optional<QString> ConnectionCheckSheetController::wayOutFor(const std::optional<QString> &description)
{
    // Claiming "directly" for a tunnelled device would send the user away from the VPN advice.
    if (!description || description->trimmed().isEmpty())
        return std::nullopt;
    return description->startsWith(DeviceNetwork::throughTunnel) ? throughATunnel : directly;
}

QString ConnectionCheckSheetController::wayOut() const
{
    return _report ? wayOutFor(_report->networkDescription).value_or(QString()) : QString();
}

QString ConnectionCheckSheetController::networkDescription() const
{
    return _report ? _report->networkDescription.value_or(QString()) : QString();
}

QString ConnectionCheckSheetController::stepLine(const CheckStep &step)
{
    QString line = step.label + QStringLiteral(" — ") + step.words;
    // Only a step that got through shows its time: 1234 ms is divided to 1.234 and printed with
    // one decimal, which adds " in 1.2s".
    if (step.reached == Reached::yes)
        line += QStringLiteral(" in ") + QString::number(double(step.tookMs) / 1000.0, 'f', 1) + QStringLiteral("s");
    return line;
}

QVariantList ConnectionCheckSheetController::steps() const
{
    QVariantList rows;
    if (!_report)
        return rows;
    for (const CheckStep &step : _report->steps) {
        const QString outcome = step.reached == Reached::yes ? QStringLiteral("yes")
            : step.reached == Reached::no                    ? QStringLiteral("no")
                                                             : QStringLiteral("notTried");
        rows << QVariantMap { { QStringLiteral("outcome"), outcome }, { QStringLiteral("text"), stepLine(step) } };
    }
    return rows;
}

void ConnectionCheckSheetController::check()
{
    startDetached(checkAsync(), QStringLiteral("ConnectionCheckSheetController"));
}

QCoro::Task<> ConnectionCheckSheetController::checkAsync()
{
    // The controller may be destroyed while the coroutine waits, so self is tested before any
    // member is read afterwards.
    QPointer<ConnectionCheckSheetController> self(this);
    // The newest run wins. If a second check starts during the first, _run becomes 2, and the
    // first one, holding 1, returns without touching the report or ending the second one's
    // checking state.
    const quint64 run = ++_run;
    _checking = true;
    _report.reset();
    Q_EMIT viewChanged();
    // This copy lives in the coroutine frame and keeps the check alive even if the controller goes
    // away during the wait.
    std::shared_ptr<ConnectionCheck> check = _check;
    ConnectionReport report = co_await check->run(_address.trimmed());
    if (!self || _disposed || run != _run)
        co_return;
    // Report and flag are both set before the signal, so bindings that read again see one
    // consistent state.
    _report = std::move(report);
    _checking = false;
    Q_EMIT viewChanged();
}

void ConnectionCheckSheetController::dispose()
{
    _disposed = true;
}

} // namespace zelmor
