/*
 * Carries a wish to call one person or a group through the busy check, the user's confirmation and
 * the server's start to the call screen, and ends on the server a started call that could not be
 * shown. The two launch coroutines differ in their question, their request and the group's minimum
 * size, then meet in land(), which settles the outcome. The asker's object is held weakly and
 * looked at again after the busy check, the question and the server's answer, since the view can
 * go during each wait. The controller at the end is the asker for a QML view: a signal puts the
 * question, answer() brings the reply back.
 */
#include "application/presentation/screens/calling/call_launcher.h"

#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/incoming_call_watch.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QCoroSignal>
#include <QHash>
#include <QPointer>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("call launcher");

// One flag for the whole process, so launchers in different views hold each other off as well.
bool launchRunning = false;

// Holds the one launch; a second press meanwhile would pass the busy check too and place a
// second call.
class LaunchHold
{
public:
    LaunchHold() { launchRunning = true; }
    ~LaunchHold() { release(); }
    LaunchHold(const LaunchHold &) = delete;
    LaunchHold &operator=(const LaunchHold &) = delete;
    // land() releases early and the destructor calls this again. _held makes the second call do
    // nothing; without it, a launch that ends late would clear the flag of one that began after
    // the early release.
    void release()
    {
        if (_held)
            launchRunning = false;
        _held = false;
    }

private:
    bool _held = true;
};

const QHash<QString, QString> &errorTable()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("customer_call_placing_off"), QStringLiteral("Calling is turned off for your account.") },
        { QStringLiteral("customer_call_callee_unavailable"), QStringLiteral("This person cannot receive calls right now.") },
        { QStringLiteral("customer_call_bad_callee"), QStringLiteral("This person cannot be called.") },
        { QStringLiteral("customer_call_already_active"), CallLauncher::busyText },
        { QStringLiteral("customer_call_not_while_on_channel"),
            QStringLiteral("This person does not take calls while they are on a channel.") },
        { QStringLiteral("customer_group_call_off"), QStringLiteral("Group calling is turned off for your account.") },
        { QStringLiteral("customer_group_call_needs_two"), CallLauncher::needsTwoText },
        { QStringLiteral("customer_group_call_no_reachable"), QStringLiteral("None of the people you picked can join a call right now.") },
        { CustomerCallService::notSignedIn, QStringLiteral("Please sign in again.") },
    };
    return table;
}

QVariantMap question(const QString &title, const QString &body, const QString &accept, const QString &icon)
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("body"), body }, { QStringLiteral("accept"), accept },
        { QStringLiteral("icon"), icon } };
}

// True means the launch must stop and the user has been told why. The guard's quick answer settles
// the free case without a wait; when it says busy, stillBusy() is awaited, and its no lets the
// launch go on after all.
QCoro::Task<bool> refuseIfBusy()
{
    auto &guard = ActiveCallGuard::instance();
    if (guard.canStartCall())
        co_return false;
    if (!co_await guard.stillBusy())
        co_return false;
    AppNotifications::instance().warning(CallLauncher::busyText);
    co_return true;
}

// A call the server started that nobody will see would ring on with no one to end it.
QCoro::Task<> endUnshown(std::shared_ptr<SharedPrefsStorageService> prefs, QString callId)
{
    if (!CustomerCallService::isUsableCallId(callId))
        co_return;
    // The shared pointer is taken by value, so the preferences this service is built from outlive
    // the wait.
    CustomerCallService calls(*prefs);
    co_await calls.end(callId);
}

// `hold` refers into the frame of the launch that awaits this coroutine, so it stays valid until
// this returns.
QCoro::Task<> land(CallAsker &asker, QPointer<QObject> screen, std::shared_ptr<SharedPrefsStorageService> prefs, CallStartResult started,
    QString fallback, bool group, LaunchHold &hold)
{
    // A result without a call can still carry an id. That call is ended first, even when the
    // screen has gone; the error is shown only while there is a screen.
    if (!started.call) {
        if (started.unreadCallId)
            co_await endUnshown(prefs, *started.unreadCallId);
        if (screen)
            AppNotifications::instance().error(CallLauncher::errorText(started.error, fallback));
        co_return;
    }
    const CallState call = *started.call;
    if (!screen) {
        co_await endUnshown(prefs, call.callId);
        co_return;
    }
    auto &guard = ActiveCallGuard::instance();
    // A group call counts as connected from the start, even if its state still says ringing. A
    // call to one person is marked by its state.
    if (group || call.isAnswered())
        guard.connected(call.callId);
    else if (call.isRinging())
        guard.ringing(call.callId);
    // From here the guard refuses a second call.
    hold.release();
    // This returns only when the call screen has closed, perhaps much later, which is why the hold
    // is let go above. On false the guard's mark is taken back, or the user would stay busy with a
    // call no screen shows.
    if (!co_await asker.showCall(call)) {
        guard.ended(call.callId);
        co_await endUnshown(prefs, call.callId);
    }
}

} // namespace

QString CallLauncher::errorText(const std::optional<QString> &code, const QString &fallback)
{
    if (!code)
        return fallback;
    // "customer_group_call_off" gives its own sentence; a code the table lacks gives the fallback,
    // so a raw code never reaches the user.
    return errorTable().value(*code, fallback);
}

bool CallLauncher::launching()
{
    return launchRunning;
}

QCoro::Task<> CallLauncher::confirmAndCall(CallAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, QString name, qint64 userId)
{
    // A press during a running launch is dropped without a word. No wait lies between this check
    // and the hold, so two launches cannot both pass.
    if (launchRunning)
        co_return;
    LaunchHold hold;
    QPointer<QObject> screen(asker.askerObject());
    if (co_await refuseIfBusy() || !screen)
        co_return;
    const bool yes = co_await asker.confirmCall(question(QStringLiteral("Call ") + name + QStringLiteral("?"),
        QStringLiteral("Are you sure you want to place this call?"), QStringLiteral("Call"), QStringLiteral("call")));
    if (!screen || !yes)
        co_return;
    CustomerCallService calls(*prefs);
    CallStartResult started = co_await calls.start(userId);
    co_await land(asker, screen, prefs, std::move(started), oneFallback, false, hold);
}

QCoro::Task<> CallLauncher::confirmAndStartGroup(CallAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, QList<qint64> userIds)
{
    if (launchRunning)
        co_return;
    LaunchHold hold;
    QPointer<QObject> screen(asker.askerObject());
    if (co_await refuseIfBusy() || !screen)
        co_return;
    // Checked after the busy check, so someone on a call hears about that first. One id stops
    // here, two go on.
    if (userIds.size() < 2) {
        AppNotifications::instance().warning(needsTwoText);
        co_return;
    }
    const bool yes = co_await asker.confirmCall(
        question(QStringLiteral("Start a group call with ") + QString::number(userIds.size()) + QStringLiteral(" people?"),
            QStringLiteral("Everyone who answers will be in the same call together."), QStringLiteral("Start"), QStringLiteral("group")));
    if (!screen || !yes)
        co_return;
    CustomerCallService calls(*prefs);
    CallStartResult started = co_await calls.startGroup(std::move(userIds));
    co_await land(asker, screen, prefs, std::move(started), groupFallback, true, hold);
}

// ---- The view's launcher ----

CallLauncherController::CallLauncherController(QObject *parent)
    : QObject(parent)
{ }

CallLauncherController::~CallLauncherController()
{
    // A launch waiting on the question would otherwise wait for ever and hold every later one.
    answer(false);
}

// _question is null before the first question and again once its coroutine has ended, so an answer
// with nothing open does nothing.
void CallLauncherController::answer(bool yes)
{
    if (_question)
        Q_EMIT _question->answered(yes);
}

void CallLauncherController::confirmAndCall(const QString &name, qint64 userId)
{
    startDetached(CallLauncher::confirmAndCall(*this, sl().get<SharedPrefsStorageService>(), name, userId), origin);
}

void CallLauncherController::confirmAndStartGroup(const QVariantList &userIds)
{
    QList<qint64> ids;
    for (const QVariant &id : userIds)
        ids << id.toLongLong();
    startDetached(CallLauncher::confirmAndStartGroup(*this, sl().get<SharedPrefsStorageService>(), std::move(ids)), origin);
}

QCoro::Task<bool> CallLauncherController::confirmCall(QVariantMap content)
{
    // Owned by this coroutine, not by the view, so it survives the view's deletion during the
    // wait. Nothing after the wait may touch `this`.
    const auto question = std::make_unique<CallQuestion>();
    _question = question.get();
    // The view has to answer after this signal returns: the wait begins on the next line, and an
    // answer given inside the handler would come too early for it.
    Q_EMIT confirmWanted(content);
    const bool yes = co_await qCoro(question.get(), &CallQuestion::answered);
    co_return yes;
}

QCoro::Task<bool> CallLauncherController::showCall(CallState call)
{
    auto &router = AppRouter::instance();
    QVariantMap extra;
    extra.insert(QStringLiteral("call"), call.toJson().toVariantMap());
    extra.insert(QStringLiteral("incoming"), false);
    router.push(IncomingCallWatch::routeName, {}, extra);
    QPointer<RoutePage> screen = qobject_cast<RoutePage *>(router.top());
    // The redirect may have sent the push elsewhere (signed out meanwhile).
    if (!screen || screen->name() != IncomingCallWatch::routeName)
        co_return false;
    QPointer<CallLauncherController> self(this);
    // A page pushed over the call screen also changes the stack, but the call screen is still in
    // it, so the loop waits on. Only its removal ends the wait.
    while (screen && router.pages().contains(screen.data()))
        co_await qCoro(&router, &AppRouter::stackChanged);
    // The view may have gone while the call was up. The result is still true, so land() does not
    // end the call as unshown.
    if (self)
        Q_EMIT callScreenClosed();
    co_return true;
}

} // namespace zelmor
