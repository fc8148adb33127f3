#pragma once

#include "core/network/http_types.h"

#include <QCoroTask>
#include <QList>

#include <memory>

class QNetworkAccessManager;

namespace zelmor {

// One step of a client's chain. Request steps run in order before sending, response steps in
// order on a success, error steps in order on a failure. The defaults pass everything on.
class HttpInterceptor
{
public:
    virtual ~HttpInterceptor();
    virtual QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request);
    virtual QCoro::Task<HttpResponseStep> onResponse(HttpResponse response);
    virtual QCoro::Task<HttpErrorStep> onError(HttpRequestError error);
    // Steps with the same non-empty key replace each other on a client instead of piling up
    // (callers that add their step on every poll get one copy).
    [[nodiscard]] virtual QString key() const { return {}; }
};

// Builds the network access manager of a client. The process-wide overrides (proxy) replace it.
class HttpOverrides
{
public:
    virtual ~HttpOverrides();
    virtual QNetworkAccessManager *createHttpClient();
    static HttpOverrides *current();
    // Installs process-wide overrides; the caller keeps ownership for the life of the process.
    static void setCurrent(HttpOverrides *overrides);
};

// An HTTP client over QNetworkAccessManager with an interceptor chain and connect, send and
// receive limits. Always held by shared_ptr (create()); a request keeps its client alive.
class HttpClient : public std::enable_shared_from_this<HttpClient>
{
public:
    static std::shared_ptr<HttpClient> create(HttpClientOptions options = {});
    // Requests of every client between their dispatch and their answer: an orderly end lets them
    // finish, since one left waiting keeps its whole chain of callers.
    static int requestsUnderWayAnywhere();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    [[nodiscard]] const HttpClientOptions &options() const { return _options; }
    HttpClientOptions &options() { return _options; }

    [[nodiscard]] QList<std::shared_ptr<HttpInterceptor>> interceptors() const { return _interceptors; }
    // Adds a step at the end; the same step object twice is kept once, and a step whose key()
    // matches one already there takes its place.
    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    void removeInterceptor(const std::shared_ptr<HttpInterceptor> &interceptor);
    void clearInterceptors() { _interceptors.clear(); }

    QCoro::Task<HttpResponse> get(QString path, QVariantMap query = {}, HttpOptions options = {});
    QCoro::Task<HttpResponse> post(QString path, QVariant data = {}, QVariantMap query = {}, HttpOptions options = {});
    QCoro::Task<HttpResponse> put(QString path, QVariant data = {}, QVariantMap query = {}, HttpOptions options = {});
    QCoro::Task<HttpResponse> patch(QString path, QVariant data = {}, QVariantMap query = {}, HttpOptions options = {});
    QCoro::Task<HttpResponse> deleteRequest(QString path, QVariant data = {}, QVariantMap query = {}, HttpOptions options = {});
    QCoro::Task<HttpResponse> request(QString path, QString method, QVariant data = {}, QVariantMap query = {}, HttpOptions options = {});

    // The request as the client's options and the call's overrides make it (before any step).
    [[nodiscard]] HttpRequestOptions compose(
        QString path, QString method, QVariant data, QVariantMap query, const HttpOptions &options) const;
    // Runs a fully formed request through every step and the transport. Steps that re-send a
    // request use this.
    QCoro::Task<HttpResponse> fetch(HttpRequestOptions request);

    // Stops taking requests. Without force, requests under way finish on their connections;
    // with force they are aborted. Later requests fail (kind unknown, wrapping a StateError).
    void close(bool force = false);
    [[nodiscard]] bool isClosed() const { return _closed; }

    // Puts a new connection adapter on the client and closes the old one without force, so
    // later requests open new connections while those under way finish.
    void replaceAdapter();
    // Requests under way on this client (tests, diagnostics).
    [[nodiscard]] int requestsUnderWay() const;

    struct Adapter;

private:
    explicit HttpClient(HttpClientOptions options);
    QCoro::Task<HttpResponse> dispatch(HttpRequestOptions request);
    QCoro::Task<HttpResponse> runErrorSteps(QList<std::shared_ptr<HttpInterceptor>> steps, HttpRequestError error);

    HttpClientOptions _options;
    QList<std::shared_ptr<HttpInterceptor>> _interceptors;
    std::shared_ptr<Adapter> _adapter;
    bool _closed = false;
};

} // namespace zelmor
