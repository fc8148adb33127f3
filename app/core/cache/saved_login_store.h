#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zelmor {

class SharedPrefsStorageService;

// The user names and passwords the user chose to keep at sign-in, per server domain. They live
// only in the secure store (one JSON value), never in the preferences or a log.
class SavedLoginStore
{
public:
    static inline const QString storageKey = QStringLiteral("saved_logins");

    explicit SavedLoginStore(SharedPrefsStorageService &prefs);

    QCoro::Task<> save(QString domain, QString userName, QString password);
    QCoro::Task<> forget(QString domain);
    // (user name, password), or none.
    QCoro::Task<std::optional<std::pair<QString, QString>>> forDomain(QString domain);
    QCoro::Task<QStringList> domains();
    // Puts the new password on the saved logins of one host; the number changed. With an empty
    // user name only a host with exactly one saved login is changed.
    QCoro::Task<int> updatePasswordForHost(QString host, QString newPassword, QString userName = {});

    // "host[:port]" in lower case (port only when it is neither 80 nor 443); empty when unreadable.
    static QString hostForm(const QString &address);

private:
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
