#pragma once

#include "core/calling/call_records.h"
#include "core/network/link_quality.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The one client of the server's "/calls/" endpoints: JSON POSTs on the shared customer client
// with the session token in the body. Made on the spot by each user; nothing here throws to the
// caller: failures answer none, the empty page or an error code.
class CustomerCallService
{
public:
    static inline const QString notSignedIn = QStringLiteral("not_signed_in");
    static inline const QString callFailed = QStringLiteral("call_failed");

    explicit CustomerCallService(SharedPrefsStorageService &prefs);

    QCoro::Task<CallStartResult> start(qint64 calleeUserId);
    QCoro::Task<CallStartResult> startGroup(QList<qint64> calleeUserIds);
    // The call ringing for this user, or none.
    QCoro::Task<std::optional<CallState>> incoming();
    QCoro::Task<std::optional<CallState>> answer(QString callId);
    QCoro::Task<std::optional<CallState>> reject(QString callId, QString reason = {});
    QCoro::Task<std::optional<CallState>> end(QString callId);
    // `link` is sent only when it is connected.
    QCoro::Task<std::optional<CallState>> state(QString callId, std::optional<LinkReading> link = std::nullopt);
    // `beforeId` is sent only above 0.
    QCoro::Task<CallHistoryPage> history(std::optional<qint64> beforeId = std::nullopt);
    // True from the third 401 in a row of the incoming-call check on; any other answer starts the
    // count again.
    QCoro::Task<bool> sessionRevoked();
    [[nodiscard]] int unauthorizedInARow() const { return *_unauthorizedInARow; }

    // A call id goes into a path as one segment: only [A-Za-z0-9._:-], and not dots alone.
    static bool isUsableCallId(const QString &callId);

private:
    QCoro::Task<std::optional<CallState>> _action(QString callId, QString verb, std::optional<LinkReading> link, QString reason);
    QCoro::Task<CallStartResult> _placing(QString path, QVariantMap body, bool group, int askedFor);

    SharedPrefsStorageService &_prefs;
    // Shared with a check still waiting for its answer, which may outlive the service.
    std::shared_ptr<int> _unauthorizedInARow = std::make_shared<int>(0);
};

} // namespace zelmor
