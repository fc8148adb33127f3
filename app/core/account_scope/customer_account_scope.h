#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Keeps the running code's unscoped account keys apart from each account's saved copy
// (key + "::" + scope id), so switching account or server saves the outgoing account's state
// and brings back the incoming one's. No state of its own: every call reads the store afresh.
class CustomerAccountScope
{
public:
    // Secure store: the session and admission tokens.
    static const QStringList secureSessionKeys;
    // String preferences bound to the account.
    static const QStringList runtimePreferenceKeys;
    // Bool preferences; a false flag is never kept in a scope.
    static const QStringList sessionFlagKeys;
    // Integer preferences bound to the account (grants of its sign-in).
    static const QStringList runtimeIntKeys;

    static QString normalizeId(const QString &id);
    static QString scopeId(const QString &serverId, const QString &accountId);
    static QString scopedKey(const QString &key, const QString &scopeId);
    static QString activeAccountKeyForServer(const QString &serverId);
    static QString defaultServerId();

    static QString activeServerId(const SharedPrefsStorageService &prefs);
    static std::optional<QString> activeAccountIdForServer(const SharedPrefsStorageService &prefs, const QString &serverId);
    static std::optional<QString> activeAccountId(const SharedPrefsStorageService &prefs);
    static std::optional<QString> activeScopeId(const SharedPrefsStorageService &prefs);
    static QString databaseScopeId(const SharedPrefsStorageService &prefs);
    // The key under the signed-in account's scope; the bare key when nobody is signed in.
    static QString activeScopedKey(const SharedPrefsStorageService &prefs, const QString &key);

    // The coroutines hold on to `prefs` across their waits: the application's one store, which
    // outlives them.
    static QCoro::Task<> setActiveAccountForServer(
        std::reference_wrapper<SharedPrefsStorageService> prefs, QString serverId, QString accountId);
    static QCoro::Task<> clearActiveAccountForServer(std::reference_wrapper<SharedPrefsStorageService> prefs, QString serverId);

    static QCoro::Task<> saveActiveRuntimeToScope(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scopeId);
    // Afterwards the unscoped keys hold exactly the scope's state.
    static QCoro::Task<> restoreRuntimeFromScope(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scopeId);
    static QCoro::Task<> clearScopedRuntime(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scopeId);
    static QCoro::Task<> clearActiveRuntime(std::reference_wrapper<SharedPrefsStorageService> prefs, bool clearSecureSession = true);
};

} // namespace zelmor
