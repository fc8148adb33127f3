#include "core/network/http_client.h"

#include "core/time/clock.h"
#include "trust/trust.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>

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
    QList<QPointer<QNetworkReply>> replies;
    bool closed = false;

    Adapter()
        : manager(HttpOverrides::current()->createHttpClient())
    { }
    ~Adapter()
    {
        if (manager)
            manager->deleteLater();
    }
    void close(bool force)
    {
        closed = true;
        if (force) {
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

void HttpClient::close(bool force)
{
    _closed = true;
    _adapter->close(force);
}

void HttpClient::replaceAdapter()
{
    auto old = std::exchange(_adapter, std::make_shared<Adapter>());
    old->close(false);
}

int HttpClient::requestsUnderWay() const
{
    int count = 0;
    for (const auto &reply : _adapter->replies)
        count += reply ? 1 : 0;
    return count;
}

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
    return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QVariantMap query, HttpOptions options)
{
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
    auto self = shared_from_this();
    const auto steps = _interceptors;
    std::optional<HttpRequestError> failure;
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
        if (decided->action == HttpRequestStep::Action::resolve)
            co_return std::move(*decided->response);
        if (decided->action == HttpRequestStep::Action::reject) {
            failure = std::move(decided->error);
            failureRunsErrorSteps = decided->runErrorSteps;
            break;
        }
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

Encoded encodeBody(const HttpRequestOptions &request)
{
    const QVariant &data = request.data;
    if (!data.isValid() || data.isNull())
        return { {}, request.contentType };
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
    const auto document = QJsonDocument::fromJson(QByteArray("[") + body + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw FormatError(QStringLiteral("The answer is not valid JSON"), QString::fromUtf8(body.left(200)));
    return document.array().first().toVariant();
}

bool isJsonContentType(const QString &contentType)
{
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json")) || type == QLatin1String("text/json");
}

// Errors in Qt's content (2xx) and server (4xx) ranges are HTTP answers with a status.
bool isAnswerError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) || (error >= 401 && error <= 499);
}

struct Watch
{
    enum class Phase { connecting, sending, receiving };
    Phase phase = Phase::connecting;
    std::optional<HttpErrorKind> timedOut;
    bool cancelled = false;
    bool done = false;
    TimerId timer = 0;
    QList<QSslError> sslErrors;
};

} // namespace

QCoro::Task<HttpResponse> HttpClient::dispatch(HttpRequestOptions request)
{
    if (_closed || _adapter->closed) {
        throw wrapUnknown(request, std::make_exception_ptr(StateError(QStringLiteral("The HTTP client was closed."))));
    }
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpRequestError(
            HttpErrorKind::cancel, request, QStringLiteral("The request was cancelled."), std::nullopt, request.cancelToken->reason());

    const QUrl url = request.uri();
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw wrapUnknown(request,
            std::make_exception_ptr(ArgumentError(QStringLiteral("Not a usable request URL"), url.toString(), QStringLiteral("uri"))));

    auto adapter = _adapter;
    QNetworkRequest networkRequest(url);
    networkRequest.setSslConfiguration(trust::clientTlsConfiguration());
    // HTTP/1.1 only: the send/receive limits follow request-sent and data events, which
    // HTTP/1.1 reports faithfully.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(request.followRedirects ? request.maxRedirects : 0);
    const Encoded encoded = encodeBody(request);
    for (auto it = request.headers.all().cbegin(); it != request.headers.all().cend(); ++it)
        networkRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    if (!encoded.contentType.isEmpty() && !request.headers.contains(QStringLiteral("content-type")))
        networkRequest.setRawHeader("content-type", encoded.contentType.toUtf8());
    if (!request.persistentConnection)
        networkRequest.setRawHeader("connection", "close");

    QNetworkReply *raw = nullptr;
    if (request.method == QLatin1String("GET") && encoded.body.isEmpty())
        raw = adapter->manager->get(networkRequest);
    else if (request.method == QLatin1String("HEAD"))
        raw = adapter->manager->head(networkRequest);
    else
        raw = adapter->manager->sendCustomRequest(networkRequest, request.method.toUtf8(), encoded.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    adapter->replies.append(QPointer<QNetworkReply>(raw));

    Clock *clock = &Clock::instance();
    auto watch = std::make_shared<Watch>();
    const bool hasBody = !encoded.body.isEmpty();
    auto disarm = [clock, watch] {
        if (watch->timer) {
            clock->cancel(watch->timer);
            watch->timer = 0;
        }
    };
    auto arm = [clock, watch, disarm, raw](std::optional<qint64> ms, HttpErrorKind kind) {
        disarm();
        if (!ms || *ms <= 0)
            return;
        watch->timer = clock->schedule(*ms, raw, [watch, raw, kind] {
            watch->timer = 0;
            if (watch->done)
                return;
            watch->timedOut = kind;
            raw->abort();
        });
    };
    auto connected = [watch, arm, disarm, hasBody, request] {
        if (watch->phase != Watch::Phase::connecting)
            return;
        watch->phase = Watch::Phase::sending;
        if (hasBody)
            arm(request.sendTimeoutMs, HttpErrorKind::sendTimeout);
        else
            disarm();
    };
    auto receiving = [watch, arm, request] {
        watch->phase = Watch::Phase::receiving;
        arm(request.receiveTimeoutMs, HttpErrorKind::receiveTimeout);
    };

    QObject::connect(raw, &QNetworkReply::encrypted, raw, connected);
    // Qt reports requestSent once the head is out; a body counts as sent when the upload
    // progress reaches its size.
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [watch, connected, arm, receiving, request](qint64 sent, qint64 total) {
        connected();
        if (watch->phase != Watch::Phase::sending || sent <= 0)
            return;
        if (total > 0 && sent >= total)
            receiving();
        else
            arm(request.sendTimeoutMs, HttpErrorKind::sendTimeout);
    });
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [watch, connected, receiving, hasBody] {
        connected();
        if (!hasBody && watch->phase == Watch::Phase::sending)
            receiving();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [connected, receiving] {
        connected();
        receiving();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [connected, receiving](qint64, qint64) {
        connected();
        receiving();
    });
    QObject::connect(raw, &QNetworkReply::sslErrors, raw, [watch](const QList<QSslError> &errors) { watch->sslErrors += errors; });
    arm(request.connectTimeoutMs, HttpErrorKind::connectionTimeout);

    int cancelId = 0;
    if (request.cancelToken) {
        cancelId = request.cancelToken->whenCancelled([watch, raw] {
            if (watch->done)
                return;
            watch->cancelled = true;
            raw->abort();
        });
    }

    co_await raw;

    watch->done = true;
    disarm();
    if (request.cancelToken)
        request.cancelToken->forget(cancelId);
    adapter->forget(raw);

    const auto networkError = raw->error();
    const QString errorString = raw->errorString();
    if (watch->timedOut) {
        const auto kind = *watch->timedOut;
        const QString what = kind == HttpErrorKind::connectionTimeout ? QStringLiteral("No connection within %1 ms.")
            : kind == HttpErrorKind::sendTimeout                      ? QStringLiteral("The request was not sent within %1 ms.")
                                                                      : QStringLiteral("No answer within %1 ms.");
        const qint64 limit = kind == HttpErrorKind::connectionTimeout ? request.connectTimeoutMs.value_or(0)
            : kind == HttpErrorKind::sendTimeout                      ? request.sendTimeoutMs.value_or(0)
                                                                      : request.receiveTimeoutMs.value_or(0);
        throw HttpRequestError(kind, request, what.arg(limit));
    }
    if (watch->cancelled) {
        throw HttpRequestError(HttpErrorKind::cancel, request, QStringLiteral("The request was cancelled."), std::nullopt,
            request.cancelToken ? QVariant(request.cancelToken->reason()) : QVariant());
    }

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!isAnswerError(networkError) || !statusAttribute.isValid()) {
        switch (networkError) {
        case QNetworkReply::SslHandshakeFailedError:
            if (!watch->sslErrors.isEmpty()) {
                throw HttpRequestError(HttpErrorKind::badCertificate, request, errorString, std::nullopt, {},
                    std::make_exception_ptr(TlsException(watch->sslErrors.first().errorString())));
            }
            throw wrapUnknown(request, std::make_exception_ptr(TlsException(errorString)));
        case QNetworkReply::OperationCanceledError:
            throw HttpRequestError(HttpErrorKind::cancel, request, errorString);
        case QNetworkReply::TimeoutError:
            throw HttpRequestError(
                watch->phase == Watch::Phase::connecting ? HttpErrorKind::connectionTimeout : HttpErrorKind::receiveTimeout, request,
                errorString);
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            throw HttpRequestError(HttpErrorKind::connectionError, request, errorString, std::nullopt, {},
                std::make_exception_ptr(SocketException(errorString)));
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
            throw wrapUnknown(request, std::make_exception_ptr(FormatError(errorString)));
        default:
            throw wrapUnknown(request, std::make_exception_ptr(ZelmorException(errorString)));
        }
    }

    HttpResponse response;
    response.request = request;
    response.statusCode = statusAttribute.toInt();
    response.statusMessage = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.realUri = raw->url();
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers[QString::fromLatin1(pair.first).toLower()].append(QString::fromUtf8(pair.second));
    response.body = raw->readAll();
    const bool accepted = request.acceptsStatus(response.statusCode);

    switch (request.responseType) {
    case HttpResponseType::bytes:
        response.data = response.body;
        break;
    case HttpResponseType::plain:
        response.data = QString::fromUtf8(response.body);
        break;
    case HttpResponseType::json:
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
            response.data = QString::fromUtf8(response.body);
        }
        break;
    }

    if (!accepted) {
        throw HttpRequestError(
            HttpErrorKind::badResponse, request, QStringLiteral("The server answered with status %1.").arg(response.statusCode), response);
    }
    co_return response;
}

} // namespace zelmor
