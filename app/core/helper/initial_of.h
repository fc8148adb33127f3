#pragma once

#include <QString>

namespace zelmor {

// The first user-perceived character of the trimmed name in upper case, "?" for a blank name.
// A whole grapheme, not a code unit: an emoji or a letter with its marks stays one character.
QString initialOf(const QString &name);

} // namespace zelmor
