/*
 * Keeps typed preferences in a shared PreferenceFile and secrets in a SecureKeyStore, each under
 * its own rules. A preference call needs init() first, escapes its key and tags or checks the
 * payload with a type letter. A secret call joins a chain of operations for its key: enqueue()
 * puts each step behind the unfinished one before it, and the cache changes only after the keyring
 * step has succeeded. A failed removal is tried again on the clock, and a generation number per
 * key tells a retry whether it is still wanted. Keyring steps check a lifetime guard before they
 * touch the cache.
 */
#include "core/storage_services/shared_prefs_storage_service.h"

#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/storage_services/preference_file.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

namespace zelmor {

Q_LOGGING_CATEGORY(lcPrefs, "zelmor.prefs")

SharedPrefsStorageService::SharedPrefsStorageService(std::unique_ptr<SecureKeyStore> secureStore, QString settingsPath, Clock &clock)
    : _secure(std::move(secureStore))
    , _settingsPath(std::move(settingsPath))
    , _clock(clock)
{ }

SharedPrefsStorageService::~SharedPrefsStorageService() = default;

QCoro::Task<SharedPrefsStorageService *> SharedPrefsStorageService::init()
{
    if (_settings)
        throw StateError(QStringLiteral("The preferences store is already initialised"));
    QString path = _settingsPath;
    if (path.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // On a first run the config folder may not exist yet; mkpath also makes its missing
        // parents.
        QDir().mkpath(folder);
        path = folder + QStringLiteral("/preferences.ini");
    }
    // If open() throws, _settings stays null, so init() can be called again.
    _settings = PreferenceFile::open(path);
    co_return this;
}

void SharedPrefsStorageService::requireInit() const
{
    if (!_settings)
        throw StateError(QStringLiteral("The preferences store is not initialised"));
}

// QSettings treats '/' and '\' as group separators; keys of ours may hold them (scope ids).
QString SharedPrefsStorageService::storageKey(const QString &key)
{
    QString escaped = key;
    // '%' goes first, or the escapes added below would be escaped again. In this order "a/b"
    // becomes "a%2Fb" while a key that is literally "a%2Fb" becomes "a%252Fb", so the two never
    // collide.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
    escaped.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    escaped.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return escaped;
}

// Values are kept as "<type letter>:<payload>" so their type survives the ini file.
std::optional<QString> SharedPrefsStorageService::raw(const QString &key, Type type) const
{
    requireInit();
    const auto stored = _settings->value(storageKey(key));
    if (!stored)
        return std::nullopt;
    const QString &text = *stored;
    // The size test keeps at(1) in range. "s:" is the shortest valid text and reads as an empty
    // string, not as missing; "i:42" asked for as a boolean fails on its letter.
    if (text.size() < 2 || text.at(1) != QLatin1Char(':') || text.at(0) != QLatin1Char(char(type)))
        return std::nullopt;
    return text.mid(2);
}

std::optional<QString> SharedPrefsStorageService::getStringValue(const QString &key) const
{
    return raw(key, Type::string);
}

bool SharedPrefsStorageService::getBoolValue(const QString &key, bool defaultValue) const
{
    const auto value = raw(key, Type::boolean);
    if (!value)
        return defaultValue;
    // A boolean payload other than "true" reads as false, not as defaultValue.
    return *value == QLatin1String("true");
}

qint64 SharedPrefsStorageService::getIntValue(const QString &key, qint64 defaultValue) const
{
    const auto value = raw(key, Type::integer);
    bool ok = false;
    // `ok` is set only by a full parse, so a missing key, "12x" and a number too large for 64 bits
    // all give the default, while a stored 0 is returned as 0.
    const qint64 number = value ? value->toLongLong(&ok) : 0;
    return ok ? number : defaultValue;
}

double SharedPrefsStorageService::getDoubleValue(const QString &key, double defaultValue) const
{
    const auto value = raw(key, Type::real);
    bool ok = false;
    const double number = value ? value->toDouble(&ok) : 0.0;
    return ok ? number : defaultValue;
}

QStringList SharedPrefsStorageService::getStringListValue(const QString &key) const
{
    const auto value = raw(key, Type::list);
    if (!value)
        return {};
    QStringList list;
    // A payload that is not a JSON array gives an empty list, the same as a missing key; items
    // that are not strings become empty strings.
    const auto array = QJsonDocument::fromJson(value->toUtf8()).array();
    for (const auto &item : array)
        list << item.toString();
    return list;
}

// Looks at the key alone, whatever type it holds, so this can be true while a typed read of
// another type still reports the key as missing.
bool SharedPrefsStorageService::containsKey(const QString &key) const
{
    requireInit();
    return _settings->contains(storageKey(key));
}

// The body never suspends, so the value is in memory by the time the task is returned. The
// StateError is thrown inside the coroutine and therefore reaches the caller through the task.
QCoro::Task<> SharedPrefsStorageService::put(QString key, Type type, QString payload)
{
    requireInit();
    _settings->set(storageKey(key), QString(QLatin1Char(char(type))) + QLatin1Char(':') + payload);
    co_return;
}

QCoro::Task<> SharedPrefsStorageService::setStringValue(QString key, QString value)
{
    return put(std::move(key), Type::string, std::move(value));
}

QCoro::Task<> SharedPrefsStorageService::setBoolValue(QString key, bool value)
{
    return put(std::move(key), Type::boolean, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<> SharedPrefsStorageService::setIntValue(QString key, qint64 value)
{
    return put(std::move(key), Type::integer, QString::number(value));
}

QCoro::Task<> SharedPrefsStorageService::setDoubleValue(QString key, double value)
{
    // 17 significant digits bring a double back exactly: 0.1 is kept as "d:0.10000000000000001"
    // and parses to the same value.
    return put(std::move(key), Type::real, QString::number(value, 'g', 17));
}

QCoro::Task<> SharedPrefsStorageService::setStringList(QString key, QStringList value)
{
    return put(
        std::move(key), Type::list, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> SharedPrefsStorageService::removeKey(QString key)
{
    requireInit();
    _settings->set(storageKey(key), std::nullopt);
    co_return;
}

void SharedPrefsStorageService::flush()
{
    // Before init() there is nothing to save, so this does nothing rather than throw.
    if (_settings)
        _settings->flush();
}

// --- secrets ---------------------------------------------------------------------------------

QCoro::Task<> SharedPrefsStorageService::runAfter(std::optional<Shared<void>> previous, std::function<QCoro::Task<>()> work)
{
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
            // The earlier operation's caller got its error; ours still runs.
        }
    }
    // `work` is a parameter by value, so the callable stays in this coroutine's frame until its
    // task has ended.
    co_await work();
}

Shared<void> SharedPrefsStorageService::enqueue(const QString &key, std::function<QCoro::Task<>()> work)
{
    std::optional<Shared<void>> previous;
    // Only an unfinished operation is waited for. Calls A, B, C in quick succession leave B
    // waiting on A and C on B, since each call becomes the new tail.
    if (auto it = _secureQueue.find(key); it != _secureQueue.end() && !it->second.isDone())
        previous = it->second;
    auto op = Shared<void>::start(runAfter(std::move(previous), std::move(work)));
    _secureQueue.insert_or_assign(key, op);
    return op;
}

// The queued secure-store steps. Member coroutines with parameters by value, so nothing they use
// lives in a lambda that may be gone while they run.
QCoro::Task<> SharedPrefsStorageService::readSecret(QString key)
{
    // Two reads asked for together cost one keyring read: the second finds the first one's answer
    // here. An absent secret is cached as nullopt, and contains() counts that as known too.
    if (_secureCache.contains(key))
        co_return;
    auto guard = _lifetime.guard();
    auto value = co_await _secure->read(key);
    // A read that throws never gets here, so the failure is not cached and the next read asks the
    // keyring again.
    if (guard)
        _secureCache.insert(key, value);
}

QCoro::Task<> SharedPrefsStorageService::writeSecret(QString key, QString value)
{
    auto guard = _lifetime.guard();
    co_await _secure->write(key, value);
    if (guard)
        _secureCache.insert(key, value);
}

// A retry (`generation` set) does nothing once a newer write or removal of the key took over.
QCoro::Task<> SharedPrefsStorageService::removeSecret(QString key, std::optional<quint64> generation)
{
    // Tested when the step's turn comes, not when it was queued: a retry for generation 4 stops
    // here if a later call has made it 5 meanwhile.
    if (generation && _secureGeneration.value(key) != *generation)
        co_return;
    auto guard = _lifetime.guard();
    co_await _secure->remove(key);
    if (guard)
        _secureCache.insert(key, std::nullopt);
}

bool SharedPrefsStorageService::secretsSettled() const
{
    // Finished entries stay in the map, so each is asked. A removal waiting on the clock for its
    // next retry is not in the queue and does not count.
    return std::all_of(_secureQueue.begin(), _secureQueue.end(), [](const auto &entry) { return entry.second.isDone(); });
}

QCoro::Task<std::optional<QString>> SharedPrefsStorageService::getSecureStringValue(QString key)
{
    // The cache answers directly only when the key has no operation under way; behind an
    // unfinished write it would still show the old value.
    if (auto it = _secureQueue.find(key); (it == _secureQueue.end() || it->second.isDone()) && _secureCache.contains(key))
        co_return _secureCache.value(key);
    auto guard = _lifetime.guard();
    std::function<QCoro::Task<>()> read = std::bind_front(&SharedPrefsStorageService::readSecret, this, key);
    auto op = enqueue(key, std::move(read));
    co_await op;
    // With the service gone the cache is gone too, so the caller gets the same answer as for an
    // absent secret.
    if (!guard)
        co_return std::nullopt;
    co_return _secureCache.value(key);
}

QCoro::Task<> SharedPrefsStorageService::setSecureStringValue(QString key, QString value)
{
    ++_secureGeneration[key]; // supersedes a pending removal retry
    std::function<QCoro::Task<>()> write = std::bind_front(&SharedPrefsStorageService::writeSecret, this, key, value);
    auto op = enqueue(key, std::move(write));
    co_await op;
}

QCoro::Task<> SharedPrefsStorageService::removeSecureKey(QString key)
{
    // A second removal takes a new number as well, which ends the retries of the first.
    const quint64 generation = ++_secureGeneration[key];
    std::function<QCoro::Task<>()> remove = std::bind_front(&SharedPrefsStorageService::removeSecret, this, key, std::nullopt);
    auto op = enqueue(key, std::move(remove));
    try {
        co_await op;
    } catch (...) {
        // The caller gets this first error; later attempts report only to the log.
        scheduleRemovalRetry(key, generation, 0);
        throw;
    }
}

// `attempt` indexes the delays, each counted from the failure before it: 2, 10, 60 and 300
// seconds. When the fourth retry fails, attempt is 4 and the key is given up.
void SharedPrefsStorageService::scheduleRemovalRetry(const QString &key, quint64 generation, int attempt)
{
    constexpr int attempts = int(std::size(removalRetryDelaysMs));
    if (attempt >= attempts) {
        qCWarning(lcPrefs).noquote() << "Gave up removing the secret" << key << "from the keyring";
        return;
    }
    auto guard = _lifetime.guard();
    _clock.schedule(removalRetryDelaysMs[attempt], nullptr, [this, guard, key, generation, attempt] {
        if (!guard || _secureGeneration.value(key) != generation)
            return; // gone, or a newer write or removal took over
        auto op = enqueue(key, [this, key, generation] { return removeSecret(key, generation); });
        // A retry that found itself superseded ends without an error, so it stops the series just
        // as a success does.
        op.whenDone([this, guard, op, key, generation, attempt] {
            if (guard && op.hasError())
                scheduleRemovalRetry(key, generation, attempt + 1);
        });
    });
}

SharedPrefsStorageService &prefs()
{
    // The locator keeps the one instance alive; asking it every time follows a re-registration.
    return *sl().get<SharedPrefsStorageService>();
}

} // namespace zelmor
