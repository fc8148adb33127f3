#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zelmor {

// The platform store for secrets. Operations complete when the store has taken the change and
// throw SecureStoreException when it refused.
class SecureKeyStore
{
public:
    virtual ~SecureKeyStore();
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // False when secrets live in this process's memory only (no keyring on this desktop).
    [[nodiscard]] virtual bool persistent() const = 0;
};

// Secrets kept in memory only: what this run uses when the desktop has no keyring. Nothing is
// written anywhere, so the user can still sign in but must sign in again next time.
class InMemorySecureKeyStore final : public SecureKeyStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool persistent() const override { return false; }

private:
    QHash<QString, QString> _values;
};

// The desktop keyring through the Secret Service (QtKeychain), private to the user.
class KeychainSecureKeyStore final : public SecureKeyStore
{
public:
    // How long the keyring may take to answer, an unlock prompt included, before the operation
    // fails: a keyring that never answers must not hold the sign-in or the sign-out for good.
    static constexpr std::chrono::milliseconds keyringAnswerTime { 30'000 };

    // `service` names the keyring entries; empty: the application's name ("zelmor").
    explicit KeychainSecureKeyStore(QString service = {}, std::chrono::milliseconds answerTime = keyringAnswerTime);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool persistent() const override { return true; }

    // True when a keyring answers on this desktop (a read of an absent key succeeds).
    static QCoro::Task<bool> available(QString service = {});

private:
    QString _service;
    std::chrono::milliseconds _answerTime;
};

// The keyring when the desktop has one, otherwise memory only (with a warning in the log).
QCoro::Task<std::unique_ptr<SecureKeyStore>> openPlatformSecureKeyStore();

} // namespace zelmor
