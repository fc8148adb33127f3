#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QJsonObject>

namespace zelmor {

struct CustomerLoginResponseModel;
struct CustomerDeviceRegistrationResponseModel;

// The storage form of an account profile (preference "account_profiles").
struct AccountProfileModel : AccountProfileEntity
{
    AccountProfileModel() = default;
    explicit AccountProfileModel(AccountProfileEntity entity)
        : AccountProfileEntity(std::move(entity))
    { }

    // Camel-case keys first, then the snake-case or older ones; values taken as text.
    static AccountProfileModel fromJson(const QJsonObject &json);
    // Never writes the token or the password-change demand.
    [[nodiscard]] QJsonObject toJson() const;
    // A copy with the token replaced (sign-out passes ""); the password-change demand is dropped.
    [[nodiscard]] AccountProfileModel copyWith(const QString &token) const;

    struct LoginExtras
    {
        std::optional<QString> connectionCode;
        std::optional<QString> host;
        std::optional<QString> loginEmail;
    };
    // The profile of a sign-in, guest sign-in or session-refresh answer.
    static AccountProfileModel fromCustomerLogin(const QString &displayNameFallback, const QString &accountId,
        const CustomerLoginResponseModel &answer, const QString &serverId, const LoginExtras &extras = {});
    // The profile of a registration request; it can never enter.
    static AccountProfileModel fromCustomerDeviceRegistration(const QString &displayName, const QString &accountId,
        const CustomerDeviceRegistrationResponseModel &answer, const QString &serverId);
};

} // namespace zelmor
