/*
 * Opens QML prompt views above the whole interface and turns the way each one closes into a bool
 * that a coroutine can await. ask() makes a PromptOutcome, keeps its shared State, hands the
 * outcome to prompts::open() and then waits in prompts::result(). The State is shared because the
 * outcome dies with its view, while the waiting coroutine still has to read the answer. The
 * sign-out and permission functions choose the QML file and its texts and leave the rest to ask().
 */
#include "prompts.h"

#include "core/async/async.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/navigator_key.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

#include <coroutine>

namespace zelmor {

QString signOutMessage(const QString &accountName, bool movesToOtherAccount)
{
    if (movesToOtherAccount) {
        return QStringLiteral("You will be signed out of ") + accountName
            + QStringLiteral(" on this device and moved to your other account. Anything not sent yet is lost.");
    }
    return QStringLiteral("You will need your password to sign in again, and this device leaves any channel it is on. "
                          "Anything not sent yet is lost.");
}

// Shared by the outcome and the coroutine that waits for it. It has room for one waiter: a second
// await before the end would replace the first handle.
struct PromptOutcome::State
{
    bool done = false;
    bool accepted = false;
    std::coroutine_handle<> waiting;

    void finish(bool value)
    {
        // The first answer wins: after settle(true), the finish(false) from the destructor changes
        // nothing.
        if (done)
            return;
        done = true;
        accepted = value;
        // Taking the handle out leaves `waiting` empty, so the coroutine is resumed once. With no
        // waiter yet, the stored result is enough, because await_ready() then sees `done`.
        if (auto handle = std::exchange(waiting, {})) {
            // Resume from the event loop, never from inside the view's own teardown.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

PromptOutcome::PromptOutcome(QObject *parent)
    : QObject(parent)
    , _state(std::make_shared<State>())
{ }

PromptOutcome::~PromptOutcome()
{
    // A view destroyed without an answer resolves as refused, so its waiter does not hang.
    _state->finish(false);
}

void PromptOutcome::settle(bool accepted)
{
    _state->finish(accepted);
}

namespace prompts {

QQuickItem *overlayFor(QQuickItem *context, QQmlEngine **engine)
{
    // The root navigator's overlay when there is one, so the view covers tabs and sheets too.
    QQuickItem *host = NavigatorKey::instance().overlay();
    if (!host && context && context->window())
        host = context->window()->contentItem();
    *engine = context ? qmlEngine(context) : nullptr;
    // The context's engine comes first; the host's is asked when there is no context or it has no
    // engine.
    if (!*engine && host)
        *engine = qmlEngine(host);
    return host && *engine ? host : nullptr;
}

QObject *open(QQuickItem *context, const QString &file, QVariantMap properties, PromptOutcome *outcome)
{
    QQmlEngine *engine = nullptr;
    QQuickItem *host = overlayFor(context, &engine);
    if (!host)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Zelmor/application/presentation/widgets/prompts/") + file));
    // For items and popups this is the visual parent, which decides where the view is drawn;
    // setParent() below sets the QObject parent, which decides its lifetime.
    properties.insert(QStringLiteral("parent"), QVariant::fromValue<QObject *>(host));
    if (outcome)
        properties.insert(QStringLiteral("outcome"), QVariant::fromValue<QObject *>(outcome));
    QObject *prompt = component.createWithInitialProperties(properties, engine->rootContext());
    // On failure `outcome` has no new parent, so it still belongs to the caller.
    if (!prompt) {
        qWarning().noquote() << "A prompt could not be made:" << component.errorString();
        return nullptr;
    }
    // The view destroys itself once closed; its parent keeps the collector away until then.
    prompt->setParent(host);
    // Objects created from C++ start out owned by C++, and QML's destroy() is refused on those.
    QQmlEngine::setObjectOwnership(prompt, QQmlEngine::JavaScriptOwnership);
    // From here the outcome is deleted with the view, and its destructor gives the refusal if the
    // view never settled.
    if (outcome)
        outcome->setParent(prompt);
    QMetaObject::invokeMethod(prompt, "open");
    return prompt;
}

namespace {
struct OutcomeAwaiter
{
    std::shared_ptr<PromptOutcome::State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiting = handle; }
    bool await_resume() const noexcept { return state->accepted; }
};
} // namespace

// Takes the state by value, so the coroutine frame keeps it alive after the view and its outcome
// are gone.
QCoro::Task<bool> result(std::shared_ptr<PromptOutcome::State> state)
{
    OutcomeAwaiter awaiter { state };
    co_return co_await awaiter;
}

void dismiss(QPointer<QObject> prompt)
{
    // The QPointer turns null when the view is destroyed, so a late dismissal does nothing.
    if (prompt)
        QMetaObject::invokeMethod(prompt, "dismiss");
}

} // namespace prompts

namespace {

QCoro::Task<bool> ask(QQuickItem *context, QString file, QVariantMap properties)
{
    auto *outcome = new PromptOutcome;
    // Taken before open(), because a successful open() gives the outcome to the view, which may
    // delete it at any later time.
    auto state = outcome->state();
    // A prompt that cannot be shown counts as refused, so nothing is confirmed without the user
    // seeing the question.
    if (!prompts::open(context, file, std::move(properties), outcome)) {
        delete outcome;
        co_return false;
    }
    auto answer = prompts::result(state);
    co_return co_await std::move(answer);
}

} // namespace

QCoro::Task<bool> confirmSignOut(QQuickItem *context, QString accountName, bool movesToOtherAccount)
{
    QVariantMap properties { { QStringLiteral("message"), signOutMessage(accountName, movesToOtherAccount) } };
    auto asked = ask(context, QStringLiteral("SignOutConfirm.qml"), std::move(properties));
    co_return co_await std::move(asked);
}

QCoro::Task<bool> PermissionSheets::explain(QQuickItem *context, QString titleKey, QString reasonKey)
{
    const auto &texts = LocalizationScope::instance();
    QVariantMap properties { { QStringLiteral("objectName"), QStringLiteral("permission-explain-sheet") },
        { QStringLiteral("title"), texts.text(titleKey) }, { QStringLiteral("body"), texts.text(reasonKey) },
        { QStringLiteral("confirmLabel"), texts.text(QStringLiteral("permission.continue")) },
        { QStringLiteral("dismissLabel"), texts.text(QStringLiteral("permission.notNow")) } };
    auto asked = ask(context, QStringLiteral("PermissionSheet.qml"), std::move(properties));
    co_return co_await std::move(asked);
}

QCoro::Task<bool> PermissionSheets::openSettingsGuidance(QQuickItem *context, std::function<void()> openSettings, QString titleKey)
{
    const auto &texts = LocalizationScope::instance();
    QVariantMap properties { { QStringLiteral("objectName"), QStringLiteral("permission-settings-sheet") },
        { QStringLiteral("title"), texts.text(titleKey) }, { QStringLiteral("body"), texts.text(QStringLiteral("permission.blocked")) },
        { QStringLiteral("confirmLabel"), texts.text(QStringLiteral("action.openSettings")) },
        { QStringLiteral("dismissLabel"), texts.text(QStringLiteral("permission.notNow")) } };
    auto asked = ask(context, QStringLiteral("PermissionSheet.qml"), std::move(properties));
    const bool open = co_await std::move(asked);
    // An empty `openSettings` is skipped, and the caller still gets true for the user's choice.
    if (open && openSettings)
        GuardedZone::run(openSettings, QStringLiteral("open_settings"));
    co_return open;
}

} // namespace zelmor
