#pragma once

#include "core/database/local_database.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelmor {

// Retires or removes one account's rows: those of that account id on that server only (the same
// account id may be stored under another server).
class ScopedLocalDataCleanup
{
public:
    explicit ScopedLocalDataCleanup(std::shared_ptr<LocalDatabase> database, Clock &clock = Clock::instance());

    // Revokes the account's open sessions and disables its pending outbox rows, now (UTC ms).
    // Two statements without a transaction: a failing second one keeps what the first did.
    QCoro::Task<> logoutAccount(QString serverId, QString accountId);
    // Deletes the account's rows in one transaction; foreign keys take its sessions, and the
    // quick messages and permissions of its channels.
    QCoro::Task<> deleteAccount(QString serverId, QString accountId);

private:
    std::shared_ptr<LocalDatabase> _database;
    Clock &_clock;
};

} // namespace zelmor
