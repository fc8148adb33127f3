/*
 * Defines the destructors of two abstract repositories, which their headers only declare.
 */
#include "application/domain/repositories/account_repository.h"
#include "application/domain/repositories/server_profile_repository.h"

namespace zelmor {

AccountRepository::~AccountRepository() = default;
ServerProfileRepository::~ServerProfileRepository() = default;

} // namespace zelmor
