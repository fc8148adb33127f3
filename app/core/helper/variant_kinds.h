#pragma once

#include <QVariant>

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

} // namespace zelmor
