#pragma once

// The one way a screen places a call: refused while another call is busy, confirmed by the user,
// started on the server, worded when refused, marked busy and shown on the call screen.
#include "core/calling/call_records.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The screen that asks: it shows the question and the call. The launch stops touching it once
// its object is gone.
class CallAsker
{
public:
    virtual ~CallAsker() = default;
    // content: "title", "body", "accept", "icon".
    virtual QCoro::Task<bool> confirmCall(QVariantMap content) = 0;
    // Opens the call screen for an outgoing call and returns when it closed; false when it could
    // not be shown.
    virtual QCoro::Task<bool> showCall(CallState call) = 0;
    virtual QObject *askerObject() = 0;
};

class CallLauncher
{
public:
    static inline const QString busyText = QStringLiteral("Finish the call you are on first.");
    static inline const QString oneFallback = QStringLiteral("Could not place the call.");
    static inline const QString groupFallback = QStringLiteral("Could not start the group call.");
    static inline const QString needsTwoText = QStringLiteral("Pick at least two people for a group call.");

    // The sentence for a refusal's code; the fallback for none or a code not in the table.
    static QString errorText(const std::optional<QString> &code, const QString &fallback);

    static QCoro::Task<> confirmAndCall(CallAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, QString name, qint64 userId);
    static QCoro::Task<> confirmAndStartGroup(CallAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, QList<qint64> userIds);

    // A launch is between its busy check and its call screen (or its stop).
    static bool launching();
};

// One open question of a view's launcher. Its answer is awaited on this object, not on the view,
// so a view that goes while asking can still answer no: a queued signal of an object on its way
// out is never delivered.
class CallQuestion : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void answered(bool yes);
};

// The launcher for a view: it asks through `confirmWanted` and pushes the call screen.
class CallLauncherController : public QObject, public CallAsker
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CallLauncherController)

public:
    explicit CallLauncherController(QObject *parent = nullptr);
    // A question still open is answered no, so its launch ends and the next one may start.
    ~CallLauncherController() override;

    Q_INVOKABLE void confirmAndCall(const QString &name, qint64 userId);
    // userIds: the people's ids (numbers).
    Q_INVOKABLE void confirmAndStartGroup(const QVariantList &userIds);
    // The question of `confirmWanted` was answered.
    Q_INVOKABLE void answer(bool yes);

    QCoro::Task<bool> confirmCall(QVariantMap content) override;
    QCoro::Task<bool> showCall(CallState call) override;
    QObject *askerObject() override { return this; }

Q_SIGNALS:
    void confirmWanted(const QVariantMap &content);
    void callScreenClosed();

private:
    QPointer<CallQuestion> _question;
};

} // namespace zelmor
