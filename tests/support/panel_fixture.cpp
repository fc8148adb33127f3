/*
 * Steers the simulated panel over its HTTP control API, so tests can set it up, script its answers
 * and read what it received. Its address and token come from a JSON file in the build directory,
 * read on first use and then kept for the process. The named calls are thin wrappers that end in
 * control(), which adds the token, turns failures into StateError and unwraps the "data" member.
 */
#include "panel_fixture.h"

#include "panel_slot.h"

#include "core/helper/errors/errors.h"
#include "coro_test.h"
#include "trust/trust.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace zelmor::testing {

namespace {

PanelInfo readReadyFile()
{
    const QString buildDir = qEnvironmentVariable("ZELMOR_BUILD_DIR");
    if (buildDir.isEmpty())
        throw StateError(QStringLiteral("ZELMOR_BUILD_DIR is not set: run this test through ctest"));
    // Tests that run at the same time each have a panel; one run without ctest's allocation
    // takes the first.
    const QString slot = panelSlot();
    // With slot "p1" this is panel/p1/ready.json under the build directory.
    QFile file(buildDir + QStringLiteral("/panel/%1/ready.json").arg(slot.isEmpty() ? QStringLiteral("p0") : slot));
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("the simulated panel is not running (no %1)").arg(file.fileName()));
    // Text that is not valid JSON gives an empty object here, so the fields below stay empty and
    // the check at the end rejects the file.
    const QJsonObject ready = QJsonDocument::fromJson(file.readAll()).object();

    PanelInfo info;
    info.origin = QUrl(ready.value(QLatin1String("origin")).toString());
    info.host = ready.value(QLatin1String("host")).toString();
    info.port = ready.value(QLatin1String("port")).toInt();
    info.customerDomain = ready.value(QLatin1String("customer_domain")).toString();
    info.apiBase = ready.value(QLatin1String("api_base")).toString();
    info.signalingUrl = ready.value(QLatin1String("signaling_url")).toString();
    info.controlUrl = QUrl(ready.value(QLatin1String("control_url")).toString());
    info.controlToken = ready.value(QLatin1String("control_token")).toString().toUtf8();
    info.caFile = ready.value(QLatin1String("ca_file")).toString();
    info.rootKeysSpec = ready.value(QLatin1String("root_keys")).toString();
    info.rootKeyId = ready.value(QLatin1String("root_key_id")).toString();
    for (const auto &code : ready.value(QLatin1String("panel_codes")).toArray())
        info.panelCodes << code.toString();
    info.projectId = ready.value(QLatin1String("project_id")).toString();
    // The panel's log is looked for beside its ready.json, so each slot has its own.
    info.logFile = QFileInfo(file).absolutePath() + QStringLiteral("/panel.log");
    // A missing port reads as 0 and a missing URL as invalid. Only these three fields are checked;
    // others stay empty when the file lacks them.
    if (!info.origin.isValid() || info.port <= 0 || !info.controlUrl.isValid())
        throw StateError(QStringLiteral("%1 is incomplete").arg(file.fileName()));
    return info;
}

// A panel that no longer answers at all has died: the end of its output says why.
QString panelLogTail()
{
    // A log that cannot be opened yields a sentence instead of an exception, so the error being
    // reported by control() is not lost.
    QFile log(PanelFixture::info().logFile);
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no panel log at %1)").arg(log.fileName());
    // Counted in bytes: of a 10000-byte log, reading starts at 6000. The cut may fall inside a
    // line or a character.
    const qint64 keep = 4000;
    if (log.size() > keep)
        log.seek(log.size() - keep);
    return QStringLiteral("the panel's last output (%1):\n%2").arg(log.fileName(), QString::fromUtf8(log.readAll()));
}

} // namespace

const PanelInfo &PanelFixture::info()
{
    // If reading throws, the static stays uninitialised and the next call tries again; only a
    // success is kept.
    static const PanelInfo info = readReadyFile();
    return info;
}

void PanelFixture::exportTrustEnvironment()
{
    qputenv("ZELMOR_EXTRA_CA_FILE", info().caFile.toUtf8());
    qputenv("ZELMOR_EXTRA_ROOT_KEYS", info().rootKeysSpec.toUtf8());
}

void PanelFixture::beginTest()
{
    // The variables come first, because the reload needs them to find this panel's CA file.
    exportTrustEnvironment();
    trust::reloadExtraCaCertificates();
    runUntilDone(reset());
}

// The arguments are taken by value because the coroutine suspends while waiting for the reply, and
// references to a caller's temporaries would not last that long.
QCoro::Task<QJsonValue> PanelFixture::control(QByteArray method, QString path, QJsonObject body)
{
    QUrl url = info().controlUrl;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + info().controlToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Ten seconds without any bytes moving abort the request, which then ends below as one without
    // a status.
    request.setTransferTimeout(10000);

    QNetworkAccessManager network;
    // An empty body is sent as no payload at all, not as "{}".
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The pointer releases the reply on each way out, including the throws below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network.sendCustomRequest(request, method, payload), [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();

    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Zero means no HTTP status arrived, as with a refused connection or a timeout. There is no
    // answer to quote, so the error carries the panel's log instead.
    if (status == 0) {
        throw StateError(QStringLiteral("panel control %1 %2 got no answer (%3); %4")
                             .arg(QString::fromLatin1(method), path, reply->errorString(), panelLogTail()));
    }
    // Here the panel did answer, so its own text goes into the error.
    if (status < 200 || status > 299) {
        throw StateError(QStringLiteral("panel control %1 %2 failed (%3): %4")
                             .arg(QString::fromLatin1(method), path, QString::number(status), QString::fromUtf8(answer)));
    }
    // An answer without "data" gives an undefined value, which the wrappers' toObject() turns into
    // an empty object.
    co_return QJsonDocument::fromJson(answer).object().value(QLatin1String("data"));
}

QCoro::Task<QJsonObject> PanelFixture::setScenario(QJsonObject scenario)
{
    co_return (co_await control("POST", QStringLiteral("/scenario"), scenario)).toObject();
}

QCoro::Task<QJsonObject> PanelFixture::queueAnswer(QJsonObject answer)
{
    co_return (co_await control("POST", QStringLiteral("/next"), answer)).toObject();
}

QCoro::Task<QJsonObject> PanelFixture::unauthorizedNext(QString path)
{
    QJsonObject answer { { QStringLiteral("status"), 401 },
        { QStringLiteral("error"), QJsonObject { { QStringLiteral("code"), QStringLiteral("session_expired") } } } };
    // With path "/x" the queued answer gains {"match": {"path": "/x"}}; without a path it has no
    // match member.
    if (!path.isEmpty())
        answer.insert(QStringLiteral("match"), QJsonObject { { QStringLiteral("path"), path } });
    co_return co_await queueAnswer(answer);
}

QCoro::Task<QJsonArray> PanelFixture::requestLog(qint64 since)
{
    const QJsonValue data = co_await control("GET", QStringLiteral("/requests"), {});
    QJsonArray newer;
    for (const auto &entry : data.toObject().value(QLatin1String("requests")).toArray()) {
        // The panel is asked for its whole log and the filtering happens here. The comparison is
        // strict: with entries 1 to 5 and since 3, entries 4 and 5 remain. An entry without "seq"
        // counts as 0 and is dropped even at the default.
        if (entry.toObject().value(QLatin1String("seq")).toInteger() > since)
            newer.append(entry);
    }
    co_return newer;
}

QCoro::Task<void> PanelFixture::reset()
{
    co_await control("POST", QStringLiteral("/reset"), {});
}

QCoro::Task<QJsonObject> PanelFixture::upsertAccount(QJsonObject account)
{
    co_return (co_await control("POST", QStringLiteral("/accounts"), account)).toObject();
}

QCoro::Task<QJsonObject> PanelFixture::state()
{
    co_return (co_await control("GET", QStringLiteral("/state"), {})).toObject();
}

} // namespace zelmor::testing
