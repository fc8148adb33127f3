/*
 * Sends two kinds of report to one path, each as a single POST through the customer API client.
 * Both coroutines fetch the session token first and give up without posting if there is none; the
 * token then travels as a field of the body. A problem report goes as a multipart form that may
 * carry a picture, while a report about a person goes as a plain map. Failures end as a return
 * value, because each body sits in a try block with a catch-all.
 */
#include "observability/reporting/customer_report_service.h"

#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "observability/cli_001/cli_001_reporting_policy.h"

#include <QFileInfo>

namespace zelmor {

namespace {

const QString reportsPath = QStringLiteral("/reports");

HttpOptions reportOptions()
{
    HttpOptions options = CustomerApiClient::reportTimeouts();
    // Neither body carries an idempotency key, so a repeated POST could not be told from a second
    // report.
    options.extra.insert(ReportDelivery::skipRetryOption, true);
    return options;
}

} // namespace

QString reportKindWire(ReportKind kind)
{
    switch (kind) {
    case ReportKind::app:
        return QStringLiteral("app");
    case ReportKind::channel:
        return QStringLiteral("channel");
    case ReportKind::conversation:
        return QStringLiteral("conversation");
    case ReportKind::user:
        return QStringLiteral("user");
    case ReportKind::other:
        return QStringLiteral("other");
    }
    // The switch has no default, so a compiler can warn when an enumerator is added; this return
    // serves a value outside the enum.
    return QStringLiteral("other");
}

QString reportOutcomeMessage(ReportOutcome outcome)
{
    switch (outcome) {
    case ReportOutcome::sent:
        return QStringLiteral("Report sent. An operator will look at it. They are not told who reported them.");
    case ReportOutcome::alreadyReported:
        return QStringLiteral("You already reported this person. The first report still stands.");
    case ReportOutcome::failed:
        return QStringLiteral("The report could not be sent. Please try again.");
    }
    return {};
}

CustomerReportService::CustomerReportService(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

// The arguments come by value because the coroutine may suspend while the token is read, when a
// caller's temporaries could already be gone. The service must outlive the task, as _prefs is used
// again after that wait.
QCoro::Task<bool> CustomerReportService::submit(
    QString description, std::optional<QString> channelId, std::optional<QString> picturePath, ReportKind kind, QString summary)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return false;
        HttpMultipartForm form;
        form.field(QStringLiteral("session_token"), *token);
        form.field(QStringLiteral("kind"), reportKindWire(kind));
        form.field(QStringLiteral("severity"), QStringLiteral("normal"));
        form.field(QStringLiteral("title"), summary);
        form.field(QStringLiteral("body"), description);
        // A missing id and an empty one are treated alike: the field is left out rather than sent
        // blank.
        if (channelId && !channelId->isEmpty())
            form.field(QStringLiteral("channel_id"), *channelId);
        // A picture that cannot be read leaves the report without one rather than unsent.
        if (picturePath && QFileInfo(*picturePath).isReadable() && QFileInfo(*picturePath).isFile())
            form.fileFromPath(QStringLiteral("image"), QStringLiteral("report.jpg"), *picturePath, QStringLiteral("image/jpeg"));
        const HttpOptions options = reportOptions();
        const QVariant body = QVariant::fromValue(form);
        const QVariantMap noQuery;
        const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(reportsPath, body, noQuery, options);
        // The client accepts 2xx only; 201 Created is a stored report too.
        co_return response.statusCode >= 200 && response.statusCode <= 299;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<ReportOutcome> CustomerReportService::reportUser(QString note, QString reason, qint64 reportedUserId)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return ReportOutcome::failed;
        // The kind is fixed to the word reportKindWire gives for ReportKind::user. The note loses
        // its outer blanks, the reason goes as given.
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token }, { QStringLiteral("kind"), QStringLiteral("user") },
            { QStringLiteral("reported_user_id"), reportedUserId }, { QStringLiteral("reason"), reason },
            { QStringLiteral("body"), note.trimmed() } };
        const QVariantMap noQuery;
        const HttpOptions options = reportOptions();
        // The response is not looked at: a status outside 2xx arrives as an exception, so getting
        // past this line means the report was taken.
        co_await CustomerApiClient::instance().clientFor(_prefs)->post(reportsPath, body, noQuery, options);
        co_return ReportOutcome::sent;
    } catch (const HttpRequestError &error) {
        // A 429 is read here as a repeated report about the same person, not as a general failure;
        // a 500, for example, gives failed.
        co_return error.statusCode() == 429 ? ReportOutcome::alreadyReported : ReportOutcome::failed;
    } catch (...) {
        co_return ReportOutcome::failed;
    }
}

} // namespace zelmor
