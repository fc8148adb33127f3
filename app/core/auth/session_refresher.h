#pragma once

#include <QCoroTask>

#include <optional>

namespace zelmor {

// What session renewal and the policy refresh ask of the account layer. The composition
// registers the account repository behind it; tests give their own.
class SessionRefresher
{
public:
    virtual ~SessionRefresher() = default;
    // Renews the stored session: whether the renewed account may enter the app, or nothing when
    // nothing was renewed. Throws AccountRepositoryException as the account layer does.
    virtual QCoro::Task<std::optional<bool>> refreshSession() = 0;
    // Reloads the customer configuration with the stored session.
    virtual QCoro::Task<> refreshCustomerPolicy() = 0;
};

} // namespace zelmor
