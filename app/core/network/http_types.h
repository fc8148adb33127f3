#pragma once

#include "core/helper/errors/errors.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

// Why a request failed. Every failure of HttpClient carries exactly one of these.
enum class HttpErrorKind {
    connectionTimeout, // no connection (TCP + TLS) within the connect limit
    sendTimeout, // the request body did not go out within the send limit
    receiveTimeout, // the answer (or the next part of it) did not come within the receive limit
    badCertificate, // the server's certificate was refused
    badResponse, // an answer arrived whose status the request does not accept
    cancel, // cancelled by the caller or refused by a request step
    connectionError, // the socket could not be opened or broke
    unknown, // anything else; see wrapped()
};
QString httpErrorKindName(HttpErrorKind kind);

// One part of a multipart/form-data body: a text field, or a file part from memory or from a
// file on disk.
struct HttpFormPart
{
    QString name;
    QString value; // a text field
    QByteArray bytes; // a file part held in memory
    QString path; // a file part read from disk while the body goes out
    QString fileName; // file parts only
    QString contentType; // file parts; application/octet-stream when empty
    bool isFile = false;
};

// A multipart/form-data body in part order. File parts from a path are never loaded whole: the
// client reads them as the request goes out, so a large upload costs no memory of its size.
struct HttpMultipartForm
{
    QList<HttpFormPart> parts;

    void field(const QString &name, const QString &value);
    void fileFromBytes(const QString &name, const QString &fileName, const QByteArray &bytes, const QString &contentType = {});
    void fileFromPath(const QString &name, const QString &fileName, const QString &path, const QString &contentType = {});
};

// The error value of a request whose file part could not be opened when it was sent.
inline const QString httpFilePartUnreadable = QStringLiteral("file_part_unreadable");

// Upload progress of a request body: bytes sent so far and the body's size.
using HttpSendProgress = std::function<void(qint64 sent, qint64 total)>;
// Download progress of an answer body: bytes received so far and its length, 0 when the answer
// gives none.
using HttpReceiveProgress = std::function<void(qint64 received, qint64 total)>;

// Whether two addresses share scheme, host and port (the port a scheme implies counts): headers
// bound to an origin (the session) go only where this holds.
bool sameOrigin(const QUrl &a, const QUrl &b);

// How an answer's body is turned into HttpResponse::data.
enum class HttpResponseType {
    json, // a JSON body (by content type) becomes QVariant maps/lists; other bodies text
    plain, // the body as text (UTF-8)
    bytes, // the body as QByteArray
};

// Lets a caller give up on a request under way. Shared by the caller and the request.
class HttpCancelToken
{
public:
    static std::shared_ptr<HttpCancelToken> create() { return std::make_shared<HttpCancelToken>(); }
    void cancel(const QString &reason = {});
    [[nodiscard]] bool isCancelled() const { return _cancelled; }
    [[nodiscard]] const QString &reason() const { return _reason; }
    // Calls `callback` once on cancellation (at once when already cancelled). Returns an id.
    int whenCancelled(std::function<void()> callback);
    void forget(int id);

private:
    bool _cancelled = false;
    QString _reason;
    int _nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> _callbacks;
};

// Headers that belong to the origin a request was made for; a redirect to another origin must
// not carry them.
inline const QStringList originBoundHeaders = { QStringLiteral("authorization"), QStringLiteral("proxy-authorization"),
    QStringLiteral("cookie"), QStringLiteral("x-zelmor-panel-code") };

// Header names compare without case; they are kept lower-cased.
class HttpHeaders
{
public:
    [[nodiscard]] bool contains(const QString &name) const { return _values.contains(name.toLower()); }
    [[nodiscard]] QString value(const QString &name) const { return _values.value(name.toLower()); }
    void set(const QString &name, const QString &value) { _values.insert(name.toLower(), value); }
    void remove(const QString &name) { _values.remove(name.toLower()); }
    void merge(const HttpHeaders &other);
    [[nodiscard]] const QMap<QString, QString> &all() const { return _values; }
    [[nodiscard]] bool isEmpty() const { return _values.isEmpty(); }

private:
    QMap<QString, QString> _values;
};

using HttpStatusCheck = std::function<bool(int status)>;
// 2xx is a success; everything else is a bad response.
bool defaultStatusCheck(int status);

// Options of one client, applied to each of its requests unless the request says otherwise.
struct HttpClientOptions
{
    QString baseUrl {};
    std::optional<qint64> connectTimeoutMs {};
    std::optional<qint64> receiveTimeoutMs {};
    std::optional<qint64> sendTimeoutMs {};
    bool persistentConnection = true;
    HttpHeaders headers {};
    QVariantMap extra {};
    HttpResponseType responseType = HttpResponseType::json;
    QString contentType {};
    HttpStatusCheck validateStatus {};
    bool followRedirects = true;
    int maxRedirects = 5;
};

// Per-call overrides (what a caller passes to get/post/…): only set fields apply.
struct HttpOptions
{
    std::optional<QString> method;
    HttpHeaders headers;
    QVariantMap extra;
    std::optional<qint64> connectTimeoutMs;
    std::optional<qint64> receiveTimeoutMs;
    std::optional<qint64> sendTimeoutMs;
    std::optional<HttpResponseType> responseType;
    std::optional<QString> contentType;
    HttpStatusCheck validateStatus;
    std::optional<bool> followRedirects;
    std::optional<int> maxRedirects;
    std::shared_ptr<HttpCancelToken> cancelToken;
    HttpSendProgress onSendProgress;
    // Writes the answer's body into this file as it arrives (the response's body stays empty), so
    // a large download costs no memory of its size.
    QString saveTo;
    HttpReceiveProgress onReceiveProgress;
};

// One request as the steps and the transport see it: everything needed to send it again.
struct HttpRequestOptions
{
    QString method = QStringLiteral("GET");
    QString baseUrl;
    QString path;
    QVariantMap queryParameters; // a value may be a list: the key repeats
    HttpHeaders headers;
    QVariant data; // QVariantMap/QVariantList → JSON; QByteArray as is; QString as UTF-8; HttpMultipartForm
    QVariantMap extra;
    std::optional<qint64> connectTimeoutMs;
    std::optional<qint64> receiveTimeoutMs;
    std::optional<qint64> sendTimeoutMs;
    bool persistentConnection = true;
    HttpResponseType responseType = HttpResponseType::json;
    QString contentType;
    HttpStatusCheck validateStatus;
    bool followRedirects = true;
    int maxRedirects = 5;
    std::shared_ptr<HttpCancelToken> cancelToken;
    HttpSendProgress onSendProgress;
    QString saveTo;
    HttpReceiveProgress onReceiveProgress;

    // The full URL: an absolute http(s) path as is, otherwise base URL + path, plus the query.
    [[nodiscard]] QUrl uri() const;
    [[nodiscard]] bool acceptsStatus(int status) const;
    [[nodiscard]] bool extraFlag(const QString &name) const;
};

struct HttpResponse
{
    HttpRequestOptions request;
    int statusCode = 0;
    QString statusMessage;
    QMap<QString, QStringList> headers; // lower-cased names
    QByteArray body;
    QVariant data;
    QUrl realUri;

    // The first value of a header, or an empty text.
    [[nodiscard]] QString header(const QString &name) const;
};

// The one error type of HttpClient. Copyable, so steps can pass it on or keep it.
class HttpRequestError : public ZelmorException
{
public:
    HttpRequestError(HttpErrorKind kind, HttpRequestOptions request, QString message, std::optional<HttpResponse> response = std::nullopt,
        QVariant error = {}, std::exception_ptr wrapped = nullptr);

    [[nodiscard]] HttpErrorKind kind() const { return _kind; }
    [[nodiscard]] const HttpRequestOptions &request() const { return _request; }
    [[nodiscard]] const std::optional<HttpResponse> &response() const { return _response; }
    // A plain error value (for example a refusal code), when the error has one.
    [[nodiscard]] const QVariant &error() const { return _error; }
    // The underlying error (socket, TLS, format, …), when there was one.
    [[nodiscard]] const std::exception_ptr &wrapped() const { return _wrapped; }
    [[nodiscard]] int statusCode() const { return _response ? _response->statusCode : 0; }
    // True only when the failure proves that no byte of the request reached the server
    // (refused, host not found, no connection in time, TLS handshake failed).
    [[nodiscard]] bool neverSent() const { return _neverSent; }
    HttpRequestError &markNeverSent()
    {
        _neverSent = true;
        return *this;
    }
    QString toString() const override;

private:
    HttpErrorKind _kind;
    HttpRequestOptions _request;
    std::optional<HttpResponse> _response;
    QVariant _error;
    std::exception_ptr _wrapped;
    bool _neverSent = false;
};

// What a request step decides.
struct HttpRequestStep
{
    enum class Action { next, resolve, reject };
    Action action = Action::next;
    HttpRequestOptions request;
    std::optional<HttpResponse> response;
    std::optional<HttpRequestError> error;
    bool runErrorSteps = false;

    static HttpRequestStep next(HttpRequestOptions request);
    // Completes the request with this answer; nothing is sent.
    static HttpRequestStep resolve(HttpResponse response);
    // Fails the request at once; by default no error step runs.
    static HttpRequestStep reject(HttpRequestError error, bool runErrorSteps = false);
};

struct HttpResponseStep
{
    enum class Action { next, resolve, reject };
    Action action = Action::next;
    std::optional<HttpResponse> response;
    std::optional<HttpRequestError> error;
    bool runErrorSteps = false;

    static HttpResponseStep next(HttpResponse response);
    static HttpResponseStep resolve(HttpResponse response);
    static HttpResponseStep reject(HttpRequestError error, bool runErrorSteps = false);
};

struct HttpErrorStep
{
    enum class Action { next, resolve, reject };
    Action action = Action::next;
    std::optional<HttpRequestError> error;
    std::optional<HttpResponse> response;

    // Passes the error on to the next error step (then to the caller).
    static HttpErrorStep next(HttpRequestError error);
    // Turns the failure into a success with this answer; later error steps are skipped.
    static HttpErrorStep resolve(HttpResponse response);
    // Fails with this error; later error steps are skipped.
    static HttpErrorStep reject(HttpRequestError error);
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::HttpMultipartForm)
