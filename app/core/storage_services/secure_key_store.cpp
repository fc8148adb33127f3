#include "core/storage_services/secure_key_store.h"

#include "core/storage_services/storage_errors.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

namespace zelmor {

Q_LOGGING_CATEGORY(lcSecure, "zelmor.secure")

SecureKeyStore::~SecureKeyStore() = default;

QCoro::Task<std::optional<QString>> InMemorySecureKeyStore::read(QString key)
{
    auto it = _values.constFind(key);
    if (it == _values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureKeyStore::write(QString key, QString value)
{
    _values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureKeyStore::remove(QString key)
{
    _values.remove(key);
    co_return;
}

namespace {
// Starts `job` and waits for it to finish; false when the keyring did not answer in time. The job
// is a child of the application, so one that never answers is still freed at exit.
QCoro::Task<bool> finishes(QKeychain::Job *job, std::chrono::milliseconds answerTime)
{
    if (auto *app = QCoreApplication::instance(); app && !job->parent())
        job->setParent(app);
    job->start();
    auto wait = qCoro(job, &QKeychain::Job::finished, answerTime);
    const std::optional<QKeychain::Job *> finished = co_await std::move(wait);
    if (!finished) {
        // The keyring library runs its jobs one at a time: left running, a job whose answer never
        // comes would hold every later read, write and removal of this run. Its queue takes the
        // finished signal as the end of the job; a late answer then only frees it.
        job->setAutoDelete(true);
        Q_EMIT job->finished(job);
    }
    co_return finished.has_value();
}

const QString noAnswer = QStringLiteral("the keyring did not answer");

// Runs a keychain job to its end. The job deletes itself afterwards.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job, QString *errorString, std::chrono::milliseconds answerTime)
{
    job->setAutoDelete(true);
    // Named before the wait: GCC 12 mishandles a task made inside a co_await condition.
    QCoro::Task<bool> answer = finishes(job, answerTime);
    const bool answered = co_await std::move(answer);
    if (!answered) {
        if (errorString)
            *errorString = noAnswer;
        co_return QKeychain::OtherError;
    }
    if (errorString)
        *errorString = job->errorString();
    co_return job->error();
}

// The entries belong to the application: a second program of another name (a test run, say)
// keeps its own.
QString serviceOrApplication(QString service)
{
    if (!service.isEmpty())
        return service;
    const QString application = QCoreApplication::applicationName();
    return application.isEmpty() ? QStringLiteral("zelmor") : application;
}
} // namespace

KeychainSecureKeyStore::KeychainSecureKeyStore(QString service, std::chrono::milliseconds answerTime)
    : _service(serviceOrApplication(std::move(service)))
    , _answerTime(answerTime)
{ }

QCoro::Task<std::optional<QString>> KeychainSecureKeyStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    QString text;
    // The job is deleted later by the event loop, so its data can be read after finished().
    job->setAutoDelete(false);
    QCoro::Task<bool> answer = finishes(job, _answerTime);
    const bool answered = co_await std::move(answer);
    if (!answered) {
        throw SecureStoreException(QStringLiteral("The keyring could not be read (%1)").arg(noAnswer));
    }
    const auto error = job->error();
    if (error == QKeychain::NoError)
        text = job->textData();
    const QString message = job->errorString();
    job->deleteLater();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw SecureStoreException(QStringLiteral("The keyring could not be read (%1)").arg(message));
    co_return text;
}

QCoro::Task<> KeychainSecureKeyStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    QString message;
    const auto error = co_await runJob(job, &message, _answerTime);
    if (error != QKeychain::NoError)
        throw SecureStoreException(QStringLiteral("The keyring did not take the value (%1)").arg(message));
}

QCoro::Task<> KeychainSecureKeyStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    QString message;
    const auto error = co_await runJob(job, &message, _answerTime);
    // Deleting what is not there is what the caller wanted.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw SecureStoreException(QStringLiteral("The keyring did not remove the value (%1)").arg(message));
}

QCoro::Task<bool> KeychainSecureKeyStore::available(QString service)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceOrApplication(std::move(service)));
    job->setKey(QStringLiteral("zelmor_keyring_probe"));
    QString message;
    const auto error = co_await runJob(job, &message, keyringAnswerTime);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        qCWarning(lcSecure).noquote() << "Keyring unavailable:" << message;
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

QCoro::Task<std::unique_ptr<SecureKeyStore>> openPlatformSecureKeyStore()
{
    if (co_await KeychainSecureKeyStore::available())
        co_return std::make_unique<KeychainSecureKeyStore>();
    qCWarning(lcSecure) << "No keyring on this desktop: sign-in details are kept in memory for this run only";
    co_return std::make_unique<InMemorySecureKeyStore>();
}

} // namespace zelmor
