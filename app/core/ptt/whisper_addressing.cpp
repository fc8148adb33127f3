#include "core/ptt/whisper_addressing.h"

namespace zelmor {

bool admissionOpensChannel(const std::optional<QString> &admitted, const QString &wanted)
{
    const QString a = admitted.value_or(QString()).trimmed();
    const QString w = wanted.trimmed();
    if (a.isEmpty() || w.isEmpty())
        return true;
    return a == w;
}

} // namespace zelmor
