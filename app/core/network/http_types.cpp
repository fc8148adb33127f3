/*
 * Holds the data side of the HTTP layer: it names failures, builds a request's URL, keeps headers
 * and form parts, and signals cancellation. A request's base URL, path and query map become one
 * address in uri(), and its status rule decides which answers count as a success. The step
 * factories pair an action with the request, answer or error it carries, so whoever runs a chain
 * reads the action first and then the matching field. Nothing here sends anything or takes a lock.
 */
#include "core/network/http_types.h"

#include <QRegularExpression>

namespace zelmor {

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::cancel:
        return QStringLiteral("cancel");
    case HttpErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case HttpErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers that check
    // enum switches can point out a kind added without a name.
    return QStringLiteral("unknown");
}

void HttpCancelToken::cancel(const QString &reason)
{
    // A second cancel does nothing, so the first reason stays and no callback runs twice.
    if (_cancelled)
        return;
    _cancelled = true;
    _reason = reason;
    // The list is moved out before anything runs, because a callback may call whenCancelled() or
    // forget() and change _callbacks during the loop. A callback registered meanwhile runs at
    // once, since _cancelled is already set; forget() can no longer stop one that was moved out.
    auto callbacks = std::move(_callbacks);
    _callbacks.clear();
    for (auto &entry : callbacks)
        entry.second();
}

int HttpCancelToken::whenCancelled(std::function<void()> callback)
{
    // An id is handed out even when the callback runs at once and is not stored; forget() with
    // such an id finds nothing and does no harm.
    const int id = _nextId++;
    if (_cancelled)
        callback();
    else
        _callbacks.emplace_back(id, std::move(callback));
    return id;
}

void HttpCancelToken::forget(int id)
{
    std::erase_if(_callbacks, [id](const auto &entry) { return entry.first == id; });
}

void HttpHeaders::merge(const HttpHeaders &other)
{
    // On a shared name the other set's value wins. Keys go in unchanged because set() has already
    // lower-cased them.
    for (auto it = other._values.cbegin(); it != other._values.cend(); ++it)
        _values.insert(it.key(), it.value());
}

bool defaultStatusCheck(int status)
{
    return status >= 200 && status < 300;
}

namespace {

// Pairs come out in the map's key order. A list repeats its key, so {a: [1, 2], b: true} gives
// a=1&a=2&b=true, and an empty list adds nothing.
QString encodeQuery(const QVariantMap &query)
{
    QStringList parts;
    const auto encode = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    const auto textOf = [](const QVariant &value) {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return value.toString();
    };
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantList || it.value().typeId() == QMetaType::QStringList) {
            for (const auto &item : it.value().toList())
                parts << encode(it.key()) + QLatin1Char('=') + encode(textOf(item));
        } else {
            parts << encode(it.key()) + QLatin1Char('=') + encode(textOf(it.value()));
        }
    }
    return parts.join(QLatin1Char('&'));
}

} // namespace

QUrl HttpRequestOptions::uri() const
{
    QString url = path;
    static const QRegularExpression absolute(QStringLiteral("^https?:"));
    if (!absolute.match(url).hasMatch()) {
        url = baseUrl + path;
        // Joining base and path may double a slash; collapse them after the scheme.
        const auto parts = url.split(QStringLiteral(":/"));
        if (parts.size() == 2)
            url = parts[0] + QStringLiteral(":/") + QString(parts[1]).replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    const QString query = encodeQuery(queryParameters);
    // The path may already bring a query of its own; then the map's pairs are appended to it with
    // &.
    if (!query.isEmpty())
        url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
    // Resolves dot segments, so /a/../b becomes /b.
    return QUrl(url).adjusted(QUrl::NormalizePathSegments);
}

bool HttpRequestOptions::acceptsStatus(int status) const
{
    // Calling an empty std::function throws, so an unset rule has to be caught here.
    return validateStatus ? validateStatus(status) : defaultStatusCheck(status);
}

bool HttpRequestOptions::extraFlag(const QString &name) const
{
    const auto value = extra.value(name);
    // Only a real bool counts: a missing name, the number 1 or the text "true" all give false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString HttpResponse::header(const QString &name) const
{
    // The map's keys are lower-case, so the name is lowered to match. When a header came several
    // times, only its first value is returned.
    const auto values = headers.value(name.toLower());
    return values.isEmpty() ? QString() : values.first();
}

HttpRequestError::HttpRequestError(HttpErrorKind kind, HttpRequestOptions request, QString message, std::optional<HttpResponse> response,
    QVariant error, std::exception_ptr wrapped)
    : ZelmorException(std::move(message))
    , _kind(kind)
    , _request(std::move(request))
    , _response(std::move(response))
    , _error(std::move(error))
    , _wrapped(std::move(wrapped))
{
    // By now every member is initialised, so toString() can read the kind, the response and the
    // wrapped error.
    refreshText();
}

QString HttpRequestError::toString() const
{
    // Both values go in with one arg() call, so a "%1" inside the message stays literal. A 404
    // reads like "HttpRequestError [badResponse]: text (status 404)".
    QString text = QStringLiteral("HttpRequestError [%1]: %2").arg(httpErrorKindName(_kind), message());
    if (_response)
        text += QStringLiteral(" (status %1)").arg(_response->statusCode);
    if (_wrapped)
        text += QStringLiteral(" — ") + errorText(_wrapped);
    return text;
}

HttpRequestStep HttpRequestStep::next(HttpRequestOptions request)
{
    HttpRequestStep step;
    step.action = Action::next;
    step.request = std::move(request);
    return step;
}

HttpRequestStep HttpRequestStep::resolve(HttpResponse response)
{
    HttpRequestStep step;
    step.action = Action::resolve;
    step.response = std::move(response);
    return step;
}

// The request field stays at its defaults; the failed request travels inside the error.
HttpRequestStep HttpRequestStep::reject(HttpRequestError error, bool runErrorSteps)
{
    HttpRequestStep step;
    step.action = Action::reject;
    step.error = std::move(error);
    step.runErrorSteps = runErrorSteps;
    return step;
}

HttpResponseStep HttpResponseStep::next(HttpResponse response)
{
    HttpResponseStep step;
    step.action = Action::next;
    step.response = std::move(response);
    return step;
}

// Carries the same field as next(), so only the action tells the two apart.
HttpResponseStep HttpResponseStep::resolve(HttpResponse response)
{
    HttpResponseStep step;
    step.action = Action::resolve;
    step.response = std::move(response);
    return step;
}

HttpResponseStep HttpResponseStep::reject(HttpRequestError error, bool runErrorSteps)
{
    HttpResponseStep step;
    step.action = Action::reject;
    step.error = std::move(error);
    step.runErrorSteps = runErrorSteps;
    return step;
}

HttpErrorStep HttpErrorStep::next(HttpRequestError error)
{
    HttpErrorStep step;
    step.action = Action::next;
    step.error = std::move(error);
    return step;
}

HttpErrorStep HttpErrorStep::resolve(HttpResponse response)
{
    HttpErrorStep step;
    step.action = Action::resolve;
    step.response = std::move(response);
    return step;
}

// Fills the same field as next(); the action alone decides whether later error steps see the
// error.
HttpErrorStep HttpErrorStep::reject(HttpRequestError error)
{
    HttpErrorStep step;
    step.action = Action::reject;
    step.error = std::move(error);
    return step;
}

void HttpMultipartForm::field(const QString &name, const QString &value)
{
    // The values follow the field order of HttpFormPart. Several neighbours are all QString, so
    // reordering that struct would misplace them without a compile error.
    parts.append(HttpFormPart { name, value, {}, {}, {}, {}, false });
}

void HttpMultipartForm::fileFromBytes(const QString &name, const QString &fileName, const QByteArray &bytes, const QString &contentType)
{
    parts.append(HttpFormPart { name, {}, bytes, {}, fileName, contentType, true });
}

void HttpMultipartForm::fileFromPath(const QString &name, const QString &fileName, const QString &path, const QString &contentType)
{
    // Only the path is stored and the file is not opened here, so it must still be readable when
    // the request is sent.
    parts.append(HttpFormPart { name, {}, {}, path, fileName, contentType, true });
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && port(a) == port(b);
}

} // namespace zelmor
