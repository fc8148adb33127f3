/*
 * Checks the strict JSON reader and the canonical writer as a pair, since signatures are made over
 * their combined output. The table feeds raw bytes through parseStrictJson and canonicalJsonText
 * and compares the exact text. The remaining tests cover input the reader must refuse with
 * FormatError and the split between integer and floating values.
 */
#include "core/helper/errors/errors.h"
#include "core/security/canonical_json.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

struct CanonicalCase
{
    const char *name;
    QByteArray input;
    QString canonical;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it failures print raw bytes.
void PrintTo(const CanonicalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CanonicalJson : public ::testing::TestWithParam<CanonicalCase>
{
};

} // namespace

TEST_P(CanonicalJson, WritesTheCanonicalText)
{
    const auto &c = GetParam();
    EXPECT_EQ(canonicalJsonText(parseStrictJson(c.input)).toStdString(), c.canonical.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Cases, CanonicalJson,
    ::testing::Values(
        // Code-unit order: digits, upper case, "_", lower case; nested objects sorted too.
        CanonicalCase { "member_order", R"( { "b" : 1, "a" : [ true, false, null ], "A":"x", "_":0, "1":{"z":1,"Z":2} } )",
            QStringLiteral(R"({"1":{"Z":2,"z":1},"A":"x","_":0,"a":[true,false,null],"b":1})") },
        // U+FF21 sorts after U+00E9 by code unit, and a surrogate pair (U+1F600) sorts before U+FF21.
        CanonicalCase { "non_ascii_order", "{\"\xEF\xBC\xA1\":1,\"\xC3\xA9\":2,\"\xF0\x9F\x98\x80\":3}",
            QString::fromUtf8("{\"\xC3\xA9\":2,\"\xF0\x9F\x98\x80\":3,\"\xEF\xBC\xA1\":1}") },
        CanonicalCase { "integers_kept", "[1,-0,9223372036854775807,-9223372036854775808,42]",
            QStringLiteral("[1,0,9223372036854775807,-9223372036854775808,42]") },
        CanonicalCase { "other_numbers",
            "[2.50,1e3,1.0,100e-2,1E-7,0.000001,1e21,1e20,123456789012345678901234,9223372036854775808,5e-324,-1.5e300,0.1]",
            QStringLiteral("[2.5,1000.0,1.0,1.0,1e-7,0.000001,1e+21,100000000000000000000.0,1.2345678901234569e+23,"
                           "9223372036854776000.0,5e-324,-1.5e+300,0.1]") },
        CanonicalCase { "string_escapes", R"(["q\"b\\s\/\b\f\n\r\t\u0001\u001f\u007f\u00e9"])",
            QString::fromUtf8("[\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"]") },
        CanonicalCase { "surrogates", R"(["\ud83d\ude00","\ud800","x\udc00y","\uDBFF"])",
            QString::fromUtf8("[\"\xF0\x9F\x98\x80\",\"\\ud800\",\"x\\udc00y\",\"\\udbff\"]") }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StrictJsonReader, RefusesWhatIsNotStrictJson)
{
    // Some notes cover several rows above them: "trailing text, nothing, out of range" belongs to
    // the two objects, the empty input and 1e400.
    const QList<QByteArray> bad {
        R"({"a":1,"a":2})", // repeated member
        R"({"x":{"s":1,"s":1}})", // repeated member, nested
        R"([{"k":[{"d":0,"d":0}]}])", // repeated member, deep
        R"({"a":1,})", // trailing comma
        "[01]",
        "[1.]",
        "[.5]",
        "[+1]",
        "[1e]",
        R"(["\x"])",
        "[\"a\tb\"]", // unknown escape, raw control character
        "\xEF\xBB\xBF{}", // byte-order mark
        "{} {}",
        "",
        "[1e400]", // trailing text, nothing, out of range
        "[\"\xC3\x28\"]", // invalid UTF-8
        "[NaN]",
        "{'a':1}",
    };
    for (const auto &text : bad)
        EXPECT_THROW(parseStrictJson(text), FormatError) << text.toStdString();
}

TEST(StrictJsonReader, KeepsIntegerAndFloatingFormsApart)
{
    const auto value = parseStrictJson("[7, 7.0, 7e0]");
    EXPECT_EQ(value.array()[0].type(), JsonValue::Type::integer);
    EXPECT_EQ(value.array()[1].type(), JsonValue::Type::number);
    EXPECT_EQ(value.array()[2].type(), JsonValue::Type::number);
    EXPECT_EQ(value.array()[0].toInteger(), 7);
}
