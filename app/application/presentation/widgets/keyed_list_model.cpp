/*
 * Marks the entries that form the longest strictly increasing run of a list, not necessarily
 * adjacent, skipping negative values.
 */
#include "application/presentation/widgets/keyed_list_model.h"

#include <algorithm>

namespace zelmor {

std::vector<bool> onLongestRun(const std::vector<int> &order)
{
    std::vector<int> tails; // positions in `order` ending the best run of each length
    std::vector<int> before(order.size(), -1);
    for (int i = 0; i < int(order.size()); ++i) {
        if (order[i] < 0)
            continue;
        // An equal value replaces a tail instead of extending the run. For {2, 0, 1, -1} the
        // entries 0 and 1 are marked.
        const auto at = std::lower_bound(tails.begin(), tails.end(), order[i], [&](int pos, int value) { return order[pos] < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> out(order.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[i])
        out[i] = true;
    return out;
}

} // namespace zelmor
