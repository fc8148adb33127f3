#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zelmor::testing {

// Where the simulated panel of the "panel" CTest fixture runs, as its ready.json says.
struct PanelInfo
{
    QUrl origin; // https://127.0.0.2:PORT
    QString host; // 127.0.0.2
    int port = 0;
    QString customerDomain; // host:port, what the panel-code directory answers
    QString apiBase; // origin + "/api/customer/v1"
    QString signalingUrl; // wss://host:port/rtc/signaling
    QUrl controlUrl; // http://127.0.0.2:CONTROL_PORT
    QByteArray controlToken;
    QString caFile; // PEM of the test CA that signed the panel's certificate
    QString rootKeysSpec; // "key-id=base64key", the ZELMOR_EXTRA_ROOT_KEYS form
    QString rootKeyId;
    QStringList panelCodes; // codes the panel's directory resolves to customerDomain
    QString projectId; // update-service project id the panel answers for
    QString logFile; // the panel's own output, named when it stops answering
};

// The running panel and its control API. Control calls throw StateError when the panel
// refuses them (an unknown scenario key, say) and carry the panel's message.
class PanelFixture
{
public:
    // Read once from ${ZELMOR_BUILD_DIR}/panel/<this test's panel>/ready.json; throws StateError when the fixture
    // did not start (the test was run outside ctest, or without the "panel" fixture).
    static const PanelInfo &info();

    // Puts the test CA and root key into ZELMOR_EXTRA_CA_FILE / ZELMOR_EXTRA_ROOT_KEYS. Call it
    // before any client is made: the trust layer reads them once per process.
    static void exportTrustEnvironment();
    // How every panel test begins: this process trusts the panel's CA (read again now), and the
    // panel is back to its seeded state.
    static void beginTest();

    // Merges standing switches: {"maintenance": {...}, "update": {"mode": "forced", ...},
    // "bootstrap": {"state": "expired"}, "guests_allowed": false, "session_ttl_seconds": 5, ...}.
    static QCoro::Task<QJsonObject> setScenario(QJsonObject scenario);
    // Queues a one-shot answer: {"match": {"method", "path"}, "status", "error": {"shape",
    // "code", "message"}, "body", "headers", "delay_ms", "stall", "times"}.
    static QCoro::Task<QJsonObject> queueAnswer(QJsonObject answer);
    // A 401 with the code "session_expired" for the next request to `path` (any when empty).
    static QCoro::Task<QJsonObject> unauthorizedNext(QString path = {});
    // Requests received after sequence number `since`: method, path, query, headers and body,
    // with secrets masked as "***".
    static QCoro::Task<QJsonArray> requestLog(qint64 since = 0);
    // Back to the seeded state: accounts, sessions, scenario and request log.
    static QCoro::Task<void> reset();
    // Creates or changes an account: {"login", "password", "status", "must_change_password", ...}.
    static QCoro::Task<QJsonObject> upsertAccount(QJsonObject account);
    // Accounts, sessions, registrations, admissions and client-action reports, without secrets.
    static QCoro::Task<QJsonObject> state();
    // Any control call; answers the "data" member of the panel's answer.
    static QCoro::Task<QJsonValue> control(QByteArray method, QString path, QJsonObject body = {});
};

} // namespace zelmor::testing
