/*
 * Runs HTTP requests over Qt through a chain of interceptors. The verb methods compose a request
 * from client and call options; fetch passes it through the request steps, has dispatch send it,
 * and lets the response or error steps decide what the caller gets. dispatch encodes the body, has
 * a ReplyWatch enforce time limits, cancellation and redirect rules, then sorts the finished reply
 * into a transport failure or a decoded answer. Connections sit in an adapter that can be swapped
 * while requests run, as a request keeps the adapter it started on.
 */
#include "core/network/http_client.h"
#include "core/helper/ordered_json.h"

#include "core/time/clock.h"
#include "trust/trust.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>

#include <atomic>

namespace zelmor {

Q_LOGGING_CATEGORY(lcHttp, "zelmor.net")

HttpInterceptor::~HttpInterceptor() = default;

QCoro::Task<HttpRequestStep> HttpInterceptor::onRequest(HttpRequestOptions request)
{
    co_return HttpRequestStep::next(std::move(request));
}

QCoro::Task<HttpResponseStep> HttpInterceptor::onResponse(HttpResponse response)
{
    co_return HttpResponseStep::next(std::move(response));
}

QCoro::Task<HttpErrorStep> HttpInterceptor::onError(HttpRequestError error)
{
    co_return HttpErrorStep::next(std::move(error));
}

namespace {
// Not owned: the object set here has to outlive its use. Null selects the built-in defaults.
HttpOverrides *g_overrides = nullptr;
} // namespace

HttpOverrides::~HttpOverrides() = default;

QNetworkAccessManager *HttpOverrides::createHttpClient()
{
    return new QNetworkAccessManager;
}

HttpOverrides *HttpOverrides::current()
{
    static HttpOverrides defaults;
    return g_overrides ? g_overrides : &defaults;
}

void HttpOverrides::setCurrent(HttpOverrides *overrides)
{
    g_overrides = overrides;
}

// The connection side of a client: one network access manager and the requests on it. Each
// request holds the adapter, so a closed adapter lives until its last request has finished.
struct HttpClient::Adapter
{
    QNetworkAccessManager *manager = nullptr;
    // The guarded pointers turn null when Qt deletes a reply, so walking the list does not touch a
    // dead object.
    QList<QPointer<QNetworkReply>> replies;
    bool closed = false;

    Adapter()
        : manager(HttpOverrides::current()->createHttpClient())
    { }
    ~Adapter()
    {
        // Deferred deletion keeps the manager alive until control is back in the event loop, in
        // case the last holder lets go inside a signal of one of its replies.
        if (manager)
            manager->deleteLater();
    }
    void close(bool force)
    {
        closed = true;
        if (force) {
            // abort can finish a reply at once and resume its dispatch, which calls forget and
            // changes the list. Walking a copy keeps the loop valid.
            const auto underWay = replies;
            for (const auto &reply : underWay)
                if (reply)
                    reply->abort();
        }
    }
    void forget(QNetworkReply *reply)
    {
        replies.removeIf([reply](const QPointer<QNetworkReply> &item) { return !item || item == reply; });
    }
};

std::shared_ptr<HttpClient> HttpClient::create(HttpClientOptions options)
{
    // fetch calls shared_from_this, which needs the client to be held by a shared_ptr.
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

HttpClient::HttpClient(HttpClientOptions options)
    : _options(std::move(options))
    , _adapter(std::make_shared<Adapter>())
{ }

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor)
{
    if (!interceptor || _interceptors.contains(interceptor))
        return;
    const QString key = interceptor->key();
    // A step with the key of a present one takes over its place, so the order of the chain stays
    // the same. A step without a key is appended.
    if (!key.isEmpty()) {
        for (auto &present : _interceptors) {
            if (present->key() == key) {
                present = std::move(interceptor);
                return;
            }
        }
    }
    _interceptors.append(std::move(interceptor));
}

void HttpClient::removeInterceptor(const std::shared_ptr<HttpInterceptor> &interceptor)
{
    _interceptors.removeAll(interceptor);
}

// With force, the replies on the current adapter are aborted; those on an adapter swapped out
// earlier still run to their end. replaceAdapter leaves _closed alone, so a new adapter does not
// reopen the client.
void HttpClient::close(bool force)
{
    _closed = true;
    _adapter->close(force);
}

void HttpClient::replaceAdapter()
{
    // The new adapter is built before the exchange, so if that throws, the old one stays in use.
    // The old one is closed without force and goes away with the last request that holds it.
    auto old = std::exchange(_adapter, std::make_shared<Adapter>());
    old->close(false);
}

// Counts the current adapter only. Requests begun before a swap are missing here but are part of
// requestsUnderWayAnywhere.
int HttpClient::requestsUnderWay() const
{
    int count = 0;
    for (const auto &reply : _adapter->replies)
        count += reply ? 1 : 0;
    return count;
}

// A value in the call options wins over the client's own, and an extra entry of the call replaces
// the client's entry of the same key. The method in the options also beats the argument: post with
// a method option of "put" goes out as PUT.
HttpRequestOptions HttpClient::compose(QString path, QString method, QVariant data, QVariantMap query, const HttpOptions &options) const
{
    HttpRequestOptions request;
    request.method = options.method.value_or(method).toUpper();
    request.baseUrl = _options.baseUrl;
    request.path = std::move(path);
    request.queryParameters = std::move(query);
    request.headers = _options.headers;
    request.headers.merge(options.headers);
    request.data = std::move(data);
    request.extra = _options.extra;
    for (auto it = options.extra.cbegin(); it != options.extra.cend(); ++it)
        request.extra.insert(it.key(), it.value());
    request.connectTimeoutMs = options.connectTimeoutMs ? options.connectTimeoutMs : _options.connectTimeoutMs;
    request.receiveTimeoutMs = options.receiveTimeoutMs ? options.receiveTimeoutMs : _options.receiveTimeoutMs;
    request.sendTimeoutMs = options.sendTimeoutMs ? options.sendTimeoutMs : _options.sendTimeoutMs;
    request.persistentConnection = _options.persistentConnection;
    request.responseType = options.responseType.value_or(_options.responseType);
    request.contentType = options.contentType.value_or(_options.contentType);
    request.validateStatus = options.validateStatus ? options.validateStatus : _options.validateStatus;
    request.followRedirects = options.followRedirects.value_or(_options.followRedirects);
    request.maxRedirects = options.maxRedirects.value_or(_options.maxRedirects);
    request.cancelToken = options.cancelToken;
    request.onSendProgress = options.onSendProgress;
    request.saveTo = options.saveTo;
    request.onReceiveProgress = options.onReceiveProgress;
    return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QVariantMap query, HttpOptions options)
{
    // This is a plain function that hands on fetch's task, so the request is composed during the
    // call and the reference to options is not held across a suspension.
    return fetch(compose(std::move(path), QStringLiteral("GET"), {}, std::move(query), options));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, QVariant data, QVariantMap query, HttpOptions options)
{
    return fetch(compose(std::move(path), QStringLiteral("POST"), std::move(data), std::move(query), options));
}

QCoro::Task<HttpResponse> HttpClient::put(QString path, QVariant data, QVariantMap query, HttpOptions options)
{
    return fetch(compose(std::move(path), QStringLiteral("PUT"), std::move(data), std::move(query), options));
}

QCoro::Task<HttpResponse> HttpClient::patch(QString path, QVariant data, QVariantMap query, HttpOptions options)
{
    return fetch(compose(std::move(path), QStringLiteral("PATCH"), std::move(data), std::move(query), options));
}

QCoro::Task<HttpResponse> HttpClient::deleteRequest(QString path, QVariant data, QVariantMap query, HttpOptions options)
{
    return fetch(compose(std::move(path), QStringLiteral("DELETE"), std::move(data), std::move(query), options));
}

QCoro::Task<HttpResponse> HttpClient::request(QString path, QString method, QVariant data, QVariantMap query, HttpOptions options)
{
    return fetch(compose(std::move(path), std::move(method), std::move(data), std::move(query), options));
}

namespace {

HttpRequestError wrapUnknown(const HttpRequestOptions &request, std::exception_ptr error)
{
    return HttpRequestError(HttpErrorKind::unknown, request, errorText(error), std::nullopt, {}, error);
}

// Anything a step or the transport threw, as an HttpRequestError.
HttpRequestError asRequestError(const HttpRequestOptions &request, std::exception_ptr error)
{
    // Rethrowing is how the stored exception's type is found. An HttpRequestError passes
    // unchanged, which keeps the kind and the never-sent mark that the retry decision reads;
    // everything else becomes the unknown kind with the exception attached.
    try {
        std::rethrow_exception(error);
    } catch (const HttpRequestError &e) {
        return e;
    } catch (...) {
        return wrapUnknown(request, std::current_exception());
    }
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequestOptions request)
{
    // Keeps the client alive across the suspensions below, even if the caller drops its last
    // reference meanwhile.
    auto self = shared_from_this();
    // A copy, so that a step added or removed while this request runs affects later requests only,
    // and the three passes here see the same chain.
    const auto steps = _interceptors;
    // Failures are stored and handled after the catch blocks, because C++ does not allow co_await
    // inside a handler.
    std::optional<HttpRequestError> failure;
    // Only a step that rejects can clear this. An exception from a step or from the transport
    // leaves it set, so it goes through the error steps.
    bool failureRunsErrorSteps = true;

    for (const auto &step : steps) {
        std::optional<HttpRequestStep> decided;
        try {
            decided = co_await step->onRequest(request);
        } catch (...) {
            failure = asRequestError(request, std::current_exception());
        }
        if (failure)
            break;
        // The step supplied the answer itself: nothing is sent, and the response steps do not see
        // it.
        if (decided->action == HttpRequestStep::Action::resolve)
            co_return std::move(*decided->response);
        if (decided->action == HttpRequestStep::Action::reject) {
            failure = std::move(decided->error);
            failureRunsErrorSteps = decided->runErrorSteps;
            break;
        }
        // Later steps, dispatch and errors raised from here on work with the request as this step
        // left it.
        request = std::move(decided->request);
    }

    std::optional<HttpResponse> response;
    if (!failure) {
        try {
            response = co_await dispatch(request);
        } catch (...) {
            failure = asRequestError(request, std::current_exception());
        }
    }

    // Response steps run in the same order as request steps, not in reverse. If one of them fails,
    // the answer is dropped and the error steps start from the first.
    if (response) {
        for (const auto &step : steps) {
            std::optional<HttpResponseStep> decided;
            try {
                decided = co_await step->onResponse(*response);
            } catch (...) {
                failure = asRequestError(request, std::current_exception());
            }
            if (failure)
                break;
            if (decided->action == HttpResponseStep::Action::resolve)
                co_return std::move(*decided->response);
            if (decided->action == HttpResponseStep::Action::reject) {
                failure = std::move(decided->error);
                failureRunsErrorSteps = decided->runErrorSteps;
                break;
            }
            response = std::move(decided->response);
        }
        if (!failure)
            co_return std::move(*response);
    }

    if (!failureRunsErrorSteps)
        throw *failure;
    co_return co_await runErrorSteps(steps, std::move(*failure));
}

// Hands the failure from step to step. A step can pass it on, perhaps changed, end the request
// with a response, or reject and throw at once without asking the rest. When no step settles it,
// the last failure is thrown.
QCoro::Task<HttpResponse> HttpClient::runErrorSteps(QList<std::shared_ptr<HttpInterceptor>> steps, HttpRequestError error)
{
    for (const auto &step : steps) {
        std::optional<HttpErrorStep> decided;
        std::optional<HttpRequestError> thrown;
        try {
            decided = co_await step->onError(error);
        } catch (...) {
            thrown = asRequestError(error.request(), std::current_exception());
        }
        // A step that throws does not end the chain: what it threw replaces the failure, and the
        // next step gets that.
        if (thrown) {
            error = std::move(*thrown);
            continue;
        }
        if (decided->action == HttpErrorStep::Action::resolve)
            co_return std::move(*decided->response);
        if (decided->action == HttpErrorStep::Action::reject)
            throw std::move(*decided->error);
        error = std::move(*decided->error);
    }
    throw error;
}

namespace {

struct Encoded
{
    QByteArray body;
    QString contentType;
};

// Turns the request's data into bytes plus a content type. A content type set on the request wins
// over the default for that kind of data. Missing or null data gives an empty body, which dispatch
// treats as a request without one.
Encoded encodeBody(const HttpRequestOptions &request)
{
    const QVariant &data = request.data;
    if (!data.isValid() || data.isNull())
        return { {}, request.contentType };
    // Checked before the switch because this type has no compile-time id for a case label, and the
    // default branch would go through QJsonDocument, whose objects sort their keys.
    if (data.metaType() == QMetaType::fromType<OrderedJson>())
        return { orderedJsonText(data.value<OrderedJson>()),
            request.contentType.isEmpty() ? QStringLiteral("application/json") : request.contentType };
    switch (data.typeId()) {
    case QMetaType::QByteArray:
        return { data.toByteArray(), request.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : request.contentType };
    case QMetaType::QString:
        return { data.toString().toUtf8(),
            request.contentType.isEmpty() ? QStringLiteral("text/plain; charset=utf-8") : request.contentType };
    default:
        return { QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact),
            request.contentType.isEmpty() ? QStringLiteral("application/json") : request.contentType };
    }
}

// Any JSON value (also a bare scalar) as a QVariant; throws FormatError on bad JSON.
QVariant decodeJson(const QByteArray &body)
{
    QJsonParseError error;
    // QJsonDocument takes an object or an array at the top, so the body is wrapped in brackets: 5
    // becomes [5] and is unpacked below. The size check refuses what the wrapping would let
    // through, such as "1,2" with two elements or an empty body with none.
    const auto document = QJsonDocument::fromJson(QByteArray("[") + body + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw FormatError(QStringLiteral("The answer is not valid JSON"), QString::fromUtf8(body.left(200)));
    return document.array().first().toVariant();
}

bool isJsonContentType(const QString &contentType)
{
    // "Application/Problem+JSON; charset=utf-8" is cut at the semicolon and lowered, then matches
    // the "+json" ending.
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json")) || type == QLatin1String("text/json");
}

// Errors in Qt's content (2xx) and server (4xx) ranges are HTTP answers with a status; so is
// the one Qt gives a plain 400 answer (an "invalid operation").
bool isAnswerError(QNetworkReply::NetworkError error)
{
    // These are Qt's error codes, not HTTP statuses: a 404 answer arrives as 203 and a 503 answer
    // as 403.
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) || (error >= 401 && error <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

bool carriesOriginBoundHeaders(const HttpRequestOptions &request)
{
    for (const QString &name : originBoundHeaders) {
        if (request.headers.contains(name))
            return true;
    }
    return false;
}

// Never from https down to http; to another origin only when the request carries nothing
// that belongs to its own origin (Qt copies every header onto the redirected request).
bool mayFollowRedirect(const HttpRequestOptions &request, const QUrl &from, const QUrl &to)
{
    // A step up from http to https passes this test and is decided by the origin rule below.
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    return sameOrigin(from, to) || !carriesOriginBoundHeaders(request);
}

QNetworkRequest networkRequestFor(const HttpRequestOptions &request, const QUrl &url, const Encoded &encoded)
{
    QNetworkRequest networkRequest(url);
    networkRequest.setSslConfiguration(trust::clientTlsConfiguration());
    // HTTP/1.1 only: the send/receive limits follow request-sent and data events, which
    // HTTP/1.1 reports faithfully.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Each redirect is checked by the watch (mayFollowRedirect) before it is followed.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        request.followRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(request.followRedirects ? request.maxRedirects : 0);
    for (auto it = request.headers.all().cbegin(); it != request.headers.all().cend(); ++it)
        networkRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    // A content-type among the request's own headers wins over the one chosen with the body.
    if (!encoded.contentType.isEmpty() && !request.headers.contains(QStringLiteral("content-type")))
        networkRequest.setRawHeader("content-type", encoded.contentType.toUtf8());
    if (!request.persistentConnection)
        networkRequest.setRawHeader("connection", "close");
    return networkRequest;
}

QNetworkReply *send(QNetworkAccessManager *manager, const QNetworkRequest &networkRequest, const QString &method, const QByteArray &body)
{
    // A GET with a body falls through to the custom request, since this call carries none.
    if (method == QLatin1String("GET") && body.isEmpty())
        return manager->get(networkRequest);
    if (method == QLatin1String("HEAD"))
        return manager->head(networkRequest);
    return manager->sendCustomRequest(networkRequest, method.toUtf8(), body);
}

// Follows one reply through its phases (connecting, sending, receiving) and arms the matching
// limit for each; a limit that runs out aborts the reply and is remembered as the failure.
class ReplyWatch : public std::enable_shared_from_this<ReplyWatch>
{
public:
    // The phase moves forward only. connected acts just in the first phase, and receiving is not
    // left again.
    enum class Phase { connecting, sending, receiving };

    ReplyWatch(QNetworkReply *reply, const HttpRequestOptions &request, bool hasBody)
        : _reply(reply)
        , _request(request)
        , _at(request.uri())
        , _hasBody(hasBody)
        , _clock(Clock::instance())
    { }

    // The signal handlers hold the watch, so it lives as long as the reply's connections do.
    // shared_from_this needs an existing shared_ptr, which is why this work is not in the
    // constructor.
    void start()
    {
        auto self = shared_from_this();
        // Plain http does not emit this signal; there, the first of the other signals below ends
        // the connecting phase.
        QObject::connect(_reply, &QNetworkReply::encrypted, _reply, [self] { self->connected(); });
        // Qt reports requestSent once the head is out; a body counts as sent when the upload
        // progress reaches its size.
        QObject::connect(
            _reply, &QNetworkReply::uploadProgress, _reply, [self](qint64 sent, qint64 total) { self->uploaded(sent, total); });
        QObject::connect(_reply, &QNetworkReply::requestSent, _reply, [self] {
            self->connected();
            // With a body, the receive limit has to wait until uploaded has seen the full size go
            // out.
            if (!self->_hasBody && self->phase == Phase::sending)
                self->receiving();
        });
        // A server may answer before the whole body is sent, so the arrival of headers ends the
        // sending phase early.
        QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply, [self] {
            self->connected();
            self->receiving();
        });
        // Each report arms the receive limit afresh, so it bounds the silence between reports and
        // not the whole download. With a limit of 20000 ms, an answer that takes a minute still
        // passes while data keeps coming.
        QObject::connect(_reply, &QNetworkReply::downloadProgress, _reply, [self](qint64, qint64) {
            self->connected();
            self->receiving();
        });
        QObject::connect(_reply, &QNetworkReply::sslErrors, _reply, [self](const QList<QSslError> &errors) { self->sslErrors += errors; });
        QObject::connect(_reply, &QNetworkReply::redirected, _reply, [self](const QUrl &to) { self->redirected(to); });
        // This limit covers everything up to the first sign of a connection, including name lookup
        // and, for https, the TLS handshake.
        arm(_request.connectTimeoutMs, HttpErrorKind::connectionTimeout);
        if (_request.cancelToken) {
            _cancelId = _request.cancelToken->whenCancelled([self] {
                if (self->_done)
                    return;
                // Set before the abort, which can finish the reply at once. Qt reports just a
                // generic cancel for an abort, so transportFailure needs these marks to tell a
                // cancelled request from a spent limit or a refused redirect.
                self->cancelled = true;
                self->_reply->abort();
            });
        }
    }

    void finish()
    {
        // Callbacks that still arrive see this and do nothing. Forgetting the callback also
        // releases the token's hold on the watch, which would otherwise last as long as the token
        // keeps it.
        _done = true;
        disarm();
        if (_request.cancelToken)
            _request.cancelToken->forget(_cancelId);
    }

    Phase phase = Phase::connecting;
    std::optional<HttpErrorKind> timedOut;
    bool cancelled = false;
    std::optional<QUrl> refusedRedirect;
    QList<QSslError> sslErrors;

private:
    void disarm()
    {
        if (_timer) {
            _clock.cancel(_timer);
            _timer = 0;
        }
    }
    // Replaces whatever limit is running, so at most one is armed at a time. A missing, zero or
    // negative limit arms nothing, and that phase may then last without end.
    void arm(std::optional<qint64> ms, HttpErrorKind kind)
    {
        disarm();
        if (!ms || *ms <= 0)
            return;
        // A weak reference, so a pending timer does not keep the watch alive.
        std::weak_ptr<ReplyWatch> weak = shared_from_this();
        _timer = _clock.schedule(*ms, _reply, [weak, kind] {
            auto self = weak.lock();
            if (!self)
                return;
            // The timer has fired, so its id is cleared first; otherwise disarm would cancel a
            // spent one.
            self->_timer = 0;
            if (self->_done)
                return;
            self->timedOut = kind;
            self->_reply->abort();
        });
    }
    void connected()
    {
        // Several signals call this, in an order that depends on scheme and body; only the first
        // call counts, so later ones do not restart the send limit.
        if (phase != Phase::connecting)
            return;
        phase = Phase::sending;
        if (_hasBody)
            arm(_request.sendTimeoutMs, HttpErrorKind::sendTimeout);
        else
            disarm();
    }
    void receiving()
    {
        // Reached again with each piece of progress, on purpose without a phase check, so that the
        // limit restarts.
        phase = Phase::receiving;
        arm(_request.receiveTimeoutMs, HttpErrorKind::receiveTimeout);
    }
    void uploaded(qint64 sent, qint64 total)
    {
        connected();
        // A report of zero bytes does not extend the limit, so an upload that does not get going
        // still runs out.
        if (phase != Phase::sending || sent <= 0)
            return;
        // For a body of 1000 bytes, a report of 400 restarts the send limit and a report of 1000
        // starts the wait for the answer. While the total is unknown, the send limit keeps being
        // restarted.
        if (total > 0 && sent >= total)
            receiving();
        else
            arm(_request.sendTimeoutMs, HttpErrorKind::sendTimeout);
    }
    void redirected(const QUrl &to)
    {
        // Only this policy makes Qt wait for redirectAllowed.
        if (_reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() != QNetworkRequest::UserVerifiedRedirectPolicy)
            return;
        // The reply already names the new address here; the origin left is the one of the last hop.
        if (mayFollowRedirect(_request, _at, to)) {
            _at = to;
            Q_EMIT _reply->redirectAllowed();
            return;
        }
        refusedRedirect = to;
        _reply->abort();
    }

    QNetworkReply *_reply;
    HttpRequestOptions _request;
    // The address of the last hop that was allowed; it begins as the request's own URL.
    QUrl _at;
    bool _hasBody;
    Clock &_clock;
    TimerId _timer = 0;
    int _cancelId = 0;
    bool _done = false;
};

// The failure of a reply that brought no usable answer; nullopt when it brought one.
std::optional<HttpRequestError> transportFailure(QNetworkReply *reply, const ReplyWatch &watch, const HttpRequestOptions &request)
{
    // The watch's marks are read before Qt's error code, because the aborts behind them all look
    // like the same cancel there. If a limit ran out and the request was also cancelled, the limit
    // is reported.
    const auto networkError = reply->error();
    const QString errorString = reply->errorString();
    if (watch.timedOut) {
        const auto kind = *watch.timedOut;
        const QString what = kind == HttpErrorKind::connectionTimeout ? QStringLiteral("No connection within %1 ms.")
            : kind == HttpErrorKind::sendTimeout                      ? QStringLiteral("The request was not sent within %1 ms.")
                                                                      : QStringLiteral("No answer within %1 ms.");
        const qint64 limit = kind == HttpErrorKind::connectionTimeout ? request.connectTimeoutMs.value_or(0)
            : kind == HttpErrorKind::sendTimeout                      ? request.sendTimeoutMs.value_or(0)
                                                                      : request.receiveTimeoutMs.value_or(0);
        HttpRequestError error(kind, request, what.arg(limit));
        // Only a connection limit proves that the request did not go out. A send or receive limit
        // may run out after the server has begun to act on it.
        if (kind == HttpErrorKind::connectionTimeout)
            error.markNeverSent();
        return error;
    }
    if (watch.cancelled) {
        return HttpRequestError(HttpErrorKind::cancel, request, QStringLiteral("The request was cancelled."), std::nullopt,
            request.cancelToken ? QVariant(request.cancelToken->reason()) : QVariant());
    }
    if (watch.refusedRedirect) {
        return HttpRequestError(HttpErrorKind::unknown, request,
            QStringLiteral("Refused a redirect to %1.")
                .arg(watch.refusedRedirect->adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString()),
            std::nullopt, QStringLiteral("redirect_refused"));
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused status is not a transport failure: a 404 leaves here as nullopt and readAnswer
    // judges it. Without a status, even NoError goes on to the switch and ends as a failure.
    if (isAnswerError(networkError) && statusAttribute.isValid())
        return std::nullopt;

    const auto socketError = [&] {
        return HttpRequestError(
            HttpErrorKind::connectionError, request, errorString, std::nullopt, {}, std::make_exception_ptr(SocketException(errorString)));
    };
    switch (networkError) {
    case QNetworkReply::SslHandshakeFailedError:
        // Errors collected during the handshake point to the certificate; without them the
        // handshake failed for another reason. In both cases the request had not gone out, as it
        // follows the handshake.
        if (!watch.sslErrors.isEmpty()) {
            return HttpRequestError(HttpErrorKind::badCertificate, request, errorString, std::nullopt, {},
                std::make_exception_ptr(TlsException(watch.sslErrors.first().errorString())))
                .markNeverSent();
        }
        return wrapUnknown(request, std::make_exception_ptr(TlsException(errorString))).markNeverSent();
    // An abort that the watch did not cause, such as a forced close of the adapter.
    case QNetworkReply::OperationCanceledError:
        return HttpRequestError(HttpErrorKind::cancel, request, errorString);
    // Qt's own timeout carries no phase, so the watch's phase decides whether the request may have
    // gone out.
    case QNetworkReply::TimeoutError: {
        const bool connecting = watch.phase == ReplyWatch::Phase::connecting;
        HttpRequestError error(connecting ? HttpErrorKind::connectionTimeout : HttpErrorKind::receiveTimeout, request, errorString);
        if (connecting)
            error.markNeverSent();
        return error;
    }
    // No connection was ever made: nothing of the request went out.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return socketError().markNeverSent();
    // The connection may break after the request went out.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return socketError();
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    // Gets here without a status only; a plain 400 answer has already returned above.
    case QNetworkReply::ProtocolInvalidOperationError:
        return wrapUnknown(request, std::make_exception_ptr(FormatError(errorString)));
    default:
        return wrapUnknown(request, std::make_exception_ptr(ZelmorException(errorString)));
    }
}

// The answer of a finished reply, its body decoded by the request's response type. Throws an
// unreadable success, and a status the request does not accept.
HttpResponse readAnswer(QNetworkReply *reply, const HttpRequestOptions &request)
{
    HttpResponse response;
    response.request = request;
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // After redirects this is the final address, while response.request keeps the one first asked
    // for.
    response.realUri = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers[QString::fromLatin1(pair.first).toLower()].append(QString::fromUtf8(pair.second));
    // For a download saved to a file, dispatch has already drained the reply, so the body is empty
    // here and the data stays empty too.
    response.body = reply->readAll();
    const bool accepted = request.acceptsStatus(response.statusCode);

    switch (request.responseType) {
    case HttpResponseType::bytes:
        response.data = response.body;
        break;
    case HttpResponseType::plain:
        response.data = QString::fromUtf8(response.body);
        break;
    case HttpResponseType::json:
        // An answer without a body, such as a 204, gives an invalid QVariant instead of a parse
        // error.
        if (response.body.isEmpty()) {
            response.data = QVariant();
        } else if (isJsonContentType(response.header(QStringLiteral("content-type")))) {
            try {
                response.data = decodeJson(response.body);
            } catch (...) {
                // An unreadable error body still reports the error status; an unreadable
                // success is a failure of its own.
                if (accepted)
                    throw wrapUnknown(request, std::current_exception());
                response.data = QString::fromUtf8(response.body);
            }
        } else {
            // Another content type is no error here: the caller gets text, so it has to check what
            // kind of value the data holds.
            response.data = QString::fromUtf8(response.body);
        }
        break;
    }

    if (!accepted) {
        // The response goes along with the error, so that error steps can read it;
        // CustomerHttpPolicy::waitFor takes "retry-after" from there.
        throw HttpRequestError(
            HttpErrorKind::badResponse, request, QStringLiteral("The server answered with status %1.").arg(response.statusCode), response);
    }
    return response;
}

QByteArray quotedForHeader(const QString &text)
{
    // A quote or a line break would end the header value early.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// The body of a multipart form; file parts from a path are opened now and read as the body goes
// out. A file that cannot be opened fails the request before anything is sent.
QHttpMultiPart *multipartBody(const HttpRequestOptions &request, const HttpMultipartForm &form)
{
    // Owned here until release, so the throw below also frees the form and the files already
    // opened for it.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const HttpFormPart &field : form.parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=\"" + quotedForHeader(field.name) + "\"";
        if (field.isFile) {
            disposition += "; filename=\"" + quotedForHeader(field.fileName) + "\"";
            part.setRawHeader(
                "content-type", field.contentType.isEmpty() ? QByteArray("application/octet-stream") : field.contentType.toUtf8());
        }
        part.setRawHeader("content-disposition", disposition);
        if (!field.isFile) {
            part.setBody(field.value.toUtf8());
        } else if (field.path.isEmpty()) {
            part.setBody(field.bytes);
        } else {
            // As a child of the form, the file stays open while the body is read and is deleted
            // together with the form.
            auto *file = new QFile(field.path, multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                throw HttpRequestError(HttpErrorKind::unknown, request, QStringLiteral("A file of the form could not be read."),
                    std::nullopt, httpFilePartUnreadable)
                    .markNeverSent();
            }
            part.setBodyDevice(file);
        }
        multipart->append(part);
    }
    // The caller takes over ownership; dispatch passes it on to the reply.
    return multipart.release();
}

} // namespace

namespace {

// One count for all clients of the process, atomic so that requests on different threads do not
// lose an update.
std::atomic<int> underWay { 0 };

// Counts a request from its dispatch until its coroutine ends, however it ends.
struct UnderWay
{
    UnderWay() { ++underWay; }
    ~UnderWay() { --underWay; }
    // A copy would lower the count a second time for one raise.
    UnderWay(const UnderWay &) = delete;
    UnderWay &operator=(const UnderWay &) = delete;
};

} // namespace

int HttpClient::requestsUnderWayAnywhere()
{
    return underWay.load();
}

QCoro::Task<HttpResponse> HttpClient::dispatch(HttpRequestOptions request)
{
    const UnderWay counted;
    if (_closed || _adapter->closed) {
        throw wrapUnknown(request, std::make_exception_ptr(StateError(QStringLiteral("The HTTP client was closed."))));
    }
    // Catches a token cancelled while the request steps were running; nothing is sent then.
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpRequestError(
            HttpErrorKind::cancel, request, QStringLiteral("The request was cancelled."), std::nullopt, request.cancelToken->reason());

    const QUrl url = request.uri();
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw wrapUnknown(request,
            std::make_exception_ptr(ArgumentError(QStringLiteral("Not a usable request URL"), url.toString(), QStringLiteral("uri"))));

    // The request holds its own reference, so the manager survives a swap of _adapter during the
    // wait, and forget below reaches the adapter that has this reply.
    auto adapter = _adapter;
    QNetworkReply *raw = nullptr;
    bool hasBody = false;
    if (request.data.userType() == qMetaTypeId<HttpMultipartForm>()) {
        auto *multipart = multipartBody(request, request.data.value<HttpMultipartForm>());
        QNetworkRequest networkRequest = networkRequestFor(request, url, Encoded {});
        // Set after the request's own headers, because a content-type given there would lack this
        // form's boundary and the server could not split the parts.
        networkRequest.setRawHeader("content-type", "multipart/form-data; boundary=" + multipart->boundary());
        raw = adapter->manager->sendCustomRequest(networkRequest, request.method.toUtf8(), multipart);
        // Qt does not take ownership of the form. As a child of the reply it lives while the body
        // is read and is deleted with the reply.
        multipart->setParent(raw);
        hasBody = true;
    } else {
        const Encoded encoded = encodeBody(request);
        raw = send(adapter->manager, networkRequestFor(request, url, encoded), request.method, encoded.body);
        hasBody = !encoded.body.isEmpty();
    }
    // Covers every exit below, throws included. The deletion is deferred because the coroutine may
    // resume inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    adapter->replies.append(QPointer<QNetworkReply>(raw));
    if (request.onSendProgress) {
        QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [progress = request.onSendProgress](qint64 sent, qint64 total) {
            if (total > 0)
                progress(sent, total);
        });
    }

    // Qt sends downloadProgress at most every 100 ms, so an answer that pauses after a burst would
    // show an old figure until it goes on; a saved download counts what it wrote instead.
    if (request.onReceiveProgress && request.saveTo.isEmpty()) {
        // Qt gives -1 for an unknown total; the callback gets 0 instead.
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
            [progress = request.onReceiveProgress](qint64 received, qint64 total) { progress(received, std::max<qint64>(total, 0)); });
    }
    // The body goes to the file as it arrives; a failed write aborts the reply.
    std::shared_ptr<QFile> saved;
    // Shared with the readyRead handler, so that a failed write can be told from other aborts
    // after the wait.
    auto notSaved = std::make_shared<bool>(false);
    if (!request.saveTo.isEmpty()) {
        saved = std::make_shared<QFile>(request.saveTo);
        // Truncation happens here, before an answer has come: an earlier file of that name loses
        // its content even if the request then fails.
        if (!saved->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw wrapUnknown(
                request, std::make_exception_ptr(ZelmorException(QStringLiteral("The download's file could not be opened."))));
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file = saved, notSaved, progress = request.onReceiveProgress] {
            const QByteArray chunk = raw->readAll();
            if (file->write(chunk) != chunk.size()) {
                *notSaved = true;
                raw->abort();
                return;
            }
            if (progress && !chunk.isEmpty())
                progress(file->pos(), std::max<qint64>(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 0));
        });
    }

    auto watch = std::make_shared<ReplyWatch>(raw, request, hasBody);
    // Has to come before the wait, since the signals that move the phases arrive while the
    // coroutine is suspended.
    watch->start();
    // Resumes once the reply has finished, whether by an answer, an error or an abort.
    co_await raw;
    watch->finish();
    adapter->forget(raw);
    if (saved) {
        // Takes what arrived after the last readyRead. A write may sit in the file's buffer, so a
        // full disk can show up only in flush. After an earlier failure neither is tried again.
        const QByteArray rest = raw->readAll();
        *notSaved = *notSaved || saved->write(rest) != rest.size() || !saved->flush();
        if (request.onReceiveProgress && !rest.isEmpty() && !*notSaved)
            request.onReceiveProgress(saved->pos(), std::max<qint64>(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 0));
        saved->close();
        // Checked before transportFailure, which would take the handler's abort for a plain
        // cancel.
        if (*notSaved)
            throw wrapUnknown(
                request, std::make_exception_ptr(ZelmorException(QStringLiteral("The download's file could not be written."))));
    }

    if (auto failure = transportFailure(raw, *watch, request))
        throw std::move(*failure);
    // A status the request does not accept leaves as an exception here; fetch catches it and runs
    // the error steps.
    co_return readAnswer(raw, request);
}

} // namespace zelmor
