#include "core/helper/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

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

void writeValue(QByteArray &out, const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OrderedJson>()) {
        out += orderedJsonText(value.value<OrderedJson>());
        return;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        out += '[';
        bool first = true;
        for (const QVariant &item : value.toList()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
        return;
    }
    // A lone value as QJsonDocument writes it inside an array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray { QJsonValue::fromVariant(plain(value)) }).toJson(QJsonDocument::Compact);
    out += wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

QByteArray orderedJsonText(const OrderedJson &json)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : json) {
        if (!first)
            out += ',';
        first = false;
        const QByteArray name = QJsonDocument(QJsonArray { key }).toJson(QJsonDocument::Compact);
        out += name.mid(1, name.size() - 2);
        out += ':';
        writeValue(out, value);
    }
    out += '}';
    return out;
}

QVariantMap toVariantMap(const OrderedJson &json)
{
    QVariantMap out;
    for (const auto &[key, value] : json)
        out.insert(key, plain(value));
    return out;
}

} // namespace zelmor
