/*
 * Turns what a user types, scans or opens into something that identifies a customer server. Panel
 * codes are resolved through a directory request, server addresses are matched to branch codes
 * through a process-wide table backed by preferences, and setup links are reduced to a panel code
 * or a server selector. The branch part shares state between all resolver instances: it loads
 * stored answers once, joins lookups already running and writes the table back after each lookup.
 * Link parsing makes no request; it signals refusal with FormatError.
 */
#include "application/data/data_sources/server/server_selectors.h"

#include "core/async/async.h"
#include "core/config/admin_origin.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace zelmor {

namespace {

HttpOptions acceptJson()
{
    HttpOptions options;
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return options;
}

// The member `key` of the object "data" of a JSON body, as trimmed text, or empty.
QString dataText(const QVariant &body, const QString &key)
{
    // Types are checked, not converted, at each level. A missing member, an array or the number 42
    // gives empty text, while the string " ab " gives "ab".
    if (body.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant data = body.toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant value = data.toMap().value(key);
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString().trimmed();
}

// Only these two spellings count, compared without regard to case; other forms of a loopback
// address are treated as ordinary hosts.
bool isLoopbackHost(const QString &host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1");
}

} // namespace

// --- Panel codes --------------------------------------------------------------------------------

PanelCodeResolver::PanelCodeResolver(QString directoryOrigin)
    : _origin(std::move(directoryOrigin))
{ }

QString PanelCodeResolver::defaultDirectoryOrigin()
{
    return makerAdminOrigin();
}

// Separates three outcomes: no code given, a code the directory does not know, and a lookup that
// could not be completed.
QCoro::Task<ResolvedPanel> PanelCodeResolver::resolve(QString code) const
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        throw PanelCodeResolveException(QStringLiteral("panel_code_required"));
    auto client = HttpClient::create(CustomerHttpPolicy::baseOptions(_origin));
    // Encoding keeps the code within one path segment: "a/b" is sent as "a%2Fb" and cannot address
    // another endpoint.
    const QString path = QStringLiteral("/api/v1/resolve/") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
    const HttpOptions options = acceptJson();
    HttpResponse response;
    try {
        response = co_await client->get(path, {}, options);
    } catch (const HttpRequestError &error) {
        // The response is tested first because a failed connection may have none. A 404 means the
        // code is unknown; other request errors say nothing about the code and are reported as
        // unavailable.
        if (error.response() && error.response()->statusCode == 404)
            throw PanelCodeResolveException(QStringLiteral("panel_code_not_found"));
        throw PanelCodeResolveException(QStringLiteral("panel_code_lookup_unavailable"));
    }
    const QString domain = dataText(response.data, QStringLiteral("customer_domain"));
    // A successful answer without a usable domain counts as an unknown code, so a returned
    // ResolvedPanel has a non-empty domain.
    if (domain.isEmpty())
        throw PanelCodeResolveException(QStringLiteral("panel_code_not_found"));
    co_return ResolvedPanel { domain };
}

// --- Branch codes -------------------------------------------------------------------------------

namespace {

// The state shared by all BranchAddressResolver instances. A host is in `known` once its lookup
// has ended, and in `asking` while a lookup is suspended; during a refresh it can be in both.
struct BranchTables
{
    bool loaded = false;
    QHash<QString, QString> known; // empty text: asked, no code
    struct Asking
    {
        // Tells one lookup for a host from another, so the completion handler can check which
        // entry it is about to erase.
        quint64 id;
        Shared<QString> work;
    };
    QHash<QString, Asking> asking;
    quint64 nextId = 1;
};

// Built on first use. Nothing here locks, so the users of the tables must stay on one thread.
BranchTables &tables()
{
    static BranchTables instance;
    return instance;
}

void loadKnown(SharedPrefsStorageService *prefs)
{
    auto &t = tables();
    if (t.loaded)
        return;
    // Set before reading, so a store that is empty or damaged is not read again on every call.
    t.loaded = true;
    if (!prefs)
        return;
    try {
        const auto stored = prefs->getStringValue(ServerChoiceKeys::branchForAddress);
        if (!stored)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        if (!doc.isObject())
            return;
        const QJsonObject object = doc.object();
        // Entries already in memory win over stored ones, and members that are not text are
        // skipped.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString() && !t.known.contains(it.key()))
                t.known.insert(it.key(), it.value().toString());
    } catch (...) {
        // A store that cannot be read leaves the table empty.
    }
}

// Asks the host for its code, remembers the answer and stores the table. It may run on after the
// resolver that started it is gone, so `prefs` must outlive the lookup itself.
QCoro::Task<QString> lookUp(QString host, SharedPrefsStorageService *prefs)
{
    QString code;
    try {
        auto client
            = HttpClient::create(CustomerHttpPolicy::baseOptions(QStringLiteral("https://") + host + QStringLiteral("/api/customer/v1")));
        const HttpOptions options = acceptJson();
        const HttpResponse response = co_await client->get(QStringLiteral("/branch"), {}, options);
        code = dataText(response.data, QStringLiteral("panel_code"));
    } catch (...) {
        // No answer is remembered like an answer without a code.
    }
    auto &t = tables();
    // Done before the write below suspends, so a codeFor call arriving meanwhile is answered from
    // memory. An empty code is stored too, which stops codeFor from asking the same host again.
    t.known.insert(host, code);
    if (prefs) {
        // The preference holds the whole table as one JSON object, so every host is written again,
        // not just the new one.
        QJsonObject object;
        for (auto it = t.known.cbegin(); it != t.known.cend(); ++it)
            object.insert(it.key(), it.value());
        // A failed write is dropped: the code is still returned and stays known for this process.
        try {
            const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
            co_await prefs->setStringValue(ServerChoiceKeys::branchForAddress, json);
        } catch (...) { }
    }
    co_return code;
}

Shared<QString> startLookup(const QString &host, SharedPrefsStorageService *prefs)
{
    auto &t = tables();
    const quint64 id = t.nextId++;
    auto work = Shared<QString>::start(lookUp(host, prefs));
    // A lookup that finished without suspending has already put its answer in `known` and needs no
    // entry.
    if (!work.isDone()) {
        t.asking.insert(host, { id, work });
        // Captures host and id by value because it runs after this function has returned. The
        // entry may be gone by then, or belong to a lookup with another id, in which case it is
        // left alone.
        work.whenDone([host, id] {
            auto &tb = tables();
            const auto it = tb.asking.find(host);
            if (it != tb.asking.end() && it->id == id)
                tb.asking.erase(it);
        });
    }
    return work;
}

} // namespace

BranchAddressResolver::BranchAddressResolver(SharedPrefsStorageService *prefs)
    : _prefs(prefs)
{ }

QString BranchAddressResolver::tidy(const QString &address)
{
    QString text = address.trimmed().toLower();
    if (text.isEmpty())
        return {};
    const int scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);
    return text;
}

void BranchAddressResolver::resetForTests()
{
    tables() = BranchTables();
}

// Answers from the table if it can, otherwise waits for a running lookup or starts one. Callers
// asking for the same host at the same time thus share one request.
QCoro::Task<std::optional<QString>> BranchAddressResolver::codeFor(QString address)
{
    const QString host = tidy(address);
    if (host.isEmpty())
        co_return std::nullopt;
    loadKnown(_prefs);
    auto &t = tables();
    // Tests for presence, not for text: an empty entry means the host was asked and has no code,
    // so it returns nullopt without a request.
    if (t.known.contains(host)) {
        const QString code = t.known.value(host);
        co_return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    }
    const auto inFlight = t.asking.find(host);
    // The shared handle is copied out before waiting, since the table entry is erased when the
    // lookup ends and the iterator would no longer be valid.
    Shared<QString> work = inFlight != t.asking.end() ? inFlight->work : startLookup(host, _prefs);
    const QString code = co_await work;
    co_return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

// Does not look at `known`, so a host with a remembered answer is asked again. Until the new
// answer arrives, codeFor keeps returning the old one.
void BranchAddressResolver::warm(const QString &address)
{
    const QString host = tidy(address);
    if (host.isEmpty())
        return;
    loadKnown(_prefs);
    if (tables().asking.contains(host))
        return;
    startLookup(host, _prefs);
}

// --- Setup links --------------------------------------------------------------------------------

namespace {

// Marked noreturn so that functions returning a value may end with a refusal.
[[noreturn]] void refuse(const char *message)
{
    throw FormatError(QString::fromUtf8(message));
}

QStringList pathSegments(const QUrl &uri)
{
    QStringList segments;
    // Empty parts are dropped so that leading, doubled or trailing slashes do not shift positions:
    // "/code//ab/" gives "code" and "ab".
    for (const QString &segment : uri.path(QUrl::FullyDecoded).split(QLatin1Char('/')))
        if (!segment.isEmpty())
            segments << segment;
    return segments;
}

// The order of `names` decides, not the order in the link, and blank values are passed over: with
// "server=b&domain=a" the selector is "a", with "domain=&server=b" it is "b".
QString firstQuery(const QUrlQuery &query, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

const std::initializer_list<const char *> kSelectorParams
    = { "domain", "customer_domain", "profile", "selector", "customer_url", "server", "manifest_url" };

// Reduces an origin to its shortest selector: a profile name if the origin belongs to a known
// profile, otherwise the host, with its port if needed.
QString selectorOfOrigin(const QString &text)
{
    QUrl origin;
    try {
        // The registry's ArgumentError becomes a FormatError, the type that callers of the parser
        // expect.
        origin = AppEndpointRegistry::publicCustomerOriginFor(text);
    } catch (const ArgumentError &) {
        refuse("Unsupported customer profile selector.");
    }
    if (isLoopbackHost(origin.host()))
        return QStringLiteral("local_mock");
    for (const char *name : { "panel", "staging", "local_mock" }) {
        const AppEndpointConfig config = AppEndpointRegistry::configFor(QString::fromLatin1(name));
        if (config.origin == origin)
            return config.name;
    }
    // A server on a port of its own is another server than the one on 443: keep the port.
    const int port = origin.port(443);
    // port(443) also answers 443 when the URL names no port, so both spellings give the bare host,
    // while port 8443 gives "host:8443".
    return port == 443 ? origin.host().toLower() : origin.host().toLower() + u':' + QString::number(port);
}

} // namespace

// Accepts the bootstrap document URL, a bare origin URL or plain domain text, and brings them to
// the same selector. Other URLs are refused, not cut down to their host.
QString CustomerProfileImportParser::normaliseSelector(const QString &selector)
{
    const QString text = selector.trimmed();
    if (text.isEmpty())
        refuse("Missing customer profile selector.");
    const QUrl url(text, QUrl::StrictMode);
    // The authority test matters for text such as "host:8443", which parses as scheme "host"
    // without an authority. It falls through to the plain-text case at the end.
    if (url.isValid() && !url.scheme().isEmpty() && !url.authority().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        const QString host = url.host().toLower();
        QString path = url.path();
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const bool bootstrapScheme = scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(host));
        const bool plain = !url.hasQuery() && !url.hasFragment();
        if (bootstrapScheme && !host.isEmpty() && plain && path == QLatin1String("/.well-known/zelmor/customer-bootstrap.json")) {
            // http is only accepted for a loopback host, which is the local mock.
            if (isLoopbackHost(host))
                return QStringLiteral("local_mock");
            return selectorOfOrigin(url.adjusted(QUrl::RemovePath).toString());
        }
        if ((url.path().isEmpty() || url.path() == QLatin1String("/")) && plain) {
            if (isLoopbackHost(host))
                return QStringLiteral("local_mock");
            return selectorOfOrigin(url.adjusted(QUrl::RemovePath).toString());
        }
        refuse("Unsupported customer setup URL.");
    }
    return selectorOfOrigin(text);
}

// Custom-scheme links are tried for a panel code first and for a server selector second; web links
// can carry only a selector. Nothing is looked up here, so a returned code may still be unknown to
// the directory.
CustomerProfileImport CustomerProfileImportParser::parse(const QUrl &uri)
{
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    const QUrlQuery query(uri);
    const QStringList segments = pathSegments(uri);

    if (scheme == QLatin1String("zelmor")) {
        QString code = firstQuery(query, { "code", "panel_code" });
        // Two path forms are read: "code" as the host with the value in the first segment, or
        // "code" as the first segment with the value in the second.
        if (code.isEmpty() && host == QLatin1String("code") && !segments.isEmpty())
            code = segments.first().trimmed();
        if (code.isEmpty() && segments.size() >= 2 && segments.first().toLower() == QLatin1String("code"))
            code = segments.at(1).trimmed();
        // A code wins over a selector in the same link, whatever kind of link it is.
        if (!code.isEmpty())
            return { code, QStringLiteral("code_link") };

        static const QStringList kinds = { QStringLiteral("bootstrap"), QStringLiteral("setup"), QStringLiteral("code") };
        // The kind may stand in the host position or in the first path segment, because links are
        // written both ways.
        const bool named = kinds.contains(host) || (!segments.isEmpty() && kinds.contains(segments.first().toLower()));
        if (!named)
            refuse("Unsupported Zelmor setup link.");
        QString selector = firstQuery(query, kSelectorParams);
        if (selector.isEmpty() && segments.size() >= 2)
            selector = segments.at(1);
        if (selector.isEmpty())
            refuse("Missing customer profile selector.");
        return { normaliseSelector(selector), QStringLiteral("setup_link") };
    }

    // Web links count only over https and on the production or staging host, so the address of
    // some other site is not taken for a setup link.
    if (scheme == QLatin1String("https")
        && (host == AppEndpointRegistry::productionHost().toLower() || host == AppEndpointRegistry::stagingHost().toLower())) {
        QString path = uri.path();
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        static const QStringList paths = { QStringLiteral("/client/setup"), QStringLiteral("/client/bootstrap"), QStringLiteral("/setup"),
            QStringLiteral("/bootstrap") };
        if (paths.contains(path)) {
            const QString selector = firstQuery(query, kSelectorParams);
            if (selector.isEmpty())
                refuse("Missing customer profile selector.");
            return { normaliseSelector(selector), QStringLiteral("setup_link") };
        }
    }
    refuse("Unsupported customer profile import.");
}

// For callers that only want to know whether a link is usable; the reason for a refusal is lost.
std::optional<CustomerProfileImport> CustomerProfileImportParser::tryParse(const QUrl &uri)
{
    try {
        return parse(uri);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace zelmor
