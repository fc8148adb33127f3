#pragma once

#include "application/presentation/screens/startup/app_startup.h"
#include "core/updates/app_update_answer.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The service gate's state: what the answer says, in the form its views show, and the "check
// again" wait. It reaches start-up only through the ask-again and carry-on calls.
class AppGateController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The start-up whose answer the gate shows.
    Q_PROPERTY(AppStartup *startup READ startup WRITE setStartup NOTIFY startupChanged)
    // Maintenance: the closed view; otherwise the update view.
    Q_PROPERTY(bool closed READ closed NOTIFY answerChanged)
    Q_PROPERTY(QString title READ title NOTIFY answerChanged)
    Q_PROPERTY(QString message READ message NOTIFY answerChanged)
    // "" without a back-by time; else the clock part, with day/month first when not today.
    Q_PROPERTY(QString backBy READ backBy NOTIFY answerChanged)
    // The update must be taken before the app can be used.
    Q_PROPERTY(bool required READ required NOTIFY answerChanged)
    Q_PROPERTY(QString version READ version NOTIFY answerChanged)
    Q_PROPERTY(qint64 build READ build NOTIFY answerChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY answerChanged)
    // [{kind, label, url}] in the answer's order.
    Q_PROPERTY(QVariantList downloads READ downloads NOTIFY answerChanged)
    // An optional update: the gate offers "Not now".
    Q_PROPERTY(bool canCarryOn READ canCarryOn NOTIFY answerChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    // The last "check again" found the service still closed.
    Q_PROPERTY(bool stillClosed READ stillClosed NOTIFY checkingChanged)

public:
    explicit AppGateController(QObject *parent = nullptr);

    [[nodiscard]] AppStartup *startup() const { return _startup; }
    void setStartup(AppStartup *startup);
    [[nodiscard]] bool closed() const { return _answer.maintenanceOn; }
    [[nodiscard]] QString title() const { return _answer.title; }
    [[nodiscard]] QString message() const { return _answer.message; }
    [[nodiscard]] QString backBy() const;
    [[nodiscard]] bool required() const { return _answer.gate() == AppGate::mustUpdate; }
    [[nodiscard]] QString version() const { return _answer.version; }
    [[nodiscard]] qint64 build() const { return _answer.build; }
    [[nodiscard]] QString notes() const { return _answer.notes; }
    [[nodiscard]] QVariantList downloads() const;
    [[nodiscard]] bool canCarryOn() const { return !_answer.stopsTheApp(); }
    [[nodiscard]] bool checking() const { return _checking; }
    [[nodiscard]] bool stillClosed() const { return _stillClosed; }

    // Asks again; ignored while a check runs.
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void carryOn();

    // `at` in local time: "HH:mm" when on the same local day as `now`, else "d/M HH:mm".
    static QString whenInWords(const QDateTime &at, const QDateTime &now);

Q_SIGNALS:
    void startupChanged();
    void answerChanged();
    void checkingChanged();

private:
    QCoro::Task<> checkAgainAsync();
    void takeAnswer();

    QPointer<AppStartup> _startup;
    AppUpdateAnswer _answer;
    bool _checking = false;
    bool _stillClosed = false;
};

} // namespace zelmor
