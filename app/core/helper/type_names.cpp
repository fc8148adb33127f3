#include "core/helper/type_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace zelmor {

std::optional<QString> demangled(const char *mangled)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name)
        return std::nullopt;
    return QString::fromUtf8(name.get());
}

} // namespace zelmor
