#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

// What the account code tells services of other areas (live link, coming-and-going, directory,
// audit reporter). The program registers ProductionAccountNeighbours; tests give their own.
class AccountNeighbours
{
public:
    virtual ~AccountNeighbours();

    // Starts the account-level live link after a sign-in or refresh stored a session.
    virtual void startAccountLiveLink() = 0;
    // Coming-and-going: the user signed out (awaited; the caller swallows its errors).
    virtual QCoro::Task<> noteSignedOut() = 0;
    // Sign-out, while the session still holds: the presence heartbeat says the user is away and
    // the account live link closes (awaited; the caller swallows its errors).
    virtual QCoro::Task<> stopAccountLiveState() = 0;
    // The directory forgets what it learned of people: ranks, names and the cached directory
    // (sign-out, and a switch to another account or server).
    virtual void clearKnownRanks() = 0;
    // The chat's one clear: nothing the chat kept of the outgoing account is left (sign-out, and
    // a switch once the incoming account is in place).
    virtual QCoro::Task<> clearChat() = 0;
    // The outgoing account's toasts go with it (sign-out and account switch).
    virtual void clearToasts() = 0;
    // The outgoing account's call is hung up and the call guard freed (sign-out and account switch).
    virtual QCoro::Task<> endCalls() = 0;
    // The audit reporter's record (category, outcome, trigger, reason code).
    virtual QCoro::Task<> recordAuditAction(
        QString category, QString outcome, std::optional<QString> trigger, std::optional<QString> reasonCode)
        = 0;
    // The audit reporter's flush of queued actions.
    virtual void flushPendingAuditActions() = 0;
};

} // namespace zelmor
