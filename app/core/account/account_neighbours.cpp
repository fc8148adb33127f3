#include "core/account/account_neighbours.h"

#include "core/account/account_log.h"

namespace zelmor {

Q_LOGGING_CATEGORY(lcAccount, "zelmor.account")

namespace {
void nobodyTook(const char *what)
{
    qCDebug(lcAccount) << what << "has no service in this build yet";
}
} // namespace

AccountNeighbours::~AccountNeighbours() = default;

void ProductionAccountNeighbours::startAccountLiveLink()
{
    nobodyTook("the account live link");
}

QCoro::Task<> ProductionAccountNeighbours::noteSignedOut()
{
    nobodyTook("coming-and-going");
    co_return;
}

void ProductionAccountNeighbours::clearKnownRanks()
{
    nobodyTook("the directory's ranks");
}

QCoro::Task<> ProductionAccountNeighbours::recordAuditAction(QString category, QString, std::optional<QString>, std::optional<QString>)
{
    qCDebug(lcAccount) << "audit action" << category << "has no reporter in this build yet";
    co_return;
}

void ProductionAccountNeighbours::flushPendingAuditActions()
{
    nobodyTook("the audit reporter");
}

} // namespace zelmor
