#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelmor {

// Reads an ISO-8601 date-time leniently (with or without fraction or zone; a time without a
// zone is local time). Missing or unreadable text gives nothing.
std::optional<QDateTime> parseIsoDateTime(const std::optional<QString> &text);

// UTC ISO-8601 with milliseconds and "Z", the form stored times use.
QString toIsoUtc(const QDateTime &time);

} // namespace zelmor
