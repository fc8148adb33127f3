#pragma once

// The lenient reading rules shared by the channel socket's records: alias keys, text forms and
// strict booleans. None of these fails on a malformed value.

#include "core/helper/variant_kinds.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace zelmor::wire {

// The value under `first`; when that is absent or null, the value under `second`.
QVariant firstOf(const QVariantMap &map, const QString &first, const QString &second);
// Numbers in decimal, true as "true", objects and lists as compact JSON; null or absent: none.
std::optional<QString> text(const QVariant &value);
QString textOrEmpty(const QVariant &value);
// Only the JSON boolean true is true.
bool trueOnly(const QVariant &value);
// The first non-empty trimmed text among `keys`, in order; empty when none has one.
QString firstText(const QVariantMap &map, const QStringList &keys);
// A payload that came as a hash or a map, as a map; anything else gives an empty map.
using zelmor::asMap;
using zelmor::isMap;

} // namespace zelmor::wire
