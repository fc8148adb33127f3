/*
 * Brings the sound file of a chat message to disk and remembers its path for later requests. A
 * fetch tries the list of this run, then the account's folder, and only then downloads to a
 * partial file that is checked and renamed. Finished files are listed by _keep, which deletes the
 * oldest beyond the limit. The folder follows the account in the attached preferences, so attach
 * has to come before the first fetch. A wait can outlast the store or a clear, hence the weak
 * pointers and the generation number.
 */
#include "core/chat/voice_store.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_types.h"
#include "core/time/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace zelmor {

namespace {
const QString partSuffix = QStringLiteral(".part");
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool privateFolder(const QString &path)
{
    // mkpath also succeeds on a folder that is already there, and the mode is set again each time,
    // so a folder left with wider rights is narrowed before use.
    return QDir().mkpath(path) && QFile::setPermissions(path, ownerOnly);
}
} // namespace

VoiceFiles::~VoiceFiles() = default;

VoiceStore::VoiceStore(Clock &clock, QString root, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _root(root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/voice") : std::move(root))
{ }

VoiceStore::~VoiceStore() = default;

VoiceStore &VoiceStore::instance()
{
    static VoiceStore one(Clock::instance());
    return one;
}

void VoiceStore::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs = std::move(prefs);
}

QString VoiceStore::folder()
{
    if (!_prefs)
        throw StateError(QStringLiteral("The voice store has no preferences attached: whose folder it is cannot be told."));
    // One folder per server and account; the scope is hashed so no outside text names a path.
    const QString scope = CustomerAccountScope::databaseScopeId(*_prefs);
    // The scope is read on each call but hashed only when it changed, so an account switch moves
    // the folder without anyone telling the store. SHA-256 gives 64 hex characters; the first 32
    // make the name.
    if (_folder.isEmpty() || scope != _folderScope) {
        const QByteArray hash = QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
        _folder = _root + QLatin1Char('/') + QString::fromLatin1(hash);
        _folderScope = scope;
    }
    // The root needs its own call: making just the inner folder would create the root with default
    // rights.
    if (!privateFolder(_root) || !privateFolder(_folder))
        throw StateError(QStringLiteral("The voice folder could not be made."));
    return _folder;
}

std::optional<QString> VoiceStore::readyFile(qint64 messageId) const
{
    const auto it = _ready.constFind(messageId);
    return it == _ready.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<std::optional<QString>> VoiceStore::fetch(qint64 messageId, QString address)
{
    if (const auto ready = readyFile(messageId))
        co_return ready;
    if (messageId <= 0 || address.trimmed().isEmpty())
        co_return std::nullopt;
    std::function<QCoro::Task<std::optional<QString>>()> start = std::bind_front(&VoiceStore::_fetch, this, messageId, address);
    auto shared = _inFlight.run(messageId, start);
    co_return co_await shared;
}

QCoro::Task<std::optional<QString>> VoiceStore::_fetch(qint64 messageId, QString address)
{
    QString path;
    try {
        path = folder() + QLatin1Char('/') + QString::number(messageId) + QStringLiteral(".voice");
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // Noted before the first wait: a forgetAll during the download raises the counter, and the
    // comparison at the end then keeps the file out of the new list.
    const int generation = _generation;
    // Only whole files ever carry the final name, so one left by an earlier run is whole.
    if (QFileInfo(path).size() > 0) {
        _keep(messageId, path);
        co_return path;
    }
    const QString partial = path + partSuffix;
    QPointer<VoiceStore> self(this);
    try {
        QFile::remove(partial);
        co_await _download(address, partial);
        if (!self)
            co_return std::nullopt;
        if (QFileInfo(partial).size() <= 0)
            throw ZelmorException(QStringLiteral("nothing arrived"));
        // QFile::rename does not overwrite, so an empty file under the final name, which the size
        // test above let past, has to go first.
        QFile::remove(path);
        if (!QFile::rename(partial, path))
            throw ZelmorException(QStringLiteral("the voice file could not be moved into place"));
    } catch (const std::exception &) {
        if (self)
            QFile::remove(partial);
        co_return std::nullopt;
    }
    // A clear while it arrived: the file stays in its own account's folder, unlisted.
    if (generation != _generation)
        co_return std::nullopt;
    _keep(messageId, path);
    co_return path;
}

QCoro::Task<> VoiceStore::_download(QString address, QString partial)
{
    if (!_prefs)
        throw StateError(QStringLiteral("The voice store has no preferences attached."));
    QPointer<VoiceStore> self(this);
    const auto token = co_await CustomerApiClient::instance().token(*_prefs);
    if (!self)
        throw StateError(QStringLiteral("the voice store went"));
    if (!token)
        throw StateError(QStringLiteral("not signed in"));
    const auto client = CustomerApiClient::instance().clientFor(*_prefs);
    HttpOptions options;
    // The session goes only to the customer API's own origin, as a header: never in an address.
    const QUrl target(address.trimmed());
    if (target.isRelative() || sameOrigin(target, QUrl(client->options().baseUrl)))
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    options.responseType = HttpResponseType::bytes;
    options.validateStatus = [](int status) { return status == 200; };
    options.saveTo = partial;
    auto cancel = HttpCancelToken::create();
    options.cancelToken = cancel;
    // The callback holds its own copy of the cancel token and touches nothing of this coroutine.
    // While the store lives, the timer is cancelled on both ways out of the request.
    const TimerId limit
        = _clock.schedule(wholeLimitMs, this, [cancel] { cancel->cancel(QStringLiteral("the voice download took too long")); });
    HttpResponse answer;
    try {
        answer = co_await client->get(address.trimmed(), {}, options);
    } catch (...) {
        if (self)
            _clock.cancel(limit);
        throw;
    }
    if (self)
        _clock.cancel(limit);
    if (cancel->isCancelled())
        throw ZelmorException(QStringLiteral("the voice download took too long"));
    // A connection dropped part-way can end without an error: the length the server named
    // tells a whole file from a cut-off one.
    bool named = false;
    // With 240000 named and 180000 bytes on disk this throws. Without the header, named stays
    // false and the caller's test for an empty file is what remains.
    const qint64 length = answer.header(QStringLiteral("content-length")).toLongLong(&named);
    if (named && QFileInfo(partial).size() != length)
        throw ZelmorException(QStringLiteral("the voice download was cut off"));
}

void VoiceStore::_keep(qint64 messageId, const QString &path)
{
    _ready.insert(messageId, path);
    // Taking the id out first keeps it in the queue once and moves it to the young end. With 40
    // listed, a 41st pushes out the first. The order is that of fetching: a request answered by
    // readyFile does not come here and renews nothing.
    _kept.removeAll(messageId);
    _kept.append(messageId);
    while (_kept.size() > keptFiles) {
        const qint64 oldest = _kept.takeFirst();
        const QString file = _ready.take(oldest);
        if (!file.isEmpty())
            QFile::remove(file);
    }
}

// The files stay on disk, where _fetch finds them again when the same account returns. The folder
// needs no reset, since folder() compares the scope itself.
void VoiceStore::forgetAll()
{
    ++_generation;
    _ready.clear();
    _kept.clear();
}

} // namespace zelmor
