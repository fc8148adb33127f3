#pragma once

#include <QString>

#include <optional>

namespace zelmor {

// Whether a stored RTC admission is good for the channel the user means to join: an empty id
// on either side opens any channel, otherwise both must be the same.
bool admissionOpensChannel(const std::optional<QString> &admitted, const QString &wanted);

} // namespace zelmor
