#pragma once

// The strict readers every customer-contract model is built on. A reader either returns what it
// was asked for or throws a FormatError whose text names the key; none returns half a value.

#include "core/helper/json_text.h"
#include "core/helper/variant_kinds.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace zelmor::contract {

// The value's text form (variantText: numbers by the one JSON number rule).
using zelmor::isMap;
using zelmor::variantText;
// isList and isTrue (only the JSON boolean true counts; the text "true" or the number 1 do not).
using zelmor::isList;
using zelmor::isTrue;

std::optional<QString> optionalString(const QVariantMap &map, const QString &key);
QString requiredString(const QVariantMap &map, const QString &key);
std::optional<qint64> optionalInt(const QVariantMap &map, const QString &key);
qint64 requiredInt(const QVariantMap &map, const QString &key);
QVariantMap requiredMap(const QVariantMap &map, const QString &key);
std::optional<QDateTime> optionalDateTime(const QVariantMap &map, const QString &key);
QDateTime requiredDateTime(const QVariantMap &map); // always "expires_at"
QStringList stringList(const QVariant &value);
QMap<QString, bool> boolMap(const QVariantMap &map);
QMap<QString, bool> boolMapOrEmpty(const QVariant &value);
qint64 intOrZero(const QVariant &value);
QString enumToken(const QVariant &value);
QString requiredEnumString(const QVariantMap &map, const QString &key, const QStringList &allowed);
QString relativeEndpointPath(const QString &text);
QMap<QString, QString> relativeEndpointMap(const QVariantMap &map);
bool hasSafePathSegments(const QUrl &uri);

// The map's copy with string keys, for values that came in as a hash.
using zelmor::asMap;
QVariantMap boolMapJson(const QMap<QString, bool> &map);

} // namespace zelmor::contract
