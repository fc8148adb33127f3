#include "observability/reporting/customer_report_service.h"

#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "observability/cli_001/cli_001_reporting_policy.h"

#include <QFile>
#include <QRandomGenerator>

namespace zelmor {

namespace {

const QString reportsPath = QStringLiteral("/reports");

HttpOptions reportOptions()
{
    HttpOptions options = CustomerApiClient::reportTimeouts();
    options.extra.insert(ReportDelivery::skipRetryOption, true);
    return options;
}

// A multipart/form-data body: text fields in order, then an optional file part.
struct MultipartForm
{
    QByteArray boundary = "zelmor-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QByteArray body;

    void field(const QString &name, const QString &value)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    }
    void file(const QString &name, const QString &fileName, const QString &type, const QByteArray &bytes)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + fileName.toUtf8()
            + "\"\r\nContent-Type: " + type.toUtf8() + "\r\n\r\n" + bytes + "\r\n";
    }
    QByteArray finish() { return body + "--" + boundary + "--\r\n"; }
    [[nodiscard]] QString contentType() const { return QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary); }
};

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

QCoro::Task<bool> CustomerReportService::submit(
    QString description, std::optional<QString> channelId, std::optional<QString> picturePath, ReportKind kind, QString summary)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return false;
        MultipartForm form;
        form.field(QStringLiteral("session_token"), *token);
        form.field(QStringLiteral("kind"), reportKindWire(kind));
        form.field(QStringLiteral("severity"), QStringLiteral("normal"));
        form.field(QStringLiteral("title"), summary);
        form.field(QStringLiteral("body"), description);
        if (channelId && !channelId->isEmpty())
            form.field(QStringLiteral("channel_id"), *channelId);
        if (picturePath) {
            QFile file(*picturePath);
            if (file.open(QIODevice::ReadOnly))
                form.file(QStringLiteral("image"), QStringLiteral("report.jpg"), QStringLiteral("image/jpeg"), file.readAll());
        }
        HttpOptions options = reportOptions();
        options.contentType = form.contentType();
        const QVariant body = form.finish();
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
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token }, { QStringLiteral("kind"), QStringLiteral("user") },
            { QStringLiteral("reported_user_id"), reportedUserId }, { QStringLiteral("reason"), reason },
            { QStringLiteral("body"), note.trimmed() } };
        const QVariantMap noQuery;
        const HttpOptions options = reportOptions();
        co_await CustomerApiClient::instance().clientFor(_prefs)->post(reportsPath, body, noQuery, options);
        co_return ReportOutcome::sent;
    } catch (const HttpRequestError &error) {
        co_return error.statusCode() == 429 ? ReportOutcome::alreadyReported : ReportOutcome::failed;
    } catch (...) {
        co_return ReportOutcome::failed;
    }
}

} // namespace zelmor
