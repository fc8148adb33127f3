#pragma once

#include <QString>

#include <exception>

namespace zelmor {

inline const QString defaultFailureFallback = QStringLiteral("Something went wrong. Please try again.");

// A sentence for the user about any caught error, from fixed tables: never the error's own text.
QString plainFailureMessage(const std::exception_ptr &error, const QString &fallback = defaultFailureFallback);

} // namespace zelmor
