/*
 * Unwraps the update service's JSON answers into one typed result. fromJson finds the payload,
 * settles the success flag, gathers status and message, and then fills either the data through the
 * caller's reader or the error record. Later steps depend on earlier ones, since the flag, status
 * and message may come from the payload. toJson writes the result out in a single fixed shape.
 */
#pragma once

#include "application/domain/entities/api_error_model.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <optional>

namespace zelmor {

// The update service's answer envelope. It accepts the payload under "body", "data" or "result"
// and the success flag at the top or inside the payload.
template <typename T> struct ApiResponse
{
    bool success = false;
    std::optional<qint64> status;
    std::optional<QString> message;
    std::optional<T> data;
    // fromJson sets this exactly when success is false.
    std::optional<ApiErrorModel> error;

    [[nodiscard]] bool hasData() const { return success && data.has_value(); }
    [[nodiscard]] bool hasError() const { return !success || error.has_value(); }

    // `read` turns the payload into the value; it runs only for a successful answer with a
    // payload. TypeErrors of the strict reads reach the caller.
    static ApiResponse fromJson(const QJsonObject &answer, const std::function<T(const QJsonValue &)> &read)
    {
        ApiResponse response;
        QJsonValue payload;
        // The first key with a non-null value wins: {"body": null, "data": {"a": 1}} takes "data".
        for (const char *key : { "body", "data", "result" }) {
            const QJsonValue value = answer.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull()) {
                payload = value;
                break;
            }
        }
        const bool hasPayload = !payload.isUndefined();

        const QJsonValue success = answer.value(QLatin1String("success"));
        if (success.isUndefined() || success.isNull()) {
            response.success = true;
            // The payload's flag counts only if the top-level key is absent: {"data": {"success":
            // false}} fails, while an explicit null at the top counts as success without looking
            // further. A nested flag that is not a bool is ignored.
            if (success.isUndefined() && payload.isObject() && payload.toObject().value(QLatin1String("success")).isBool())
                response.success = payload.toObject().value(QLatin1String("success")).toBool();
        } else {
            response.success = envelope::requiredBool(answer, QStringLiteral("success"));
        }

        response.status = envelope::optionalInteger(answer, QStringLiteral("status"));
        response.message = envelope::optionalText(answer, QStringLiteral("message"));
        if (payload.isObject()) {
            // Top-level values win; the payload fills in just what is missing.
            if (!response.status)
                response.status = envelope::optionalInteger(payload.toObject(), QStringLiteral("status"));
            if (!response.message)
                response.message = envelope::optionalText(payload.toObject(), QStringLiteral("message"));
        }

        if (response.success && hasPayload)
            response.data = read(payload);

        if (!response.success) {
            QJsonValue source = QJsonValue(answer);
            // The most specific source first: "error", "errors", the payload, and at last the
            // whole answer. {"success": false, "message": "Closed"} has none of the first three,
            // so the record is read from the answer itself.
            for (const QJsonValue &candidate : { answer.value(QLatin1String("error")), answer.value(QLatin1String("errors")), payload }) {
                if (!candidate.isUndefined() && !candidate.isNull()) {
                    source = candidate;
                    break;
                }
            }
            response.error = ApiErrorModel::fromDynamic(source);
            // Last resort for status and message, once neither the answer nor its payload gave
            // one.
            if (!response.status)
                response.status = response.error->status;
            if (!response.message)
                response.message = response.error->message;
        }
        return response;
    }

    [[nodiscard]] QJsonObject toJson(const std::function<QJsonValue(const T &)> &write) const
    {
        // Missing values are written as null, so every key is present. The two last entries are
        // computed, and fromJson does not read them back.
        return {
            { QStringLiteral("success"), success },
            { QStringLiteral("status"), status ? QJsonValue(*status) : QJsonValue() },
            { QStringLiteral("message"), message ? QJsonValue(*message) : QJsonValue() },
            { QStringLiteral("data"), data ? write(*data) : QJsonValue() },
            { QStringLiteral("error"), error ? QJsonValue(error->toJson()) : QJsonValue() },
            { QStringLiteral("hasData"), hasData() },
            { QStringLiteral("hasError"), hasError() },
        };
    }
};

} // namespace zelmor
