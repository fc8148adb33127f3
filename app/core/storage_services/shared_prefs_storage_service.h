#pragma once

#include "core/async/async.h"
#include "core/storage_services/secure_key_store.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace zelmor {

// The one store for small persistent values: typed preferences (an ini file in the user's
// config folder) and secrets (the desktop keyring), with a cache in front of the keyring.
//
// Preference writes take effect in memory at once, for every service on the same file in this
// process, and reach the disk on a background thread: writes made while a save runs go out together
// in the next one. Syncing the file on the UI thread cost 60 ms a write (p95 near 100 ms on a loaded
// machine), and joining a channel writes five. The last service on a file saves what is left when it
// goes, so a normal quit keeps every write.
//
// Unlike a plain write-through cache, the secret cache changes only once the keyring confirmed
// the change: a failed write or removal leaves the old value visible (and the error reaches the
// caller), so what this process believes always matches what the next launch will find. A failed
// removal is retried in the background until it succeeds or a newer write to the key supersedes it.
// Operations on one secret key run one after another, in the order they were asked for.
class PreferenceFile;

class SharedPrefsStorageService
{
public:
    // `settingsPath` empty: "preferences.ini" in the application's config folder.
    explicit SharedPrefsStorageService(
        std::unique_ptr<SecureKeyStore> secureStore, QString settingsPath = {}, Clock &clock = Clock::instance());
    ~SharedPrefsStorageService();
    SharedPrefsStorageService(const SharedPrefsStorageService &) = delete;
    SharedPrefsStorageService &operator=(const SharedPrefsStorageService &) = delete;

    // Opens the preferences store. A second call is a StateError; every preference operation
    // before it is one too.
    QCoro::Task<SharedPrefsStorageService *> init();
    [[nodiscard]] bool isInitialised() const { return _settings != nullptr; }

    // Typed reads: a missing key, or one that holds another type, reads as missing.
    [[nodiscard]] std::optional<QString> getStringValue(const QString &key) const;
    [[nodiscard]] bool getBoolValue(const QString &key, bool defaultValue = false) const;
    [[nodiscard]] qint64 getIntValue(const QString &key, qint64 defaultValue = 0) const;
    [[nodiscard]] double getDoubleValue(const QString &key, double defaultValue = 0.0) const;
    [[nodiscard]] QStringList getStringListValue(const QString &key) const;
    [[nodiscard]] bool containsKey(const QString &key) const;

    // Writes complete once every reader sees the value; the disk follows in the background. A save
    // the disk refuses is logged and tried again with the next write and at the end.
    QCoro::Task<> setStringValue(QString key, QString value);
    QCoro::Task<> setBoolValue(QString key, bool value);
    QCoro::Task<> setIntValue(QString key, qint64 value);
    QCoro::Task<> setDoubleValue(QString key, double value);
    QCoro::Task<> setStringList(QString key, QStringList value);
    QCoro::Task<> removeKey(QString key);
    // Blocks until every preference written so far is on disk.
    void flush();

    // Secrets. These do not depend on init().
    QCoro::Task<std::optional<QString>> getSecureStringValue(QString key);
    QCoro::Task<> setSecureStringValue(QString key, QString value);
    QCoro::Task<> removeSecureKey(QString key);
    // False when secrets are kept in memory for this run only.
    [[nodiscard]] bool secretsPersist() const { return _secure->persistent(); }
    // True while no read, write or removal of a secret is under way or queued.
    [[nodiscard]] bool secretsSettled() const;

    // Delays between attempts to remove a secret after a failed removal (ms).
    static constexpr qint64 removalRetryDelaysMs[] = { 2'000, 10'000, 60'000, 300'000 };

private:
    enum class Type : char { string = 's', boolean = 'b', integer = 'i', real = 'd', list = 'l' };
    [[nodiscard]] std::optional<QString> raw(const QString &key, Type type) const;
    QCoro::Task<> put(QString key, Type type, QString payload);
    void requireInit() const;
    static QString storageKey(const QString &key);

    // Runs `work` after every earlier operation on `key` has finished.
    Shared<void> enqueue(const QString &key, std::function<QCoro::Task<>()> work);
    QCoro::Task<> readSecret(QString key);
    QCoro::Task<> writeSecret(QString key, QString value);
    QCoro::Task<> removeSecret(QString key, std::optional<quint64> generation);
    QCoro::Task<> runAfter(std::optional<Shared<void>> previous, std::function<QCoro::Task<>()> work);
    void scheduleRemovalRetry(const QString &key, quint64 generation, int attempt);

    std::unique_ptr<SecureKeyStore> _secure;
    QString _settingsPath;
    Clock &_clock;
    std::shared_ptr<PreferenceFile> _settings;
    QHash<QString, std::optional<QString>> _secureCache;
    std::map<QString, Shared<void>> _secureQueue;
    QHash<QString, quint64> _secureGeneration;
    Lifetime _lifetime;
};

// The application-wide preferences service, from the service locator.
SharedPrefsStorageService &prefs();

} // namespace zelmor
