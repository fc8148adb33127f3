/*
 * Fetches the pictures of chat messages and gives each reader either the bytes or a refusal to
 * show. read() looks in memory first, then joins or starts a download through _inFlight; fetch()
 * wraps download() and decides whether the result may be held. _generation links them to clear(),
 * which raises it so that a download begun earlier no longer enters memory. attach() has to come
 * before read(). The free functions turn a reason code into a refusal, and a refusal into its
 * words and icon.
 */
#include "core/chat/chat_media_store.h"

#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_types.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcChatMedia, "zelmor.pictures")

struct RefusalFacts
{
    MediaRefusal refusal;
    const char *code;
    const char *icon;
    const char *words;
};
// The icons are names of the app's icon set; the views draw them.
constexpr RefusalFacts refusals[] = {
    { MediaRefusal::notOnWeb, "customer_chat_media_not_on_web", "phone", "Open this on your phone" },
    { MediaRefusal::expired, "customer_chat_media_expired", "timer-off", "This has gone" },
    { MediaRefusal::alreadyOpened, "customer_chat_media_already_opened", "eye-off", "Opened once already" },
    { MediaRefusal::gone, "customer_chat_media_gone", "image-off", "This is not here" },
    { MediaRefusal::couldNotLoad, "", "wifi-off", "Could not load it" },
};

const RefusalFacts &factsOf(MediaRefusal refusal)
{
    for (const auto &facts : refusals)
        if (facts.refusal == refusal)
            return facts;
    // Index 4 is the couldNotLoad row, used for a value that has no row; a row inserted above it
    // would shift the index.
    return refusals[4];
}

bool isAbsolute(const QString &address)
{
    static const QRegularExpression absolute(QStringLiteral("^https?:"));
    return absolute.match(address).hasMatch();
}
} // namespace

MediaRefusal refusalOfCode(const std::optional<QString> &code)
{
    if (code && !code->isEmpty())
        for (const auto &facts : refusals)
            if (*code == QLatin1String(facts.code))
                return facts.refusal;
    // A missing, empty or unlisted code ends here, so a new server code shows as a loading failure
    // until it has a row.
    return MediaRefusal::couldNotLoad;
}

QString wordsOfRefusal(MediaRefusal refusal)
{
    return QString::fromLatin1(factsOf(refusal).words);
}

QString iconOfRefusal(MediaRefusal refusal)
{
    return QString::fromLatin1(factsOf(refusal).icon);
}

std::optional<QString> reasonCodeIn(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    // The body is searched as text, not parsed as JSON. In {"code":"abc"} the word is found at 1,
    // the search goes on at 7, just past its closing quote, and the quotes at 8 and 12 enclose
    // abc.
    const QString text = QString::fromLatin1(body); // one character per byte
    const qsizetype word = text.indexOf(QLatin1String("\"code\""));
    if (word < 0)
        return std::nullopt;
    const qsizetype open = text.indexOf(QLatin1Char('"'), word + 6);
    if (open < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0 || close == open + 1)
        return std::nullopt;
    return text.mid(open + 1, close - open - 1);
}

bool mayHoldInMemory(const ChatMedia &media)
{
    // One restriction is enough to keep a picture out of memory; a later read then has to download
    // it again.
    return media.protection == MediaProtection::normal && media.allowSave && media.allowCapture && !media.mobileOnly;
}

ChatMediaStore::ChatMediaStore(QObject *parent)
    : QObject(parent)
{ }

ChatMediaStore &ChatMediaStore::instance()
{
    static ChatMediaStore store;
    return store;
}

void ChatMediaStore::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("The chat picture store needs the preferences."));
    _prefs = std::move(prefs);
}

QString ChatMediaStore::keyOf(const ChatMedia &media, const QString &size)
{
    return QString::number(media.id) + QLatin1Char('/') + size;
}

QString ChatMediaStore::addressFor(const ChatMedia &media, const QString &size)
{
    if (size == QLatin1String("thumb"))
        return media.thumbUrl;
    if (size == QLatin1String("poster"))
        return media.posterUrl.value_or(media.thumbUrl);
    // Any size other than thumb or poster means the full picture.
    return media.url;
}

// The media and size are taken by value because the coroutine can outlive the caller's variables,
// and a reference could dangle across the wait.
QCoro::Task<MediaAnswer> ChatMediaStore::read(ChatMedia media, QString size)
{
    if (!_prefs)
        throw StateError(QStringLiteral("The chat picture store was used before its preferences were attached."));
    const QString key = keyOf(media, size);
    if (auto held = _held.find(key))
        co_return MediaAnswer::picture(std::move(*held));
    const QString address = addressFor(media, size);
    if (address.trimmed().isEmpty())
        co_return MediaAnswer::refused(MediaRefusal::gone);
    // The generation is bound now rather than read later in fetch(), so the download carries the
    // one it was asked under.
    std::function<QCoro::Task<MediaAnswer>()> start = std::bind_front(&ChatMediaStore::fetch, this, media, address, key, _generation);
    auto pending = _inFlight.run(key, start);
    co_return co_await pending;
}

// Looks in memory only and starts no download. It finds a poster only if an earlier read() with
// size "poster" was allowed to hold it.
std::optional<QByteArray> ChatMediaStore::held(const ChatMedia &media) const
{
    return _held.find(keyOf(media, QStringLiteral("poster")));
}

QCoro::Task<MediaAnswer> ChatMediaStore::fetch(ChatMedia media, QString address, QString key, quint64 generation)
{
    QPointer<ChatMediaStore> self(this);
    MediaAnswer answer = co_await download(address);
    // The self test comes first because the members used below are gone if the store was destroyed
    // during the download. A refusal or an empty picture is passed on but not held.
    if (!self || !answer.bytes || answer.bytes->isEmpty())
        co_return answer;
    // A picture asked for before a clear belongs to the server or account that was left.
    if (generation == _generation && mayHoldInMemory(media))
        _held.hold(key, *answer.bytes);
    co_return answer;
}

QCoro::Task<MediaAnswer> ChatMediaStore::download(QString address)
{
    QPointer<ChatMediaStore> self(this);
    try {
        const auto token = co_await CustomerApiClient::instance().token(*_prefs);
        if (!self)
            co_return MediaAnswer::refused(MediaRefusal::couldNotLoad);
        if (!token || token->trimmed().isEmpty())
            co_return MediaAnswer::refused(MediaRefusal::couldNotLoad);
        const auto client = CustomerApiClient::instance().clientFor(*_prefs);
        const QString base = client->options().baseUrl;
        HttpOptions options;
        options.responseType = HttpResponseType::bytes;
        options.receiveTimeoutMs = receiveTimeoutMs;
        // Statuses from 400 to 499 are accepted as answers, because their bodies can carry the
        // reason code read below.
        options.validateStatus = [](int status) { return status > 0 && status < 500; };
        // The token goes only to the customer API's own origin; a media address naming another
        // host is fetched without credentials.
        if (!isAbsolute(address) || sameOrigin(QUrl(address), QUrl(base)))
            options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
        const HttpResponse answer = co_await client->get(address, {}, options);
        // Only 200 yields a picture. A body of exactly largestPictureBytes still passes.
        if (answer.statusCode == 200) {
            if (answer.body.isEmpty())
                co_return MediaAnswer::refused(MediaRefusal::gone);
            if (answer.body.size() > largestPictureBytes) {
                qCInfo(lcChatMedia) << "a chat picture of" << answer.body.size() << "bytes was refused";
                co_return MediaAnswer::refused(MediaRefusal::couldNotLoad);
            }
            co_return MediaAnswer::picture(answer.body);
        }
        co_return MediaAnswer::refused(refusalOfCode(reasonCodeIn(answer.body)));
    } catch (const std::exception &error) {
        // The error's text may hold the address: only its kind is logged.
        const auto *failure = dynamic_cast<const HttpRequestError *>(&error);
        qCInfo(lcChatMedia) << "a chat picture was not fetched:"
                            << (failure ? httpErrorKindName(failure->kind()) : QStringLiteral("error"));
    }
    co_return MediaAnswer::refused(MediaRefusal::couldNotLoad);
}

void ChatMediaStore::clear()
{
    _held.clear();
    // Downloads under way finish for their readers but no new reader joins them.
    _inFlight = {};
    // A download begun at generation 3 now meets 4 in fetch(): its reader still gets the picture,
    // but it is not held.
    ++_generation;
}

} // namespace zelmor
