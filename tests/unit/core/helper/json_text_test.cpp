/*
 * Pins how JSON values and their QVariant forms turn into text. Number spellings go through a real
 * parse, then three conversions must agree on one expected string. Other kinds and missing values
 * follow, where an optional result tells "no value" from empty text. The last test writes an
 * ordered object and parses the bytes back to show they are valid JSON.
 */
#include "core/helper/json_text.h"
#include "core/helper/ordered_json.h"
#include "core/security/canonical_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// The number as the server writes it in a document, read the way every reader reads it.
QJsonValue parsed(const char *number)
{
    // A Qt JSON document has an array or object at its root, so the bare number is wrapped in
    // brackets and taken out again. A spelling that fails to parse gives an undefined value, which
    // the isDouble assertion in the test catches.
    return QJsonDocument::fromJson(QByteArray("[") + number + "]").array().at(0);
}

} // namespace

TEST(JsonText, NumbersFollowOneRule)
{
    struct Case
    {
        const char *written;
        const char *text;
    };
    // The rows sit on both edges of plain notation: 1e20 is still written out while 1e21 gets an
    // exponent, and 0.000001 stays plain while 1e-7 does not.
    const Case cases[] = {
        { "0", "0" },
        { "-0.0", "0" },
        { "42", "42" },
        { "-7", "-7" },
        { "42.0", "42" },
        { "2.50", "2.5" },
        { "0.1", "0.1" },
        { "-1.5", "-1.5" },
        { "0.123456789", "0.123456789" },
        { "1e16", "10000000000000000" }, // whole, not "1e+16"
        { "9007199254740993", "9007199254740993" }, // an integer id above 2^53 keeps its digits
        { "9223372036854775807", "9223372036854775807" },
        { "1e20", "100000000000000000000" },
        { "1e21", "1e+21" },
        { "1.5e300", "1.5e+300" },
        { "0.000001", "0.000001" },
        { "1e-7", "1e-7" },
        { "1.25e-7", "1.25e-7" },
    };
    for (const auto &c : cases) {
        const QJsonValue value = parsed(c.written);
        ASSERT_TRUE(value.isDouble()) << c.written;
        EXPECT_EQ(jsonScalarText(value), QString::fromLatin1(c.text)) << c.written;
        EXPECT_EQ(jsonValueText(value), QString::fromLatin1(c.text)) << c.written;
        // The variant may hold an integer or a double depending on the number, and the text has to
        // be the same either way.
        EXPECT_EQ(variantText(value.toVariant()), QString::fromLatin1(c.text)) << c.written;
    }
    // The canonical form keeps its own mark on a whole number written as a real.
    EXPECT_EQ(shortestDoubleText(1e16), QStringLiteral("10000000000000000.0"));
    EXPECT_EQ(shortestDoubleText(0.1), QStringLiteral("0.1"));
    // The sign of zero survives here, while the conversions above turn "-0.0" into "0".
    EXPECT_EQ(shortestDoubleText(-0.0), QStringLiteral("-0.0"));
}

TEST(JsonText, OtherKindsAndAbsence)
{
    const QJsonObject object { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), QStringLiteral("x") } };
    const QJsonArray array { 1, QStringLiteral("two"), true };

    EXPECT_EQ(jsonScalarText(QStringLiteral(" id ")), QStringLiteral(" id "));
    EXPECT_EQ(jsonScalarText(true), QStringLiteral("true"));
    EXPECT_EQ(jsonScalarText(false), QStringLiteral("false"));
    // A null QString equals an empty one, so these four lines pin "no text" and not which of the
    // two comes back.
    EXPECT_EQ(jsonScalarText(QJsonValue()), QString());
    EXPECT_EQ(jsonScalarText(QJsonValue(QJsonValue::Undefined)), QString());
    EXPECT_EQ(jsonScalarText(array), QString());
    EXPECT_EQ(jsonScalarText(object), QString());

    EXPECT_EQ(jsonValueText(QJsonValue()), std::nullopt);
    EXPECT_EQ(jsonValueText(QJsonValue(QJsonValue::Undefined)), std::nullopt);
    // Empty text is a value: an optional without one would not equal QString().
    EXPECT_EQ(jsonValueText(QStringLiteral("")), QString());
    EXPECT_EQ(jsonValueText(array), QStringLiteral("[1,\"two\",true]"));
    // QJsonObject keeps its keys sorted, so "a" comes out first although "b" was inserted first.
    EXPECT_EQ(jsonValueText(object), QStringLiteral("{\"a\":\"x\",\"b\":1}"));

    EXPECT_EQ(variantText(QVariant()), std::nullopt);
    EXPECT_EQ(variantText(QVariant::fromValue(nullptr)), std::nullopt);
    EXPECT_EQ(variantText(QVariant(true)), QStringLiteral("true"));
    EXPECT_EQ(variantText(QVariant(qint64(9007199254740993))), QStringLiteral("9007199254740993"));
    EXPECT_EQ(variantText(array.toVariantList()), QStringLiteral("[1,\"two\",true]"));
    EXPECT_EQ(variantText(object.toVariantMap()), QStringLiteral("{\"a\":\"x\",\"b\":1}"));
}

TEST(OrderedJsonText, MembersKeepTheirWrittenOrderAtEveryDepth)
{
    const OrderedJson inner { { QStringLiteral("z"), 1 }, { QStringLiteral("a"), QVariant() } };
    const OrderedJson json {
        { QStringLiteral("zeta"), QStringLiteral("say \"hi\"\n") },
        { QStringLiteral("alpha"), QVariant::fromValue(inner) },
        { QStringLiteral("list"), QVariantList { 2.5, QVariant::fromValue(inner), true } },
        { QStringLiteral("map"), QVariantMap { { QStringLiteral("y"), 1 }, { QStringLiteral("b"), 2 } } },
        { QStringLiteral("ключ"), QStringLiteral("سلام") },
    };
    const QByteArray text = orderedJsonText(json);
    EXPECT_EQ(text,
        QByteArray(R"({"zeta":"say \"hi\"\n","alpha":{"z":1,"a":null},"list":[2.5,{"z":1,"a":null},true],"map":{"b":2,"y":1},)")
            + QStringLiteral(R"("ключ":"سلام"})").toUtf8());
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(orderedJsonText({}), QByteArray("{}"));
}
