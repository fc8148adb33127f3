#include "core/helper/ordered_json.h"

namespace zelmor {

namespace {

QVariant plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OrderedJson>())
        return toVariantMap(value.value<OrderedJson>());
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant &item : value.toList())
            out << plain(item);
        return out;
    }
    return value;
}

} // namespace

QVariantMap toVariantMap(const OrderedJson &json)
{
    QVariantMap out;
    for (const auto &[key, value] : json)
        out.insert(key, plain(value));
    return out;
}

} // namespace zelmor
