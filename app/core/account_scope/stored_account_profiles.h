#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

#include <functional>

namespace zelmor {

class SharedPrefsStorageService;

// The stored account list: preference "account_profiles", a JSON array of profile objects. The
// one reader and writer of that list; the storage form never holds the token or the
// password-change demand.
class StoredAccountProfiles
{
public:
    static const QString preferenceKey;

    // Camel-case keys first, then the snake-case or older ones; values taken as text.
    static AccountProfileEntity fromJson(const QJsonObject &json);
    [[nodiscard]] static QJsonObject toJson(const AccountProfileEntity &profile);

    // Every stored profile of every server, in stored order. A missing or unreadable list is
    // empty; elements that are not objects are skipped (and logged), so one damaged entry does
    // not lock every account out.
    static QList<AccountProfileEntity> read(const SharedPrefsStorageService &prefs);
    static QCoro::Task<> write(std::reference_wrapper<SharedPrefsStorageService> prefs, QList<AccountProfileEntity> profiles);

    // The stored profile of `accountId` on `serverId` (both compared trimmed), if any.
    static std::optional<AccountProfileEntity> find(
        const SharedPrefsStorageService &prefs, const QString &serverId, const QString &accountId);
};

} // namespace zelmor
