#pragma once

#include "core/account/account_neighbours.h"

#include <memory>

namespace zelmor {

class ClientAuditActionReporter;

// The neighbours of this build: audit records go to the audit reporter, a sign-in starts the
// account live link, sign-outs go to coming-and-going. The directory does not exist yet: its calls are logged under
// "zelmor.account" so it is visible that nobody took them; each area puts its call here when it lands.
class ProductionAccountNeighbours final : public AccountNeighbours
{
public:
    explicit ProductionAccountNeighbours(std::shared_ptr<ClientAuditActionReporter> audit);
    void startAccountLiveLink() override;
    QCoro::Task<> noteSignedOut() override;
    QCoro::Task<> stopAccountLiveState() override;
    void clearKnownRanks() override;
    QCoro::Task<> clearChat() override;
    void clearToasts() override;
    QCoro::Task<> endCalls() override;
    QCoro::Task<> recordAuditAction(
        QString category, QString outcome, std::optional<QString> trigger, std::optional<QString> reasonCode) override;
    void flushPendingAuditActions() override;

private:
    std::shared_ptr<ClientAuditActionReporter> _audit;
};

} // namespace zelmor
