#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zelmor {

// What the account code tells services of other areas (live link, reporting, directory, chat
// lists). Each hook is set by the owner of that service when it is built; an unset hook does
// nothing, so accounts work before those services exist.
struct AccountNeighbours
{
    // Starts the account-level live link after a sign-in or refresh stored a session.
    std::function<void()> startAccountLiveLink;
    // Coming-and-going: the user signed out (awaited; errors are swallowed by the caller).
    std::function<QCoro::Task<>()> noteSignedOut;
    // The directory forgets the ranks it remembered.
    std::function<void()> clearKnownRanks;
    // The operator's prepared messages and the group chats forget the signed-in account.
    std::function<void()> forgetSignedInLists;
    // The audit reporter's record (category, outcome, trigger, reason code).
    std::function<QCoro::Task<>(QString, QString, std::optional<QString>, std::optional<QString>)> recordAuditAction;
    // The audit reporter's flush of queued actions.
    std::function<void()> flushPendingAuditActions;

    static AccountNeighbours &instance();
};

} // namespace zelmor
