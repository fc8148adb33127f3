/*
 * Turns UTF-8 JSON bytes into JsonValue trees and writes such trees back as one canonical text, so
 * whitespace, member order and escape style in the input leave no trace in the output.
 * parseStrictJson decodes the bytes and hands the text to Reader, a recursive descent parser with
 * a single forward cursor. Objects go through JsonValue::fromObject, which sorts the members and
 * refuses repeated names. The writer and the binary search in member() rely on that order and do
 * not sort for themselves.
 */
#include "core/security/canonical_json.h"

#include "core/helper/errors/errors.h"
#include "core/helper/json_text.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelmor {

namespace {

// Compares raw UTF-16 units, not code points or locale order. U+1F600 is stored as D83D DE00 and
// so sorts before U+FF01, though its code point is larger. fromObject and member must share this
// ordering, or the binary search would miss names.
bool codeUnitLess(const QString &a, const QString &b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

const JsonValue::Array &emptyArray()
{
    static const JsonValue::Array empty;
    return empty;
}

const JsonValue::Object &emptyObject()
{
    static const JsonValue::Object empty;
    return empty;
}

// Deep documents would exhaust the stack of a recursive reader; nothing legitimate nests this far.
constexpr int maxDepth = 256;

// Holds the text by reference, so the string must outlive the reader. A read method starts with
// the cursor on the first character of its item and leaves it just past the last one; skipping
// space before a value is the caller's job.
class Reader
{
public:
    explicit Reader(const QString &text)
        : _text(text)
    { }

    JsonValue document()
    {
        skipSpace();
        JsonValue value = readValue(0);
        skipSpace();
        if (_pos != _text.size())
            fail(QStringLiteral("Unexpected text after the JSON value"));
        return value;
    }

private:
    [[noreturn]] void fail(const QString &what) const { throw FormatError(what + QStringLiteral(" at offset %1").arg(_pos)); }

    void skipSpace()
    {
        while (_pos < _text.size()) {
            const char16_t c = _text[_pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++_pos;
        }
    }

    void expect(char16_t c)
    {
        if (_pos >= _text.size() || _text[_pos].unicode() != c)
            fail(QStringLiteral("Expected '%1'").arg(QChar(c)));
        ++_pos;
    }

    JsonValue readValue(int depth)
    {
        // The outermost value has depth 0 and each container adds one, so a value inside 256
        // containers is read and one inside 257 is refused, before any further descent.
        if (depth > maxDepth)
            fail(QStringLiteral("JSON nested too deeply"));
        if (_pos >= _text.size())
            fail(QStringLiteral("Unexpected end of JSON"));
        const char16_t c = _text[_pos].unicode();
        switch (c) {
        case u'{':
            return readObject(depth);
        case u'[':
            return readArray(depth);
        case u'"':
            return JsonValue::fromString(readString());
        case u't':
            readWord(u"true");
            return JsonValue::fromBool(true);
        case u'f':
            readWord(u"false");
            return JsonValue::fromBool(false);
        case u'n':
            readWord(u"null");
            return JsonValue();
        default:
            if (c == u'-' || (c >= u'0' && c <= u'9'))
                return readNumber();
            fail(QStringLiteral("Unexpected character"));
        }
    }

    // Checks just the letters of the word. In "nullx" null is accepted here, and the x then fails
    // where a comma, a bracket or the end is expected.
    void readWord(std::u16string_view word)
    {
        if (_text.size() - _pos < qsizetype(word.size()) || QStringView(_text).mid(_pos, word.size()) != QStringView(word))
            fail(QStringLiteral("Unknown word"));
        _pos += word.size();
    }

    JsonValue readObject(int depth)
    {
        expect(u'{');
        JsonValue::Object members;
        skipSpace();
        // The empty object is settled here because the loop insists on a name each time round. For
        // the same reason a trailing comma, as in {"a":1,}, fails.
        if (_pos < _text.size() && _text[_pos] == u'}') {
            ++_pos;
            return JsonValue::fromObject(std::move(members));
        }
        for (;;) {
            skipSpace();
            if (_pos >= _text.size() || _text[_pos] != u'"')
                fail(QStringLiteral("Expected a member name"));
            QString name = readString();
            skipSpace();
            expect(u':');
            skipSpace();
            members.push_back({ std::move(name), readValue(depth + 1) });
            skipSpace();
            if (_pos < _text.size() && _text[_pos] == u',') {
                ++_pos;
                continue;
            }
            expect(u'}');
            break;
        }
        // fromObject reports a repeat as a wrong argument, but here the text is the cause, so it
        // becomes a FormatError. The cursor is already past the closing brace, so the offset marks
        // the object's end.
        try {
            return JsonValue::fromObject(std::move(members));
        } catch (const ArgumentError &) {
            fail(QStringLiteral("Repeated member name"));
        }
    }

    JsonValue readArray(int depth)
    {
        expect(u'[');
        JsonValue::Array values;
        skipSpace();
        if (_pos < _text.size() && _text[_pos] == u']') {
            ++_pos;
            return JsonValue::fromArray(std::move(values));
        }
        for (;;) {
            skipSpace();
            values.push_back(readValue(depth + 1));
            skipSpace();
            if (_pos < _text.size() && _text[_pos] == u',') {
                ++_pos;
                continue;
            }
            expect(u']');
            break;
        }
        return JsonValue::fromArray(std::move(values));
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    QString readString()
    {
        expect(u'"');
        QString out;
        for (;;) {
            if (_pos >= _text.size())
                fail(QStringLiteral("Unterminated string"));
            const char16_t c = _text[_pos++].unicode();
            if (c == u'"')
                return out;
            if (c < 0x20)
                fail(QStringLiteral("Control character in string"));
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            if (_pos >= _text.size())
                fail(QStringLiteral("Unterminated escape"));
            const char16_t e = _text[_pos++].unicode();
            switch (e) {
            case u'"':
                out.append(QChar(u'"'));
                break;
            case u'\\':
                out.append(QChar(u'\\'));
                break;
            case u'/':
                out.append(QChar(u'/'));
                break;
            case u'b':
                out.append(QChar(u'\b'));
                break;
            case u'f':
                out.append(QChar(u'\f'));
                break;
            case u'n':
                out.append(QChar(u'\n'));
                break;
            case u'r':
                out.append(QChar(u'\r'));
                break;
            case u't':
                out.append(QChar(u'\t'));
                break;
            case u'u': {
                if (_text.size() - _pos < 4)
                    fail(QStringLiteral("Short \\u escape"));
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(_text[_pos + i].unicode());
                    if (digit < 0)
                        fail(QStringLiteral("Bad \\u escape"));
                    // For 00e9 the running value is 0, 0, 14, 233, which is 0xe9. Four digits
                    // never exceed 0xffff, so the cast below loses nothing.
                    unit = unit * 16 + digit;
                }
                _pos += 4;
                // Kept as a code unit, so an unpaired surrogate survives.
                out.append(QChar(char16_t(unit)));
                break;
            }
            default:
                fail(QStringLiteral("Unknown escape"));
            }
        }
    }

    // Walks the JSON number grammar by hand and converts afterwards, because std::from_chars alone
    // is laxer: it would take 01, or inf for a double. The type follows the spelling, so 5 becomes
    // an integer while 5.0 and 5e0 become doubles.
    JsonValue readNumber()
    {
        const qsizetype start = _pos;
        const auto digitAt = [this](qsizetype i) { return i < _text.size() && _text[i] >= u'0' && _text[i] <= u'9'; };
        if (_text[_pos] == u'-')
            ++_pos;
        if (!digitAt(_pos))
            fail(QStringLiteral("Bad number"));
        if (_text[_pos] == u'0') {
            ++_pos;
        } else {
            while (digitAt(_pos))
                ++_pos;
        }
        bool whole = true;
        if (_pos < _text.size() && _text[_pos] == u'.') {
            whole = false;
            ++_pos;
            if (!digitAt(_pos))
                fail(QStringLiteral("Bad fraction"));
            while (digitAt(_pos))
                ++_pos;
        }
        if (_pos < _text.size() && (_text[_pos] == u'e' || _text[_pos] == u'E')) {
            whole = false;
            ++_pos;
            if (_pos < _text.size() && (_text[_pos] == u'+' || _text[_pos] == u'-'))
                ++_pos;
            if (!digitAt(_pos))
                fail(QStringLiteral("Bad exponent"));
            while (digitAt(_pos))
                ++_pos;
        }
        const QByteArray latin = QStringView(_text).mid(start, _pos - start).toLatin1();
        const char *first = latin.constData();
        const char *last = first + latin.size();
        if (whole) {
            qint64 integer = 0;
            const auto [end, error] = std::from_chars(first, last, integer);
            // An integer beyond the qint64 range, such as 9223372036854775808, does not return
            // here but falls through and is read as a double.
            if (error == std::errc() && end == last)
                return JsonValue::fromInteger(integer);
        }
        double number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last || !std::isfinite(number))
            fail(QStringLiteral("Number out of range"));
        return JsonValue::fromNumber(number);
    }

    const QString &_text;
    qsizetype _pos = 0;
};

void writeString(const QString &text, QString &out)
{
    static const char hex[] = "0123456789abcdef";
    const auto escapeUnit = [&out](char16_t unit) {
        out += QStringLiteral("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(hex[(unit >> shift) & 0xf]);
    };
    out += QLatin1Char('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'"':
            out += QStringLiteral("\\\"");
            continue;
        case u'\\':
            out += QStringLiteral("\\\\");
            continue;
        case u'\b':
            out += QStringLiteral("\\b");
            continue;
        case u'\t':
            out += QStringLiteral("\\t");
            continue;
        case u'\n':
            out += QStringLiteral("\\n");
            continue;
        case u'\f':
            out += QStringLiteral("\\f");
            continue;
        case u'\r':
            out += QStringLiteral("\\r");
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            escapeUnit(c);
        } else if (QChar::isHighSurrogate(c)) {
            // A proper pair is copied raw and i moves over the low half; otherwise the next round
            // would escape that half as unpaired.
            if (i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out += QChar(c);
                out += text[++i];
            } else {
                escapeUnit(c);
            }
        } else if (QChar::isLowSurrogate(c)) {
            escapeUnit(c);
        } else {
            out += QChar(c);
        }
    }
    out += QLatin1Char('"');
}

void write(const JsonValue &value, QString &out)
{
    switch (value.type()) {
    case JsonValue::Type::null:
        out += QStringLiteral("null");
        return;
    case JsonValue::Type::boolean:
        out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    // The stored type picks the form, not the amount: an integer 1000 prints as 1000, a double as
    // 1000.0.
    case JsonValue::Type::integer:
        out += QString::number(value.toInteger());
        return;
    case JsonValue::Type::number:
        out += shortestDoubleText(value.toNumber());
        return;
    case JsonValue::Type::string:
        writeString(value.toString(), out);
        return;
    case JsonValue::Type::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &item : value.array()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            write(item, out);
        }
        out += QLatin1Char(']');
        return;
    }
    case JsonValue::Type::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &member : value.object()) { // already in code-unit order
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeString(member.name, out);
            out += QLatin1Char(':');
            write(member.value, out);
        }
        out += QLatin1Char('}');
        return;
    }
    }
}

} // namespace

// Like its sibling factories it sets the type tag and the matching field alone. Other fields keep
// their defaults, so toBool() on a value of another type gives false and does not fail.
JsonValue JsonValue::fromBool(bool value)
{
    JsonValue v;
    v._type = Type::boolean;
    v._bool = value;
    return v;
}

JsonValue JsonValue::fromInteger(qint64 value)
{
    JsonValue v;
    v._type = Type::integer;
    v._integer = value;
    return v;
}

JsonValue JsonValue::fromNumber(double value)
{
    JsonValue v;
    v._type = Type::number;
    v._number = value;
    return v;
}

JsonValue JsonValue::fromString(QString value)
{
    JsonValue v;
    v._type = Type::string;
    v._string = std::move(value);
    return v;
}

JsonValue JsonValue::fromArray(Array values)
{
    JsonValue v;
    v._type = Type::array;
    // The storage is const and shared, so copying a JsonValue copies a pointer rather than the
    // elements, and no copy can change what another one sees.
    v._array = std::make_shared<const Array>(std::move(values));
    return v;
}

JsonValue JsonValue::fromObject(Object members)
{
    // Sorting puts equal names side by side, so one pass over neighbours finds repeats: b, a, b
    // becomes a, b, b and the last step throws. Starting at 1 keeps i - 1 in range, also for an
    // empty object.
    std::stable_sort(members.begin(), members.end(), [](const JsonMember &a, const JsonMember &b) { return codeUnitLess(a.name, b.name); });
    for (size_t i = 1; i < members.size(); ++i) {
        if (members[i - 1].name == members[i].name)
            throw ArgumentError(QStringLiteral("Repeated member name"), members[i].name, QStringLiteral("members"));
    }
    JsonValue v;
    v._type = Type::object;
    v._object = std::make_shared<const Object>(std::move(members));
    return v;
}

// Gives an empty array for other types, so callers may loop without testing the type. The
// reference lasts while some value still holds the storage; do not keep one taken from a
// temporary.
const JsonValue::Array &JsonValue::array() const
{
    return _array ? *_array : emptyArray();
}

const JsonValue::Object &JsonValue::object() const
{
    return _object ? *_object : emptyObject();
}

const JsonValue *JsonValue::member(const QString &name) const
{
    if (_type != Type::object)
        return nullptr;
    const auto &members = object();
    const auto it = std::lower_bound(
        members.begin(), members.end(), name, [](const JsonMember &m, const QString &n) { return codeUnitLess(m.name, n); });
    // lower_bound yields the first name not less than the wanted one, which may be a different
    // name, hence the equality test. The pointer lasts as long as the members' storage.
    return it != members.end() && it->name == name ? &it->value : nullptr;
}

// Called on something that is not an object, it returns an empty object, since object() is empty
// then. Nested arrays and objects are shared with the original, not duplicated.
JsonValue JsonValue::without(const QString &name) const
{
    Object kept;
    for (const auto &m : object())
        if (m.name != name)
            kept.push_back(m);
    return fromObject(std::move(kept));
}

JsonValue parseStrictJson(const QByteArray &utf8)
{
    // Tested on the raw bytes because the Qt decoder drops a leading mark by default, after which
    // it could not be noticed.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        throw FormatError(QStringLiteral("Byte-order mark before the JSON text"));
    // Stateless makes a sequence cut off at the end count as an error; a stateful decoder would
    // wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion to QString is what runs it. With auto
    // here, hasError() would be asked before any byte was decoded.
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("The text is not valid UTF-8"));
    return Reader(text).document();
}

QString canonicalJsonText(const JsonValue &value)
{
    QString out;
    write(value, out);
    return out;
}

QString shortestDoubleText(double value)
{
    // -0.0 == 0 holds, so signbit is what tells the two zeros apart and keeps the sign in the
    // text.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    QString text = jsonNumberText(value);
    // The canonical form marks a whole number that was not written as an integer with ".0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Numbers read the same as in the canonical text, but strings come without quotes and escapes, so
// the string "5" and the integer 5 both give 5. An empty string still counts as a text.
std::optional<QString> jsonScalarText(const JsonValue &value)
{
    switch (value.type()) {
    case JsonValue::Type::string:
        return value.toString();
    case JsonValue::Type::integer:
        return QString::number(value.toInteger());
    case JsonValue::Type::number:
        return shortestDoubleText(value.toNumber());
    case JsonValue::Type::boolean:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

} // namespace zelmor
