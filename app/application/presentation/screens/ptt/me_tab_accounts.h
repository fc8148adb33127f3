#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class AccountRepository;
class Clock;
class LogoutAccountUseCase;
class ServerProfileLocalDataSource;
class SharedPrefsStorageService;
class SwitchAccountUseCase;

// What a sign-out or an account switch stops or empties of the outgoing account, beyond what the
// account repository does itself. One seam, so that a test can hold a step.
class AccountLeaveSteps
{
public:
    virtual ~AccountLeaveSteps();
    // "Leave" to the channel session; none registered is skipped.
    virtual void leaveChannel() = 0;
    // The chat cache, the peer profiles and the conversation list kept in memory.
    virtual void emptyMemoryCaches() = 0;
    // Drafts (awaited), toasts and the blocked list.
    virtual QCoro::Task<> clearWrittenHere() = 0;
    virtual QCoro::Task<> stopPermissions() = 0;
    // The heartbeat ends with one last "off screen" report.
    virtual QCoro::Task<> stopPresence() = 0;
    virtual QCoro::Task<> closeLiveLink() = 0;
    virtual QCoro::Task<> forgetCapabilities() = 0;
    // The known ranks and what the directory remembered: a switch must not show them under the
    // incoming account.
    virtual void forgetDirectory() = 0;
    virtual QCoro::Task<> resetAudioMode() = 0;
};

// The services of this build.
class ProductionAccountLeaveSteps final : public AccountLeaveSteps
{
public:
    void leaveChannel() override;
    void emptyMemoryCaches() override;
    QCoro::Task<> clearWrittenHere() override;
    QCoro::Task<> stopPermissions() override;
    QCoro::Task<> stopPresence() override;
    QCoro::Task<> closeLiveLink() override;
    QCoro::Task<> forgetCapabilities() override;
    void forgetDirectory() override;
    QCoro::Task<> resetAudioMode() override;
};

// How a sign-out ended.
enum class SignOutEnding {
    // Another account signed in here took over: the app goes to "entry".
    handedOver,
    // Nobody is signed in here any more: the app goes to server setup.
    cleared,
    // The 12 s limit struck: cleared, and the step that hung was written down.
    clearedByLimit,
};

struct SignOutOutcome
{
    SignOutEnding ending = SignOutEnding::cleared;
    // The server could not be told (the logout use case failed, or the limit struck).
    bool serverUnreachable = false;
};

// The Me tab's saved accounts: which are signed in here, switching, removal and the sign-out
// sequence with its time limit. Everything runs on the UI thread; a sequence keeps what it needs
// alive by itself, so it may outlive the tab that started it.
class MeTabAccounts : public std::enable_shared_from_this<MeTabAccounts>
{
public:
    static constexpr qint64 signOutLimitMs = 12000;
    static inline const QString hungAtKey = QStringLiteral("sign_out_hung_at");

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<AccountLeaveSteps> steps;
        Clock *clock = nullptr;
        // Each may be absent; the Part's "when registered" steps are then skipped.
        std::shared_ptr<AccountRepository> repository;
        std::shared_ptr<ServerProfileLocalDataSource> servers;
        std::shared_ptr<LogoutAccountUseCase> logout;
        std::shared_ptr<SwitchAccountUseCase> switcher;
    };
    static Dependencies productionDependencies();

    explicit MeTabAccounts(Dependencies dependencies);

    // A session token is stored in the account's own scope.
    QCoro::Task<bool> hasSavedSession(AccountProfileEntity account);
    // The active server's accounts that are signed in here, without `except`, newest first;
    // empty on any failure.
    QCoro::Task<QList<AccountProfileEntity>> signedInAccountsExcept(std::optional<QString> except);
    // The signed-in accounts in the repository's order, for the accounts section; empty on failure.
    QCoro::Task<QList<AccountProfileEntity>> signedInAccounts();
    // Server id to its short host label; labels found before a failure stay.
    QHash<QString, QString> hostLabels() const;

    // Makes `account` the active one and marks the device as signed in. A failure leaves the
    // flags as they were and is returned as its message.
    QCoro::Task<std::optional<QString>> activate(AccountProfileEntity account);
    // The outgoing account's caches go, then `account` becomes active.
    QCoro::Task<std::optional<QString>> switchTo(AccountProfileEntity account);
    // "Leave" to the channel session, before the user goes to add an account.
    void leaveChannel() { _deps.steps->leaveChannel(); }
    // Removes the account from this device; false when no repository is registered.
    QCoro::Task<bool> remove(QString accountId);

    // The steps under the 12 s limit. Once the limit struck no later step runs.
    QCoro::Task<SignOutOutcome> signOut();
    // The step the running sign-out has reached ("" before the first).
    [[nodiscard]] QString stepReached() const;

    // Forgets the sign-in on this device.
    static QCoro::Task<> clearThisDevice(std::shared_ptr<SharedPrefsStorageService> prefs);

private:
    struct Run;
    static QCoro::Task<std::optional<QString>> activateIn(
        std::shared_ptr<MeTabAccounts> self, AccountProfileEntity account, std::shared_ptr<Run> run);
    static QCoro::Task<SignOutOutcome> steps(std::shared_ptr<MeTabAccounts> self, std::shared_ptr<Run> run);

    Dependencies _deps;
    std::shared_ptr<Run> _run;
};

} // namespace zelmor
