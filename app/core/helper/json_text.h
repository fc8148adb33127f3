#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// One rule for a JSON number as text, the one the server's JavaScript writes and our stored
// records hold: a whole number as its digits up to 1e21 (an id of 1e16 stays
// "10000000000000000", not "1e+16"), any other number in the shortest form that reads back as
// the same double ("0.1", not "0.10000000000000001"), in exponent form below 1e-6 or from 1e21
// ("1e-7", "1e+21"). Minus zero is "0". A JSON integer within 64 bits keeps all its digits
// (jsonScalarText), so a large id survives being read as text.
[[nodiscard]] QString jsonNumberText(double value);

// A present value as text: a string as is, a number by the rule above, "true"/"false", an array
// or object as compact JSON. Null and absent give none.
[[nodiscard]] std::optional<QString> jsonValueText(const QJsonValue &value);

// A scalar as text (string, number, boolean); null, absent, arrays and objects give "".
[[nodiscard]] QString jsonScalarText(const QJsonValue &value);

// The same as jsonValueText for decoded JSON held in a QVariant (maps and lists as compact
// JSON); an invalid or null variant gives none.
[[nodiscard]] std::optional<QString> variantText(const QVariant &value);

} // namespace zelmor
