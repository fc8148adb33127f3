/*
 * Turns loosely typed values from a QVariantMap into checked C++ values. The optional readers
 * answer nullopt for a value that is absent or unusable; requiredString(), requiredInt() and
 * requiredDateTime() call them and throw through fail(), so both kinds accept the same input.
 * Endpoint paths take a stricter route: relativeEndpointPath() tests the raw text, then the parsed
 * URL, and leaves the segments to hasSafePathSegments(). No state is kept between calls.
 */
#include "core/customer_contract/customer_contract_readers.h"

#include "core/helper/variant_kinds.h"

#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace zelmor::contract {

namespace {

bool isFloatType(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// The whole trimmed text must be a base 10 number: " 42 " gives 42 and "010" gives 10, while "",
// "4.5", "0x10" and 9223372036854775808 (one above the qint64 maximum) give nullopt.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return parsed;
}

// Since this never returns, the required readers can dereference their optional right after the
// check.
[[noreturn]] void fail(const QString &message)
{
    throw FormatError(message);
}

} // namespace

std::optional<QString> optionalString(const QVariantMap &map, const QString &key)
{
    const auto text = variantText(map.value(key));
    if (!text)
        return std::nullopt;
    // Blank text counts as missing, so requiredString() refuses it too.
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString requiredString(const QVariantMap &map, const QString &key)
{
    auto text = optionalString(map, key);
    if (!text)
        fail(key + QStringLiteral(" is required."));
    return *text;
}

std::optional<qint64> optionalInt(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. intOrZero() rounds instead, so the two
        // can differ on the same value.
        return static_cast<qint64>(std::trunc(number));
    }
    const auto text = variantText(value);
    if (!text)
        return std::nullopt;
    return parseInteger(*text);
}

qint64 requiredInt(const QVariantMap &map, const QString &key)
{
    // Text that is present but no integer, such as "abc", also ends in the "is required" message.
    const auto number = optionalInt(map, key);
    if (!number)
        fail(key + QStringLiteral(" is required."));
    return *number;
}

QVariantMap requiredMap(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (!isMap(value))
        fail(key + QStringLiteral(" must be an object."));
    return asMap(value);
}

std::optional<QDateTime> optionalDateTime(const QVariantMap &map, const QString &key)
{
    return parseIsoDateTime(optionalString(map, key));
}

QDateTime requiredDateTime(const QVariantMap &map)
{
    const auto time = optionalDateTime(map, QStringLiteral("expires_at"));
    if (!time)
        fail(QStringLiteral("expires_at is required."));
    return *time;
}

QStringList stringList(const QVariant &value)
{
    QStringList out;
    if (!isList(value))
        return out;
    // An element without a text form becomes the word "null" instead of being skipped, so the
    // result keeps the length and positions of the source list.
    for (const QVariant &element : value.toList())
        out << variantText(element).value_or(QStringLiteral("null"));
    return out;
}

// Keeps every key: a value other than the boolean true is stored as false, not left out.
QMap<QString, bool> boolMap(const QVariantMap &map)
{
    QMap<QString, bool> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), isTrue(it.value()));
    return out;
}

QMap<QString, bool> boolMapOrEmpty(const QVariant &value)
{
    if (!isMap(value))
        return {};
    return boolMap(asMap(value));
}

qint64 intOrZero(const QVariant &value)
{
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        const double number = value.toDouble();
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity are caught
        // first because llround has no meaningful result for them.
        return std::isfinite(number) ? std::llround(number) : 0;
    }
    if (value.typeId() == QMetaType::QString)
        return parseInteger(value.toString()).value_or(0);
    return 0;
}

QString enumToken(const QVariant &value)
{
    // Lower-cases the token, whereas requiredEnumString() compares case-sensitively and would
    // refuse "Active" where "active" is allowed.
    return variantText(value).value_or(QString()).trimmed().toLower();
}

QString requiredEnumString(const QVariantMap &map, const QString &key, const QStringList &allowed)
{
    const QString value = requiredString(map, key);
    if (!allowed.contains(value))
        fail(key + QStringLiteral(" must be one of ") + allowed.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return value;
}

bool hasSafePathSegments(const QUrl &uri)
{
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return false; // "/" alone, or no path at all
    // Splitting keeps empty parts, so "/a//b" and "/a/" are both refused for an empty segment.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        // Decoding comes after the split: an encoded slash stays inside its segment, where it can
        // be told from a real separator.
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String("..") || decoded.contains(QLatin1Char('/'))
            || decoded.contains(QLatin1Char('\\')))
            return false;
    }
    return true;
}

QString relativeEndpointPath(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Throws, so nothing after a refuse() call runs. The message quotes the trimmed text, as no
    // key is known here.
    const auto refuse = [&trimmed]() { fail(trimmed + QStringLiteral(" must be a safe relative endpoint path.")); };
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1String("//"))
        || trimmed.contains(QLatin1Char('\\')))
        refuse();
    // Percent escapes may use either case; the lower-cased copy lets "%2E" match "%2e" while the
    // returned path keeps its spelling.
    const QString lower = trimmed.toLower();
    for (const char *encoded : { "%2e", "%2f", "%5c" })
        if (lower.contains(QLatin1String(encoded)))
            refuse();
    // "?" and "#" are refused before parsing: QUrl would otherwise split them off silently.
    if (trimmed.contains(QLatin1Char('?')) || trimmed.contains(QLatin1Char('#')))
        refuse();
    const QUrl uri(trimmed, QUrl::StrictMode);
    if (!uri.isValid() || !uri.scheme().isEmpty() || !uri.authority().isEmpty() || uri.hasQuery() || uri.hasFragment()
        || !hasSafePathSegments(uri))
        refuse();
    return trimmed;
}

QMap<QString, QString> relativeEndpointMap(const QVariantMap &map)
{
    QMap<QString, QString> out;
    // One refused path throws away the whole map. A value without text becomes "null", which lacks
    // the leading slash and is therefore refused.
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), relativeEndpointPath(variantText(it.value()).value_or(QStringLiteral("null"))));
    return out;
}

QVariantMap boolMapJson(const QMap<QString, bool> &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

} // namespace zelmor::contract
