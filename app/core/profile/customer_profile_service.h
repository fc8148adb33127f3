#pragma once

#include "core/notices/what_happened.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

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

    // The ids (above 0) of another member's pictures, in the server's order; empty for an id of 0
    // or less, without a stored token, or on any failure.
    QCoro::Task<QList<qint64>> theirPictures(qint64 userId);
    // The address of one of them on this server, without its token: the picture store adds the
    // current one when it fetches, so no view ever holds it. None without a stored token.
    QCoro::Task<std::optional<QString>> theirPictureUrl(qint64 userId, qint64 pictureId);

    // A member's picture address on this server with the picture store's version in "v", and
    // without its token: the picture store adds the current one when it fetches, so no view
    // holds it. None for an id below 1, without a stored token or a trusted base.
    QCoro::Task<std::optional<QString>> avatarUrl(qint64 userId);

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
