#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

struct JsonMember;

// A JSON value as a signed document needs it: integers and other numbers kept apart, strings as
// UTF-16 code units (unpaired surrogates intact), objects with unique member names kept in
// ascending code-unit order.
class JsonValue
{
public:
    enum class Type { null, boolean, integer, number, string, array, object };
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    JsonValue() = default;
    static JsonValue fromBool(bool value);
    static JsonValue fromInteger(qint64 value);
    static JsonValue fromNumber(double value);
    static JsonValue fromString(QString value);
    static JsonValue fromArray(Array values);
    // Members are sorted; a repeated name is an ArgumentError.
    static JsonValue fromObject(Object members);

    [[nodiscard]] Type type() const { return _type; }
    [[nodiscard]] bool isNull() const { return _type == Type::null; }
    [[nodiscard]] bool isObject() const { return _type == Type::object; }
    [[nodiscard]] bool isArray() const { return _type == Type::array; }
    [[nodiscard]] bool isString() const { return _type == Type::string; }
    [[nodiscard]] bool toBool() const { return _bool; }
    [[nodiscard]] qint64 toInteger() const { return _integer; }
    [[nodiscard]] double toNumber() const { return _type == Type::integer ? double(_integer) : _number; }
    [[nodiscard]] const QString &toString() const { return _string; }
    [[nodiscard]] const Array &array() const;
    [[nodiscard]] const Object &object() const;
    // The member's value, or nullptr when absent (or this is not an object).
    [[nodiscard]] const JsonValue *member(const QString &name) const;
    // A copy of this object without the named member.
    [[nodiscard]] JsonValue without(const QString &name) const;

private:
    Type _type = Type::null;
    bool _bool = false;
    qint64 _integer = 0;
    double _number = 0.0;
    QString _string;
    std::shared_ptr<const Array> _array;
    std::shared_ptr<const Object> _object;
};

struct JsonMember
{
    QString name;
    JsonValue value;
};

// Strict reader of UTF-8 JSON text (RFC 8259): no byte-order mark, no trailing text, no
// control characters in strings, no repeated member names anywhere. Throws FormatError.
JsonValue parseStrictJson(const QByteArray &utf8);

// The canonical text: no whitespace, members sorted by UTF-16 code units, the fixed string
// escapes, integers as written, other numbers in their shortest round-trip form.
QString canonicalJsonText(const JsonValue &value);

// A double in its shortest round-trip decimal form: "2.5", "1000.0", "1e-7", "1e+21".
QString shortestDoubleText(double value);

// The text form of a scalar (string as is, numbers in decimal, true/false); none for null,
// arrays and objects.
std::optional<QString> jsonScalarText(const JsonValue &value);

} // namespace zelmor
