#pragma once

#include <QString>

namespace zelmor {

// Origin of the maker's administration service (panel-code directory, start-up update check):
// the build-time setting. Development builds let ZELMOR_ADMIN_ORIGIN replace it, so tests and
// the demo can point it at a local panel on a random port; release builds ignore the variable.
QString makerAdminOrigin();

} // namespace zelmor
