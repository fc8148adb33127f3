#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

// The sentence of the sign-out confirmation.
QString signOutMessage(const QString &accountName, bool movesToOtherAccount);

// Asks before the current account is signed out. True only when the user confirms; the stay
// button, a tap outside or back give false.
QCoro::Task<bool> confirmSignOut(QQuickItem *context, QString accountName, bool movesToOtherAccount);

// How a prompt view ended. The view calls settle() once when it closes; a view that goes away
// without settling counts as refused.
class PromptOutcome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the code that opens a prompt")
public:
    struct State;
    explicit PromptOutcome(QObject *parent = nullptr);
    ~PromptOutcome() override;
    Q_INVOKABLE void settle(bool accepted);
    [[nodiscard]] std::shared_ptr<State> state() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

namespace prompts {
// Where views that cover everything go: the root navigator's overlay when there is one, else
// `context`'s window; with the engine that makes them. Null when neither is known.
QQuickItem *overlayFor(QQuickItem *context, QQmlEngine **engine);
// Opens one of the prompt views above everything in `context`'s window; null when it cannot.
// The view gets `outcome` as its property of that name.
QObject *open(QQuickItem *context, const QString &file, QVariantMap properties, PromptOutcome *outcome = nullptr);
// Resolves with the outcome (false when the view went away without one).
QCoro::Task<bool> result(std::shared_ptr<PromptOutcome::State> state);
// Takes a view away, wherever it is; nothing when it is already gone.
void dismiss(QPointer<QObject> prompt);
} // namespace prompts

// Covers the interface with the "Signing you out…" card while `action` runs, and always takes
// it away afterwards. Returns the action's result or rethrows its error unchanged.
template <typename T> QCoro::Task<T> runWhileHolding(QQuickItem *context, std::function<QCoro::Task<T>()> action)
{
    QPointer<QObject> card = prompts::open(context, QStringLiteral("HoldingOverlay.qml"), {});
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            auto work = action();
            co_await std::move(work);
        } catch (...) {
            error = std::current_exception();
        }
        prompts::dismiss(card);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        try {
            auto work = action();
            value.emplace(co_await std::move(work));
        } catch (...) {
            error = std::current_exception();
        }
        prompts::dismiss(card);
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }
}

// Sheets that explain a device permission before the system asks, and that lead to the system
// settings after a refusal. The location permission is the one the members map asks for.
class PermissionSheets
{
public:
    static constexpr const char *locationTitleKey = "permission.location.title";
    static constexpr const char *locationReasonKey = "permission.location.reason";

    // True for "Continue"; false for "Not now" or when the sheet is dismissed.
    static QCoro::Task<bool> explain(QQuickItem *context, QString titleKey = QString::fromLatin1(locationTitleKey),
        QString reasonKey = QString::fromLatin1(locationReasonKey));
    // True when the user chose to open the settings; `openSettings` is started as the sheet closes
    // and is not waited for.
    static QCoro::Task<bool> openSettingsGuidance(
        QQuickItem *context, std::function<void()> openSettings, QString titleKey = QString::fromLatin1(locationTitleKey));
};

} // namespace zelmor
