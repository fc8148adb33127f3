/*
 * Reads JSON fields strictly and folds whatever error value arrives into one record. The envelope
 * readers tell an absent or null field from one of the wrong kind, which throws TypeError.
 * fromDynamic runs the optional ones over lists of alternative keys, where the first key present
 * wins, and toJson writes the record out again.
 */
#include "application/domain/entities/api_error_model.h"

#include "core/helper/errors/errors.h"

#include <cmath>

namespace zelmor {

namespace envelope {

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(QStringLiteral("\"") + key + QStringLiteral("\" is not a text"));
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Only whole numbers pass: 3 and 3.0 give 3, while 3.5 and the text "3" throw.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number)
        throw TypeError(QStringLiteral("\"") + key + QStringLiteral("\" is not an integer"));
    return qint64(number);
}

// Null is reported as missing too, but an empty string passes.
QString requiredText(const QJsonObject &object, const QString &key)
{
    auto text = optionalText(object, key);
    if (!text)
        throw TypeError(QStringLiteral("\"") + key + QStringLiteral("\" is missing"));
    return *text;
}

bool requiredBool(const QJsonObject &object, const QString &key)
{
    // An absent key reads as undefined, which is not a bool, so it throws just as null, 0 or the
    // text "true" does.
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throw TypeError(QStringLiteral("\"") + key + QStringLiteral("\" is not a bool"));
    return value.toBool();
}

} // namespace envelope

namespace {

template <typename T, typename Read>
std::optional<T> firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys, Read read)
{
    // The test is on the optional, not on its content, so a status of 0 or an empty message ends
    // the search. Keys after the match are not read, so their kind goes unchecked.
    for (const char *key : keys) {
        if (auto found = read(object, QString::fromLatin1(key)))
            return found;
    }
    return std::nullopt;
}

} // namespace

ApiErrorModel ApiErrorModel::fromDynamic(const QJsonValue &value)
{
    ApiErrorModel error;
    if (value.isString()) {
        error.message = value.toString();
        return error;
    }
    // Null, numbers, bools and arrays keep the defaults: "Unknown error" and no other field set.
    if (!value.isObject())
        return error;
    const QJsonObject object = value.toObject();
    // The key "error" closes both text lists: {"error": "denied"} gives "denied" as message and
    // code alike, while {"message": "Busy", "error": "denied"} gives "Busy" with the code
    // "denied".
    error.message = firstPresent<QString>(object, { "message", "error_description", "error" }, envelope::optionalText)
                        .value_or(QStringLiteral("Unknown error"));
    error.code = firstPresent<QString>(object, { "code", "error_code", "error" }, envelope::optionalText);
    error.status = firstPresent<qint64>(object, { "status", "statusCode" }, envelope::optionalInteger);
    error.rawError = object;
    return error;
}

QJsonObject ApiErrorModel::toJson() const
{
    // The four keys are written every time, with null for a missing value.
    return {
        { QStringLiteral("message"), message },
        { QStringLiteral("code"), code ? QJsonValue(*code) : QJsonValue() },
        { QStringLiteral("status"), status ? QJsonValue(*status) : QJsonValue() },
        { QStringLiteral("extra"), rawError ? QJsonValue(*rawError) : QJsonValue() },
    };
}

} // namespace zelmor
