#pragma once

#include <QString>

namespace zelmor {

// The SOS preferences the SOS screen reads.
struct SosKeys
{
    // The countdown length in whole seconds, as text.
    static inline const QString sosTimer = QStringLiteral("sos_timer");
};

} // namespace zelmor
