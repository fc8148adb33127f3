#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace zelmor {

// A JSON object whose members keep the order they were written in. The voice trace encodes it
// as it stands; nested values may be further OrderedJson objects.
using OrderedJson = QList<QPair<QString, QVariant>>;

// The same object as a plain map (order lost), nested OrderedJson values included, for code
// that speaks QVariantMap.
QVariantMap toVariantMap(const OrderedJson &json);

// Compact JSON text with the members in the order they were written (QJsonDocument sorts them).
// Nested OrderedJson values keep their order too; maps, lists and scalars are written as
// QJsonValue writes them.
[[nodiscard]] QByteArray orderedJsonText(const OrderedJson &json);

} // namespace zelmor
