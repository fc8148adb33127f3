/*
 * Pins down how server replies are read: the envelope, the error record inside it and the update
 * models. Small helpers parse a JSON literal, which then goes to the reader under test. Envelope
 * and error reading accept several shapes and fall back from key to key, while the update models
 * throw TypeError on a missing or wrongly typed key.
 */
#include "application/data/model/base_modeles/api_response_model.h"
#include "application/data/model/update_models/update_models.h"
#include "core/helper/errors/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Malformed text or another JSON type comes back as an empty object, so a typo in a literal is not
// reported here.
QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// QJsonDocument holds an array or object at the top, so a bare value such as 42 is wrapped to [42]
// and taken out as element 0.
QJsonValue value(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

ApiResponse<QJsonValue> read(const char *text)
{
    return ApiResponse<QJsonValue>::fromJson(object(text), [](const QJsonValue &v) { return v; });
}

} // namespace

TEST(ApiResponse, findsThePayloadAndTheSuccessFlagInEveryShape)
{
    const auto plain = read(R"({"success":true,"status":200,"message":"OK","data":{"x":1}})");
    EXPECT_TRUE(plain.hasData());
    EXPECT_EQ(plain.data->toObject().value(QStringLiteral("x")).toInt(), 1);
    EXPECT_FALSE(plain.error.has_value());

    const auto resultOnly = read(R"({"result":{"x":2}})");
    EXPECT_TRUE(resultOnly.success) << "no success flag anywhere counts as success";
    EXPECT_EQ(resultOnly.data->toObject().value(QStringLiteral("x")).toInt(), 2);

    // A null body is passed over, then data wins over result, hence 3 and not 4.
    const auto bodyFirst = read(R"({"body":null,"data":{"x":3},"result":{"x":4}})");
    EXPECT_EQ(bodyFirst.data->toObject().value(QStringLiteral("x")).toInt(), 3);

    // The outer object has no success flag, so the one inside data decides. That object is then
    // read as the error and no longer offered as data.
    const auto inner = read(R"({"data":{"success":false,"message":"Nope","status":409,"code":"busy"}})");
    EXPECT_FALSE(inner.success);
    EXPECT_FALSE(inner.data.has_value());
    ASSERT_TRUE(inner.error.has_value());
    EXPECT_EQ(inner.error->message, QStringLiteral("Nope"));
    EXPECT_EQ(inner.error->code, QStringLiteral("busy"));
    EXPECT_EQ(inner.status, 409);
    EXPECT_EQ(inner.message, QStringLiteral("Nope"));

    // Without an error key the envelope itself serves as the error, and rawError keeps it whole.
    const auto bare = read(R"({"success":false,"message":"Maintenance"})");
    ASSERT_TRUE(bare.error.has_value());
    EXPECT_EQ(bare.error->message, QStringLiteral("Maintenance"));
    EXPECT_EQ(bare.error->rawError, object(R"({"success":false,"message":"Maintenance"})"));

    const auto errorsKey = read(R"({"success":false,"errors":"all wrong","error":null})");
    EXPECT_EQ(errorsKey.error->message, QStringLiteral("all wrong"));
    EXPECT_EQ(errorsKey.message, QStringLiteral("all wrong"));

    const QJsonObject json = read(R"({"success":false})").toJson([](const QJsonValue &v) { return v; });
    EXPECT_FALSE(json.value(QStringLiteral("hasData")).toBool());
    EXPECT_TRUE(json.value(QStringLiteral("hasError")).toBool());
}

TEST(ApiErrorModel, readsWhateverErrorWasSent)
{
    struct Case
    {
        const char *error;
        const char *message;
        std::optional<QString> code;
        std::optional<qint64> status;
    };
    // A text under error fills message and code alike, but gives way when those keys are present
    // themselves. A number, an array or an empty object ends in the fallback message with no code
    // or status.
    const Case cases[] = {
        { R"("plain words")", "plain words", std::nullopt, std::nullopt },
        { R"({"error":"bad_thing"})", "bad_thing", QStringLiteral("bad_thing"), std::nullopt },
        { R"({"error_description":"Why","error_code":"E1","statusCode":418})", "Why", QStringLiteral("E1"), 418 },
        { R"({"message":"M","code":"C","status":500,"error":"ignored"})", "M", QStringLiteral("C"), 500 },
        { R"(42)", "Unknown error", std::nullopt, std::nullopt },
        { R"([1,2])", "Unknown error", std::nullopt, std::nullopt },
        { R"({})", "Unknown error", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        const ApiErrorModel e = ApiErrorModel::fromDynamic(value(c.error));
        EXPECT_EQ(e.message, QString::fromUtf8(c.message)) << c.error;
        EXPECT_EQ(e.code, c.code) << c.error;
        EXPECT_EQ(e.status, c.status) << c.error;
    }
    // Tolerance ends at the type of a known key: a numeric message or a status sent as text throws
    // instead of being converted.
    EXPECT_THROW(ApiErrorModel::fromDynamic(value(R"({"message":5})")), TypeError);
    EXPECT_THROW(ApiErrorModel::fromDynamic(value(R"({"status":"500"})")), TypeError);
}

TEST(UpdateModels, readTheirKeysStrictly)
{
    const auto version = VersionResultModel::fromJson(object(R"({"platform":"linux_desktop","version":"1.2.0","force_update":true})"));
    EXPECT_EQ(version, (VersionResultModel { QStringLiteral("linux_desktop"), QStringLiteral("1.2.0"), true }));
    EXPECT_EQ(VersionResultModel::fromJson(version.toJson()), version);
    // A missing force_update throws and is not read as false.
    EXPECT_THROW(VersionResultModel::fromJson(object(R"({"platform":"p","version":"1"})")), TypeError);
    EXPECT_THROW(MaintenanceModel::fromJson(object(R"({"platform":"p","maintenance":"yes"})")), TypeError);
    EXPECT_THROW(AppSourcesModel::fromJson(object(R"({"platform":"p","official":"o"})")), TypeError);
    EXPECT_THROW(AppSourcesModel::fromJson(QJsonValue(QStringLiteral("list"))), TypeError);
}
