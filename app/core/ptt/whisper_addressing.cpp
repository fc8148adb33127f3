/*
 * Two stateless id checks that trim both sides and treat blanks in opposite ways: a blank id opens
 * the channel but never addresses a whisper.
 */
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

bool whisperIsAddressedTo(const QString &target, const std::optional<QString> &liveId, const std::optional<QString> &storedId)
{
    const QString wanted = target.trimmed();
    if (wanted.isEmpty())
        return false;
    if (liveId && liveId->trimmed() == wanted)
        return true;
    // Also reached when a live id exists but differs, so either id can match.
    if (storedId)
        return storedId->trimmed() == wanted;
    return false;
}

} // namespace zelmor
