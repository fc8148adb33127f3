#pragma once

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

} // namespace zelmor
