#include "core/account/account_neighbours.h"

namespace zelmor {

AccountNeighbours &AccountNeighbours::instance()
{
    static AccountNeighbours neighbours;
    return neighbours;
}

} // namespace zelmor

#include "core/account/account_log.h"

namespace zelmor {
Q_LOGGING_CATEGORY(lcAccount, "zelmor.account")
} // namespace zelmor
