/*
 * Asks the update client for a project's notices and turns each outcome into an Either: the list
 * on the right, an ApiErrorModel on the left. A refusal inside a normal answer, a failed request
 * and an unexpected exception are each translated in their own place.
 */
#include "application/data/data_sources/notices/notices_remote_data_source.h"

#include "application/data/data_sources/update/update_client.h"
#include "core/config/client_platform.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_types.h"

#include <QJsonDocument>

namespace zelmor {

NoticesRemoteDataSource::NoticesRemoteDataSource(std::shared_ptr<UpdateClient> client)
    : _client(std::move(client))
{ }

QCoro::Task<Either<ApiErrorModel, QList<NoticeItemEntity>>> NoticesRemoteDataSource::getNotices(QString projectId)
{
    using R = Either<ApiErrorModel, QList<NoticeItemEntity>>;
    try {
        const auto answer = co_await _client->getNotices(projectId, ClientPlatform::customerPlatform());
        // Success without data counts as a failure and falls through, while an empty list is a
        // valid answer.
        if (answer.success && answer.data) {
            QList<NoticeItemEntity> notices;
            for (const QJsonValue &item : *answer.data) {
                // Read as an empty object, a bare value would be stored as a notice of nothing.
                if (!item.isObject())
                    throw FormatError(QStringLiteral("A notice is not an object."));
                notices.append(NoticeItemModel::fromJson(item.toObject()).toEntity());
            }
            co_return R::right(notices);
        }
        // The server's own error is preferred; otherwise one is put together from the message and
        // status.
        if (answer.error)
            co_return R::left(*answer.error);
        ApiErrorModel error;
        error.message = answer.message.value_or(QStringLiteral("Unknown error"));
        error.status = answer.status;
        co_return R::left(error);
    } catch (const HttpRequestError &e) {
        const auto &response = e.response();
        const QJsonDocument body = response ? QJsonDocument::fromJson(response->body) : QJsonDocument();
        // With no answer, or a body that is not JSON, the error is built from the exception; the
        // status is null when nothing came back.
        if (!response || body.isNull()) {
            const QString message = e.message().isEmpty() ? QStringLiteral("Network error") : e.message();
            QJsonObject map { { QStringLiteral("message"), message },
                { QStringLiteral("status"), response ? QJsonValue(response->statusCode) : QJsonValue() } };
            co_return R::left(ApiErrorModel::fromDynamic(map));
        }
        // An exception raised inside a handler is not caught by the catch (...) that follows it,
        // so this reading needs its own guard.
        try {
            co_return R::left(ApiErrorModel::fromDynamic(body.isObject() ? QJsonValue(body.object()) : QJsonValue(body.array())));
        } catch (...) {
            ApiErrorModel error;
            error.message = e.message();
            co_return R::left(error);
        }
    } catch (...) {
        // The FormatError for a notice that is not an object ends here as well, so one such item
        // gives up the whole list. The 500 is set here and does not come from the server.
        ApiErrorModel error;
        error.message = QStringLiteral("Unexpected error: ") + errorText(std::current_exception());
        error.code = QStringLiteral("UNEXPECTED");
        error.status = 500;
        co_return R::left(error);
    }
}

} // namespace zelmor
