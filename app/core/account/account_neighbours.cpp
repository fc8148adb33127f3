/*
 * Defines the interface's virtual destructor once, outside the header.
 */
#include "core/account/account_neighbours.h"

namespace zelmor {

AccountNeighbours::~AccountNeighbours() = default;

} // namespace zelmor
