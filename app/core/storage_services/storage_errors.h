#pragma once

#include "core/helper/errors/errors.h"

namespace zelmor {

// The secure key store refused an operation.
class SecureStoreException : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
};

} // namespace zelmor
