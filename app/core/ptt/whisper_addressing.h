#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// Whether a stored RTC admission is good for the channel the user means to join: an empty id
// on either side opens any channel, otherwise both must be the same.
bool admissionOpensChannel(const std::optional<QString> &admitted, const QString &wanted);

// Whether a whisper naming `target` is for this client: it names the live socket's id or the
// socket id stored at the last join.
bool whisperIsAddressedTo(const QString &target, const std::optional<QString> &liveId, const std::optional<QString> &storedId);

} // namespace zelmor
