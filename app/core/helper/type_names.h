#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// The readable form of a mangled C++ type or symbol name; nothing when it is not one.
std::optional<QString> demangled(const char *mangled);

} // namespace zelmor
