#pragma once

#include "core/notices/what_happened.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace zelmor {

class SharedPrefsStorageService;

// The own-profile area of the customer API. Stateless: made on the spot over the preferences
// store. Requests carry the session token in the body and never throw: a failure answers the
// operation's empty value.
class CustomerProfileService
{
public:
    explicit CustomerProfileService(SharedPrefsStorageService &prefs);

    // The decisions taken about the account, in the server's order; empty without a stored
    // token, for an answer without a list of events, or on any error.
    QCoro::Task<QList<AccountEvent>> myRecord();

private:
    SharedPrefsStorageService &_prefs;
};

// Raised after the own name, bio or picture changed; views that show them reload.
class OwnProfileSignal : public QObject
{
    Q_OBJECT
public:
    static OwnProfileSignal &instance();

    void changed() { Q_EMIT notified(); }

Q_SIGNALS:
    void notified();

private:
    using QObject::QObject;
};

} // namespace zelmor
