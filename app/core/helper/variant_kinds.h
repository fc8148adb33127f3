#pragma once

#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

namespace zelmor {

// Decoded JSON (QJsonDocument::toVariant and friends) as the readers test it.
[[nodiscard]] inline bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A boolean true; the text "true" does not count.
[[nodiscard]] inline bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// A whole number of any integer type (not a real and not a text).
[[nodiscard]] inline bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A number as decoded JSON carries it: an integer type or a real (not a text).
[[nodiscard]] inline bool isNumber(const QVariant &value)
{
    return isIntegerType(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// An object as decoded JSON carries it: a map or a hash.
[[nodiscard]] inline bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

// An object (map or hash) as a map; anything else gives an empty map.
[[nodiscard]] inline QVariantMap asMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap copy;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    }
    return value.toMap();
}

} // namespace zelmor
