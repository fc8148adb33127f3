#pragma once

#include <QCoroTask>

namespace zelmor {

class SharedPrefsStorageService;
struct CustomerSessionModel;

// Writes and clears the session tokens and flags that every user of the customer API reads,
// keeping the active account's scope in step.
class CustomerSessionStore
{
public:
    explicit CustomerSessionStore(SharedPrefsStorageService &prefs);
    virtual ~CustomerSessionStore();

    // A session without a refresh token keeps the stored one (the account's own).
    virtual QCoro::Task<> save(CustomerSessionModel session);
    virtual QCoro::Task<> clear();

private:
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
