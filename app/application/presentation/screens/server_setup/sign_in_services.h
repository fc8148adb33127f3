#pragma once

#include "application/data/data_sources/account/password_change_service.h"
#include "core/account_scope/account_profile_entity.h"
#include "core/helper/either.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zelmor {

struct SavedLogin
{
    QString userName;
    QString password;
};

// What the sign-in screens ask of the account, saved-login, password and navigation services.
// The program registers ProductionSignInServices in the service locator; screen tests register
// or pass their own.
class SignInServices
{
public:
    virtual ~SignInServices();

    virtual QCoro::Task<bool> isGuestAccessAllowed() = 0;
    virtual QCoro::Task<Result<AccountProfileEntity>> login(QString login, QString password, QString connectionCode) = 0;
    virtual QCoro::Task<Result<AccountProfileEntity>> guestLogin() = 0;
    virtual QCoro::Task<Result<AccountProfileEntity>> signup(QString name, QString contact, QString password, QString appVersion) = 0;

    virtual QCoro::Task<QStringList> savedDomains() = 0;
    virtual QCoro::Task<std::optional<SavedLogin>> savedLoginFor(QString domain) = 0;
    virtual QCoro::Task<> saveLogin(QString domain, QString userName, QString password) = 0;
    virtual QCoro::Task<> forgetLogin(QString domain) = 0;
    virtual QCoro::Task<> updateSavedPassword(QString host, QString password, QString identifier) = 0;

    virtual QCoro::Task<PasswordChangeOutcome> changePassword(QString newPassword, QString confirmation) = 0;
    // Clears the stored sign-in (the route guard's stale sign-in clearing).
    virtual QCoro::Task<> signOut() = 0;

    virtual QCoro::Task<> refreshProxy() = 0;
    [[nodiscard]] virtual QString panelDirectoryOrigin() = 0;

    virtual void goReplacingHistory(const QString &route) = 0;
    virtual void go(const QString &route, const QVariantMap &query) = 0;
    virtual void push(const QString &route, const QVariantMap &query) = 0;
};

// The services of the running application, reached through the service locator when a screen
// asks (a missing one throws the locator's StateError), and the process-wide router and proxy.
class ProductionSignInServices : public SignInServices
{
public:
    QCoro::Task<bool> isGuestAccessAllowed() override;
    QCoro::Task<Result<AccountProfileEntity>> login(QString login, QString password, QString connectionCode) override;
    QCoro::Task<Result<AccountProfileEntity>> guestLogin() override;
    QCoro::Task<Result<AccountProfileEntity>> signup(QString name, QString contact, QString password, QString appVersion) override;
    QCoro::Task<QStringList> savedDomains() override;
    QCoro::Task<std::optional<SavedLogin>> savedLoginFor(QString domain) override;
    QCoro::Task<> saveLogin(QString domain, QString userName, QString password) override;
    QCoro::Task<> forgetLogin(QString domain) override;
    QCoro::Task<> updateSavedPassword(QString host, QString password, QString identifier) override;
    QCoro::Task<PasswordChangeOutcome> changePassword(QString newPassword, QString confirmation) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> refreshProxy() override;
    [[nodiscard]] QString panelDirectoryOrigin() override;
    void goReplacingHistory(const QString &route) override;
    void go(const QString &route, const QVariantMap &query) override;
    void push(const QString &route, const QVariantMap &query) override;
};

// The registered sign-in services, for the screen controllers QML creates.
std::shared_ptr<SignInServices> signInServices();

} // namespace zelmor
