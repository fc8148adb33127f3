#include "core/media/person_picture_store.h"

#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcPictures, "zelmor.pictures")

const QString tokenQuery = QStringLiteral("token");
} // namespace

PersonPictureStore::PersonPictureStore(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

PersonPictureStore &PersonPictureStore::instance()
{
    static PersonPictureStore store;
    return store;
}

void PersonPictureStore::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("The picture store needs the preferences."));
    _prefs = std::move(prefs);
}

QString PersonPictureStore::keyOf(const QString &address)
{
    QUrl url(address);
    if (!url.isValid())
        return address;
    QUrlQuery query(url);
    if (!query.hasQueryItem(tokenQuery))
        return address;
    query.removeAllQueryItems(tokenQuery);
    url.setQuery(query);
    return url.toString();
}

QCoro::Task<std::optional<QByteArray>> PersonPictureStore::read(QString address)
{
    if (!_prefs)
        throw StateError(QStringLiteral("The picture store was used before its preferences were attached."));
    const QString key = keyOf(address);
    if (auto held = _held.find(key))
        co_return held;
    std::function<QCoro::Task<std::optional<QByteArray>>()> start = std::bind_front(&PersonPictureStore::fetch, this, address, key);
    auto pending = _inFlight.run(key, start);
    co_return co_await pending;
}

QCoro::Task<std::optional<QByteArray>> PersonPictureStore::fetch(QString address, QString key)
{
    QPointer<PersonPictureStore> self(this);
    std::optional<QByteArray> bytes;
    QUrl url(address);
    if (url.isLocalFile()) {
        // Only ever the user's own stored picture.
        QFile file(url.toLocalFile());
        if (file.size() <= largestPictureBytes && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!bytes || bytes->isEmpty())
            co_return std::nullopt;
        _held.hold(key, *bytes);
        co_return bytes;
    }
    try {
        const auto client = CustomerApiClient::instance().clientFor(*_prefs);
        const QString base = client->options().baseUrl;
        // A member address of this server built without its token gets it here, so the token is
        // never in a view's property; no other host is ever given it.
        const QString path = url.path();
        const bool aMembersPicture = personIdIn(address) > 0 || path.contains(QLatin1String("/profile/gallery/"))
            || path.contains(QLatin1String("/profile/pictures/")) || path.contains(QLatin1String("/profile/avatar-preset/"));
        if (!base.isEmpty() && address.startsWith(base + QLatin1Char('/')) && aMembersPicture && !QUrlQuery(url).hasQueryItem(tokenQuery)) {
            const auto token = co_await CustomerApiClient::instance().token(*_prefs);
            if (!self)
                co_return std::nullopt;
            if (token) {
                address += (url.hasQuery() ? QLatin1Char('&') : QLatin1Char('?')) + tokenQuery + QLatin1Char('=')
                    + QString::fromLatin1(QUrl::toPercentEncoding(*token));
            }
        }
        HttpOptions options;
        options.responseType = HttpResponseType::bytes;
        options.validateStatus = [](int status) { return status < 500; };
        const HttpResponse answer = co_await client->get(address, {}, options);
        if (answer.statusCode == 200 && !answer.body.isEmpty())
            bytes = answer.body;
    } catch (const std::exception &error) {
        // The error's text may hold the address, and so the token: only its kind is logged.
        const auto *failure = dynamic_cast<const HttpRequestError *>(&error);
        qCInfo(lcPictures) << "a picture was not fetched:" << (failure ? httpErrorKindName(failure->kind()) : QStringLiteral("error"));
        co_return std::nullopt;
    }
    if (!self || !bytes)
        co_return std::nullopt;
    const qint64 limit = looksLikeADrawing(*bytes) ? largestDrawingBytes : largestPictureBytes;
    if (bytes->size() > limit) {
        qCInfo(lcPictures) << "a picture of" << bytes->size() << "bytes was refused";
        co_return std::nullopt;
    }
    _held.hold(key, *bytes);
    co_return bytes;
}

void PersonPictureStore::movedTo(qint64 personId, qint64 version)
{
    if (personId <= 0 || version <= _versions.value(personId, 0))
        return;
    _versions.insert(personId, version);
    const QString mark = QStringLiteral("/profile/avatar/") + QString::number(personId);
    _held.forgetIf([&mark](const QString &key) { return QUrl(key).path().endsWith(mark); });
    ++_changes;
    emit changesChanged();
}

void PersonPictureStore::learnVersion(qint64 personId, qint64 versionSeconds)
{
    if (versionSeconds <= 0)
        return;
    movedTo(personId, versionSeconds * 1000);
}

void PersonPictureStore::somebodyChangedTheirPicture(qint64 personId)
{
    movedTo(personId, _clock.now().toMSecsSinceEpoch());
}

QString PersonPictureStore::freshestAddress(const QString &address) const
{
    const qint64 id = personIdIn(address);
    if (id <= 0)
        return address;
    const qint64 stamp = stampFor(id);
    if (stamp <= 0)
        return address;
    QUrl url(address);
    if (!url.isValid())
        return address;
    const QUrlQuery query(url);
    bool ok = false;
    const qint64 v = query.queryItemValue(QStringLiteral("v")).toLongLong(&ok);
    if (ok && v >= stamp)
        return address;
    // The other parameters stay exactly as written (the token's encoding included).
    QStringList parts = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    const QString stamped = QStringLiteral("v=") + QString::number(stamp);
    bool replaced = false;
    for (auto &part : parts) {
        if (part == QLatin1String("v") || part.startsWith(QLatin1String("v="))) {
            part = stamped;
            replaced = true;
        }
    }
    if (!replaced)
        parts << stamped;
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

void PersonPictureStore::clear()
{
    _held.clear();
    _versions.clear();
}

QString memberAvatarAddress(const SharedPrefsStorageService &prefs, qint64 personId, const PersonPictureStore &store)
{
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(prefs);
    if (!base || base->isEmpty() || personId <= 0)
        return {};
    return *base + QStringLiteral("/profile/avatar/") + QString::number(personId) + QStringLiteral("?v=")
        + QString::number(store.stampFor(personId));
}

qint64 personIdIn(const QString &address)
{
    const QUrl url(address);
    const QString path = url.isValid() ? url.path() : QString();
    const qsizetype at = path.indexOf(QLatin1String("/avatar/"));
    if (at < 0)
        return 0;
    const qsizetype from = at + 8;
    const qsizetype slash = path.indexOf(QLatin1Char('/'), from);
    bool ok = false;
    const qint64 id = path.mid(from, slash < 0 ? -1 : slash - from).toLongLong(&ok);
    return ok ? id : 0;
}

bool looksLikeADrawing(const QByteArray &bytes)
{
    return bytes.left(256).contains("<svg");
}

} // namespace zelmor
