#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

enum class ReportKind { app, channel, conversation, user, other };
QString reportKindWire(ReportKind kind);

enum class ReportOutcome { sent, alreadyReported, failed };
QString reportOutcomeMessage(ReportOutcome outcome);

// Problem reports and reports about a person, to the customer API's "/reports". They carry the
// session token and the user's own files, so they go through the customer client's transport
// policy; they are sent once, never retried.
class CustomerReportService
{
public:
    explicit CustomerReportService(SharedPrefsStorageService &prefs);

    // True when the server took the report (any 2xx). Never throws.
    QCoro::Task<bool> submit(
        QString description, std::optional<QString> channelId, std::optional<QString> picturePath, ReportKind kind, QString summary);
    // Never throws.
    QCoro::Task<ReportOutcome> reportUser(QString note, QString reason, qint64 reportedUserId);

private:
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
