#pragma once

#include <QString>

#include <exception>

namespace zelmor {

// The sentence for the user about a failure of server setup, server validation or sign-in; it
// also knows the bootstrap trust codes.
QString signInFailureMessage(const std::exception_ptr &error);
// The sentence for one bootstrap trust code.
QString bootstrapTrustFailureMessage(const QString &code);

} // namespace zelmor
