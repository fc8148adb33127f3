/*
 * Sends the JSON POSTs for placing, answering, ending and polling calls, and turns answers and
 * failed posts into plain values. Each request runs the same way: take the storage reference out
 * of the object, fetch the session token, put it in the body, post, then read the answer. Placing
 * a call goes through _placing and the verbs on a known call through _action; these and the
 * incoming, history and revocation checks share post and bodyOf. Only the revocation check keeps
 * state between calls, a count of 401 answers.
 */
#include "core/calling/customer_call_service.h"

#include "core/helper/errors/errors.h"
#include "core/helper/json_text.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantList>

namespace zelmor {

namespace {

const QString startPath = QStringLiteral("/calls/start");
const QString groupStartPath = QStringLiteral("/calls/group/start");
// Also posted by sessionRevoked(), which looks only at the status this endpoint gives.
const QString incomingPath = QStringLiteral("/calls/incoming");
const QString historyPath = QStringLiteral("/calls/history");

// The answer's body as an object; anything else is a failed answer.
QJsonObject bodyOf(const HttpResponse &response)
{
    // An absent body or a JSON list is no object either, so both end as a FormatError, which each
    // caller of post catches.
    const QJsonValue body = QJsonValue::fromVariant(response.data);
    if (!body.isObject())
        throw FormatError(QStringLiteral("The call answer is not an object."));
    return body.toObject();
}

// A coroutine keeps its own copies of by-value parameters, so path and body last through the wait
// even when the caller passed temporaries. The reference_wrapper copies only the reference: the
// storage itself must outlive the request.
QCoro::Task<QJsonObject> post(std::reference_wrapper<SharedPrefsStorageService> prefs, QString path, QVariantMap body)
{
    const QVariantMap noQuery;
    const HttpResponse response = co_await CustomerApiClient::instance().clientFor(prefs.get())->post(path, body, noQuery);
    co_return bodyOf(response);
}

// The text form of `error.code` of a failed answer whose body is an object; "" when the body has
// none (a code no caller knows); none when the failure carries no such body.
std::optional<QString> errorCodeOf(const HttpRequestError &error)
{
    if (!error.response())
        return std::nullopt;
    QJsonValue body = QJsonValue::fromVariant(error.response()->data);
    // When the parsed data is no object, the raw bytes get a second try. Bytes that are not JSON
    // give a null document, whose object() is empty and so counts as no body below.
    if (!body.isObject() && !error.response()->body.isEmpty())
        body = QJsonDocument::fromJson(error.response()->body).object();
    if (!body.isObject() || body.toObject().isEmpty())
        return std::nullopt;
    // For example {"error":{"code":"busy"}} gives "busy", {"error":"busy"} gives "", and {} has
    // already left above with none.
    const QJsonValue inner = body.toObject().value(QStringLiteral("error"));
    if (!inner.isObject())
        return QString();
    return jsonValueText(inner.toObject().value(QStringLiteral("code"))).value_or(QString());
}

QString linkProtocol(LinkRoad road)
{
    return linkRoadWire(road);
}

} // namespace

// Keeps a reference without owning it: the storage must outlive this object and any request still
// waiting.
CustomerCallService::CustomerCallService(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

bool CustomerCallService::isUsableCallId(const QString &callId)
{
    // An id must match the first pattern and not the second: ".." is made of allowed characters
    // but is refused as dots alone, while "a..b" is accepted. An empty id fails because the first
    // pattern wants at least one character.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._:-]+$"));
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
    return allowed.match(callId).hasMatch() && !dotsOnly.match(callId).hasMatch();
}

QCoro::Task<CallStartResult> CustomerCallService::start(qint64 calleeUserId)
{
    QVariantMap body { { QStringLiteral("callee_user_id"), calleeUserId } };
    co_return co_await _placing(startPath, std::move(body), false, 1);
}

QCoro::Task<CallStartResult> CustomerCallService::startGroup(QList<qint64> calleeUserIds)
{
    QVariantList ids;
    for (const qint64 id : calleeUserIds)
        ids.append(id);
    QVariantMap body { { QStringLiteral("callee_user_ids"), ids } };
    // The list's size goes along as the number of people to name when the answer carries no peers.
    co_return co_await _placing(groupStartPath, std::move(body), true, int(calleeUserIds.size()));
}

QCoro::Task<CallStartResult> CustomerCallService::_placing(QString path, QVariantMap body, bool group, int askedFor)
{
    // Taken before the first wait, and no member is read after it, so the rest of the coroutine
    // does not depend on the service object still being there. Keep it that way when adding steps.
    SharedPrefsStorageService &prefs = _prefs;
    const auto token = co_await CustomerApiClient::instance().token(prefs);
    if (!token)
        co_return CallStartResult { std::nullopt, notSignedIn, std::nullopt };
    body.insert(QStringLiteral("session_token"), *token);
    try {
        const QJsonObject answer = co_await post(prefs, path, body);
        const QJsonValue data = answer.value(QStringLiteral("data"));
        if (!group) {
            std::optional<CallState> call;
            std::optional<QString> error;
            // Caught here and not by the outer blocks, because those answer without a call id, and
            // an unreadable call must still reach the call_id lookup below.
            try {
                call = CallState::fromJson(data);
            } catch (const FormatError &) {
                error = callFailed;
            }
            if (call)
                co_return CallStartResult { std::move(call), std::nullopt, std::nullopt };
            // The server may have started a call it described badly; the caller ends it.
            std::optional<QString> named = jsonValueText(data.toObject().value(QStringLiteral("call_id")));
            // A blank id would leave the caller nothing to end, so it counts as no id.
            if (named && named->trimmed().isEmpty())
                named.reset();
            co_return CallStartResult { std::nullopt, std::move(error), std::move(named) };
        }
        if (!data.isObject())
            throw FormatError(QStringLiteral("The group call answer has no data."));
        const QJsonObject json = data.toObject();
        // The presence of the key decides, not its value: with group_room "" and rtc_room "r1" the
        // room is "" and the start fails, because rtc_room is read only when group_room is absent.
        const QJsonValue roomValue = json.contains(QStringLiteral("group_room")) ? json.value(QStringLiteral("group_room"))
                                                                                 : json.value(QStringLiteral("rtc_room"));
        const QString room = jsonValueText(roomValue).value_or(QString());
        if (room.isEmpty())
            co_return CallStartResult { std::nullopt, callFailed, std::nullopt };
        const QJsonValue peers = json.value(QStringLiteral("peers"));
        if (!peers.isUndefined() && !peers.isNull() && !peers.isArray())
            throw FormatError(QStringLiteral("peers is not a list"));
        // With three people asked, an answer without peers gives "Group call - 3 people"; a peers
        // list of two gives 2, and an empty list gives 0, since a list that is present wins over
        // the number asked.
        const qsizetype people = peers.isArray() ? peers.toArray().size() : askedFor;
        // The server answers no call object: the first state poll brings its own.
        CallState call;
        // The room doubles as the call id, so a state or end request made with this record goes to
        // "/calls/<room>/...". A room that isUsableCallId refuses would make those requests answer
        // none without being sent.
        call.callId = room;
        call.status = QStringLiteral("answered");
        call.outgoing = true;
        call.peerName = QStringLiteral("Group call - ") + QString::number(people) + QStringLiteral(" people");
        call.rtcRoom = room;
        co_return CallStartResult { std::move(call), std::nullopt, std::nullopt };
    } catch (const HttpRequestError &error) {
        // value_or replaces only a none: a body without a code passes on "" as the error, while a
        // failure without a usable body becomes call_failed.
        co_return CallStartResult { std::nullopt, errorCodeOf(error).value_or(callFailed), std::nullopt };
    } catch (...) {
        co_return CallStartResult { std::nullopt, callFailed, std::nullopt };
    }
}

// None stands for signed out, a failed request and an answer whose call cannot be read alike, so a
// caller cannot tell these apart.
QCoro::Task<std::optional<CallState>> CustomerCallService::incoming()
{
    SharedPrefsStorageService &prefs = _prefs;
    const auto token = co_await CustomerApiClient::instance().token(prefs);
    if (!token)
        co_return std::nullopt;
    const QVariantMap body { { QStringLiteral("session_token"), *token } };
    try {
        const QJsonObject answer = co_await post(prefs, incomingPath, body);
        // toObject() on a missing or wrongly typed data gives an empty object, so the lookup goes
        // on and fromJson decides what an undefined call means.
        co_return CallState::fromJson(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("call")));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<CallState>> CustomerCallService::answer(QString callId)
{
    co_return co_await _action(std::move(callId), QStringLiteral("answer"), std::nullopt, QString());
}

QCoro::Task<std::optional<CallState>> CustomerCallService::reject(QString callId, QString reason)
{
    co_return co_await _action(std::move(callId), QStringLiteral("reject"), std::nullopt, std::move(reason));
}

QCoro::Task<std::optional<CallState>> CustomerCallService::end(QString callId)
{
    co_return co_await _action(std::move(callId), QStringLiteral("end"), std::nullopt, QString());
}

QCoro::Task<std::optional<CallState>> CustomerCallService::state(QString callId, std::optional<LinkReading> link)
{
    co_return co_await _action(std::move(callId), QStringLiteral("state"), link, QString());
}

QCoro::Task<std::optional<CallState>> CustomerCallService::_action(
    QString callId, QString verb, std::optional<LinkReading> link, QString reason)
{
    // The id becomes a path segment: anything that could climb out of "/calls/" or add a
    // segment sends nothing, and the token goes nowhere else.
    if (!isUsableCallId(callId))
        co_return std::nullopt;
    SharedPrefsStorageService &prefs = _prefs;
    const auto token = co_await CustomerApiClient::instance().token(prefs);
    if (!token)
        co_return std::nullopt;
    QVariantMap body { { QStringLiteral("session_token"), *token } };
    // A reason of spaces alone leaves the key out altogether; " busy " is sent as "busy".
    if (const QString trimmed = reason.trimmed(); !trimmed.isEmpty())
        body.insert(QStringLiteral("reason"), trimmed);
    if (link && link->connected)
        body.insert(QStringLiteral("link"),
            QVariantMap {
                { QStringLiteral("quality"), linkQualityWire(link->quality) }, { QStringLiteral("protocol"), linkProtocol(link->road) } });
    // Of the characters an id may hold, the encoding changes only the colon: "room:7" with the
    // verb "state" becomes "/calls/room%3A7/state".
    const QString path = QStringLiteral("/calls/") + QString::fromLatin1(QUrl::toPercentEncoding(callId)) + u'/' + verb;
    try {
        const QJsonObject answer = co_await post(prefs, path, body);
        co_return CallState::fromJson(answer.value(QStringLiteral("data")));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<CallHistoryPage> CustomerCallService::history(std::optional<qint64> beforeId)
{
    SharedPrefsStorageService &prefs = _prefs;
    const auto token = co_await CustomerApiClient::instance().token(prefs);
    if (!token)
        co_return CallHistoryPage::empty();
    QVariantMap body { { QStringLiteral("session_token"), *token } };
    // A missing, zero or negative id sends no before_id at all, so the request is the same as one
    // made without a position.
    if (beforeId && *beforeId > 0)
        body.insert(QStringLiteral("before_id"), *beforeId);
    try {
        const QJsonObject answer = co_await post(prefs, historyPath, body);
        co_return CallHistoryPage::fromData(answer.value(QStringLiteral("data")));
    } catch (...) {
        co_return CallHistoryPage::empty();
    }
}

// Makes its own request and throws the answer away, since only the status matters. The count
// belongs to this object, so a caller has to keep one service across its checks: a new one starts
// again at 0.
QCoro::Task<bool> CustomerCallService::sessionRevoked()
{
    SharedPrefsStorageService &prefs = _prefs;
    // The copied pointer keeps the counter alive through the waits below, even if the service is
    // destroyed meanwhile.
    const std::shared_ptr<int> inARow = _unauthorizedInARow;
    const auto token = co_await CustomerApiClient::instance().token(prefs);
    if (!token) {
        *inARow = 0;
        co_return false;
    }
    // The shared client carries the session-renewing auth step from its building, so a 401
    // seen here already survived one renewal.
    int status = 0;
    const QVariantMap body { { QStringLiteral("session_token"), *token } };
    try {
        co_await post(prefs, incomingPath, body);
    } catch (const HttpRequestError &error) {
        // Any other exception leaves status at 0, so a lost connection or an unreadable answer
        // breaks the run of 401s just as a success does.
        status = error.statusCode();
    } catch (...) { }
    if (status != 401) {
        *inARow = 0;
        co_return false;
    }
    // The old value is compared and then raised: three 401s in a row compare 0, 1 and 2, giving
    // false, false, true, and leave the count at 3.
    co_return (*inARow)++ >= 2;
}

} // namespace zelmor
