/*
 * Lets tests drive sign-in and server setup code with scripted answers instead of real services. A
 * test sets the public answer fields, runs the code under test and then reads the plain strings
 * recorded in calls, routes and validated. The fields are read when a method runs, so a change
 * between two calls shows in the second. The server configuration fake splits a request in two:
 * the event moves it to loading, and the result follows when the test calls saved or failed.
 */
#pragma once

#include "application/presentation/manager/blocs/server_config/server_config_bloc.h"
#include "application/presentation/screens/server_setup/sign_in_services.h"
#include "core/helper/errors/errors.h"

#include <QStringList>

#include <functional>

namespace zelmor::testing {

// Sign-in services that answer what the test set and record what the screens sent.
class FakeSignInServices : public SignInServices
{
public:
    static AccountProfileEntity account(AccountStatus status, bool mustChangePassword = false, QString statusMessage = {})
    {
        AccountProfileEntity entity;
        entity.status = status;
        entity.mustChangePassword = mustChangePassword;
        // Set only when there is text, so an account made without a message keeps the entity's own
        // default.
        if (!statusMessage.isEmpty())
            entity.statusMessage = statusMessage;
        return entity;
    }

    // The answer of a sign-in or guest entry: the failure's sentence when set, else the account.
    std::optional<QString> loginFailure;
    // An unscripted sign-in ends in an approved account, while an unscripted sign-up ends in a
    // pending one.
    AccountProfileEntity loginAccount = account(AccountStatus::approved);
    std::optional<QString> signupFailure;
    AccountProfileEntity signupAccount = account(AccountStatus::pending);
    bool guestsAllowed = true;
    QStringList domains = { QStringLiteral("acme.example.org") };
    PasswordChangeOutcome changeOutcome = PasswordChangeOutcome::changed;
    // A service that throws instead of answering (a keyring error, say).
    bool changeThrows = false;
    bool signOutThrows = false;

    // Entries stand in call order across the recording methods, so a test can check order as well
    // as arguments.
    QStringList calls;
    QStringList routes;

    // Answers with a copy of the flag, so a later change by the test does not reach an answer
    // already given.
    QCoro::Task<bool> isGuestAccessAllowed() override { co_return bool(guestsAllowed); }
    QCoro::Task<Result<AccountProfileEntity>> login(QString login, QString password, QString code) override
    {
        // The texts go in through one arg call, so a password holding "%1" is recorded as it is.
        // Brackets keep an empty password visible: login "ana" without password or code gives
        // "login ana [] ".
        calls << QStringLiteral("login %1 [%2] %3").arg(login, password, code);
        co_return answer(loginFailure, loginAccount);
    }
    QCoro::Task<Result<AccountProfileEntity>> guestLogin() override
    {
        calls << QStringLiteral("guest");
        co_return answer(loginFailure, loginAccount);
    }
    QCoro::Task<Result<AccountProfileEntity>> signup(QString name, QString contact, QString password, QString version) override
    {
        calls << QStringLiteral("signup %1 %2 [%3] %4").arg(name, contact, password, version);
        co_return answer(signupFailure, signupAccount);
    }
    QCoro::Task<QStringList> savedDomains() override { co_return QStringList(domains); }
    QCoro::Task<std::optional<SavedLogin>> savedLoginFor(QString domain) override
    {
        // Case is ignored, but the rest must match exactly. The saved login is fixed: neither
        // domains nor an earlier saveLogin or forgetLogin changes it.
        if (domain.toLower() == QLatin1String("acme.example.org"))
            co_return SavedLogin { QStringLiteral("ana"), QStringLiteral("saved-pass") };
        co_return std::nullopt;
    }
    // Runs inside saveLogin: a test closes the page there.
    std::function<void()> whileSaving;

    QCoro::Task<> saveLogin(QString domain, QString user, QString password) override
    {
        // Recorded before the hook runs, so the hook already finds this entry in calls.
        calls << QStringLiteral("save %1 %2 [%3]").arg(domain, user, password);
        if (whileSaving)
            whileSaving();
        co_return;
    }
    QCoro::Task<> forgetLogin(QString domain) override
    {
        calls << QStringLiteral("forget ") + domain;
        co_return;
    }
    QCoro::Task<> updateSavedPassword(QString host, QString password, QString identifier) override
    {
        calls << QStringLiteral("update %1 [%2] %3").arg(host, password, identifier);
        co_return;
    }
    QCoro::Task<PasswordChangeOutcome> changePassword(QString, QString) override
    {
        // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the
        // call itself.
        if (changeThrows)
            throw StateError(QStringLiteral("keyring read failed"));
        co_return PasswordChangeOutcome(changeOutcome);
    }
    QCoro::Task<> signOut() override
    {
        // Recorded before the throw, so a failed attempt still shows in calls.
        calls << QStringLiteral("signOut");
        if (signOutThrows)
            throw StateError(QStringLiteral("keyring write failed"));
        co_return;
    }
    QCoro::Task<> refreshProxy() override { co_return; }
    QString panelDirectoryOrigin() override { return QStringLiteral("https://127.0.0.2:1"); }
    void goReplacingHistory(const QString &route) override { routes << QStringLiteral("replace ") + route; }
    void go(const QString &route, const QVariantMap &query) override
    {
        // Of the query only "notice" is kept; without one the entry ends in a space.
        routes << QStringLiteral("go %1 %2").arg(route, query.value(QStringLiteral("notice")).toString());
    }
    void push(const QString &route, const QVariantMap &query) override
    {
        routes << QStringLiteral("push %1 %2").arg(route, query.value(QStringLiteral("from")).toString());
    }

private:
    // A set failure wins over the account, even when its text is empty.
    static Result<AccountProfileEntity> answer(const std::optional<QString> &failure, const AccountProfileEntity &account)
    {
        if (failure)
            return Result<AccountProfileEntity>::left(ServerFailure(*failure));
        return Result<AccountProfileEntity>::right(account);
    }
};

// A server configuration state holder that records the servers it was asked to verify and
// answers when the test says so.
class FakeServerConfig : public ServerConfigBloc
{
public:
    // The base gets null for its four dependencies, so onEvent below must not reach for any of
    // them.
    FakeServerConfig()
        : ServerConfigBloc(nullptr, nullptr, nullptr, nullptr)
    { }

    QStringList validated;

    void answer(ServerConfigState state) { emitState(std::move(state)); }
    void saved() { answer({ ServerConfigState::Kind::validatedAndSaved, {} }); }
    void failed(const QString &message) { answer({ ServerConfigState::Kind::error, message }); }

protected:
    // Other events also move the state to loading but leave no entry in validated.
    QCoro::Task<> onEvent(ServerConfigEvent event) override
    {
        if (const auto *request = std::get_if<ValidateAndSaveServerRequested>(&event))
            validated << request->selector;
        emitState({ ServerConfigState::Kind::loading, {} });
        co_return;
    }
};

} // namespace zelmor::testing
