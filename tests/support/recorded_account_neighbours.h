/*
 * Appends one fixed line to a shared list for each call, so a test can check both which calls were
 * made and in what order. The coroutine overrides append first and then finish without waiting for
 * anything, so their lines keep the order of the calls too.
 */
#pragma once

#include "core/account/account_neighbours.h"

#include <QStringList>

namespace zelmor::testing {

// Account neighbours that write down what the account code told them, one line each.
class RecordedAccountNeighbours final : public AccountNeighbours
{
public:
    QStringList told;

    void startAccountLiveLink() override { told << QStringLiteral("live link"); }
    QCoro::Task<> noteSignedOut() override
    {
        told << QStringLiteral("signed out");
        co_return;
    }
    QCoro::Task<> stopAccountLiveState() override
    {
        told << QStringLiteral("live state stopped");
        co_return;
    }
    void clearKnownRanks() override { told << QStringLiteral("clear ranks"); }
    QCoro::Task<> clearChat() override
    {
        told << QStringLiteral("clear chat");
        co_return;
    }
    void clearToasts() override { told << QStringLiteral("clear toasts"); }
    QCoro::Task<> endCalls() override
    {
        told << QStringLiteral("end calls");
        co_return;
    }
    // Only the category and the outcome reach the line: "login" and "ok" give "audit login ok".
    QCoro::Task<> recordAuditAction(QString category, QString outcome, std::optional<QString>, std::optional<QString>) override
    {
        told << QStringLiteral("audit %1 %2").arg(category, outcome);
        co_return;
    }
    void flushPendingAuditActions() override { told << QStringLiteral("flush audit"); }
};

} // namespace zelmor::testing
