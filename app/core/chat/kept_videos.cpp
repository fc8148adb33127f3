/*
 * Downloads videos to disk and publishes the progress of each slot through a VideoStateWatch. A
 * request runs from want through the single-flight map to _fetch, which has _overTheNetwork write
 * a ".part" file, renames it when complete and then lets _makeRoom trim the folder. The maps keyed
 * by slot work together: _private picks the folder, _stops holds the cancel token of a running
 * download, _states the watchers and _lastUse the order of eviction. Preferences must be attached
 * before the cache folder can be used. Coroutines that outlive a wait check that the object still
 * exists before touching it.
 */
#include "core/chat/kept_videos.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_types.h"
#include "core/time/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace zelmor {

namespace {
// Added after the full file name, as in "812.mp4.part", so an unfinished file is never taken for a
// whole one and slotOf still finds "812".
const QString partSuffix = QStringLiteral(".part");
const QString stopReason = QStringLiteral("stopped by the person watching");

QString nameOf(const QString &slot)
{
    return slot + QStringLiteral(".mp4");
}
} // namespace

QString videoSizeWord(VideoSize size)
{
    return size == VideoSize::small ? QStringLiteral("small") : QStringLiteral("high");
}

QString videoSizeLabel(VideoSize size)
{
    return size == VideoSize::small ? QStringLiteral("Data saver") : QStringLiteral("High");
}

std::optional<double> VideoState::howFar() const
{
    if (here == VideoHere::yes)
        return 1.0;
    // The clamp matters when the announced size was too small: 300 bytes arrived of an expected
    // 200 gives 1.0, not 1.5.
    if (total > 0)
        return std::clamp(double(arrived) / double(total), 0.0, 1.0);
    return std::nullopt;
}

void VideoStateWatch::set(const VideoState &state)
{
    // Setting an equal state is silent, so callers may set freely without causing needless updates
    // in bound views.
    if (state == _value)
        return;
    _value = state;
    Q_EMIT changed();
}

HowFastIsThis &HowFastIsThis::instance()
{
    static HowFastIsThis one;
    return one;
}

void HowFastIsThis::sample(qint64 bytes, qint64 elapsedMs)
{
    if (bytes < 262'144)
        return;
    const double seconds = double(elapsedMs) / 1000.0;
    // This also keeps a zero or negative elapsed time out of the division below.
    if (seconds < 0.4)
        return;
    const qint64 s = qRound64(double(bytes) / seconds);
    // A running average in which the newest sample weighs one quarter. A first sample of 1'048'576
    // bytes in 2000 ms gives 524'288 per second; a next one of 1'000'000 per second gives (3 *
    // 524'288 + 1'000'000) / 4 = 643'216.
    _bytesPerSecond = _bytesPerSecond ? (3 * *_bytesPerSecond + s) / 4 : s;
}

KeptVideos::KeptVideos(Clock *clock, QString root, QObject *parent)
    : QObject(parent)
    , _fixedClock(clock)
    , _root(root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/videos") : std::move(root))
{ }

KeptVideos::~KeptVideos()
{
    // Running downloads are cancelled here; their coroutines own a share of the token and find out
    // through a QPointer that this object is gone.
    _stopAll();
}

KeptVideos &KeptVideos::instance()
{
    static KeptVideos one(nullptr);
    return one;
}

Clock &KeptVideos::_clock() const
{
    return _fixedClock ? *_fixedClock : Clock::instance();
}

void KeptVideos::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs = std::move(prefs);
}

QString KeptVideos::slotFor(qint64 id, VideoSize size)
{
    return QString::number(id) + (size == VideoSize::small ? QStringLiteral("s") : QString());
}

QString KeptVideos::slotOf(const QString &file)
{
    const QString segment = file.section(QLatin1Char('/'), -1);
    const qsizetype dot = segment.indexOf(QLatin1Char('.'));
    // "812s.mp4.part" gives "812s". A name without a dot, or one starting with a dot, is returned
    // whole, so the result is not empty for a real file name.
    return dot <= 0 ? segment : segment.left(dot);
}

QString KeptVideos::folder()
{
    if (!_prefs)
        throw StateError(QStringLiteral("The video cache has no preferences attached: whose folder it is cannot be told."));
    // One folder per server and account; the scope is hashed so no outside text names a path.
    const QString scope = CustomerAccountScope::databaseScopeId(*_prefs);
    // The path is worked out again when the scope changes, so an account switch leads to another
    // folder without a reset call.
    if (_folder.isEmpty() || scope != _folderScope) {
        // 32 hex digits, the first half of the SHA-256, form the folder name; changing this length
        // would leave existing folders unfound.
        const QByteArray hash = QCryptographicHash::hash(scope.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
        _folder = _root + QLatin1Char('/') + QString::fromLatin1(hash);
        _folderScope = scope;
    }
    // Done on each call, so a folder removed while the program runs is made again; mkpath also
    // succeeds when the folder already exists.
    if (!QDir().mkpath(_folder))
        throw StateError(QStringLiteral("The video folder could not be made."));
    return _folder;
}

// The mark in _private alone decides the folder, so want must set it before the download starts
// and _dropPrivate may clear it only after working out the private path.
QString KeptVideos::_dirOf(const QString &slot)
{
    if (_private.contains(slot)) {
        if (!_privateDir) {
            // Unpredictable name, readable by the user alone; removed with the cache service.
            _privateDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelmor-videos-XXXXXX"));
            if (!_privateDir->isValid()) {
                // Dropped so that the next call tries again instead of returning the path of an
                // invalid folder.
                _privateDir.reset();
                throw StateError(QStringLiteral("The private video folder could not be made."));
            }
            QFile::setPermissions(_privateDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        return _privateDir->path();
    }
    return folder();
}

VideoStateWatch *KeptVideos::watch(qint64 id, VideoSize size)
{
    const QString slot = slotFor(id, size);
    auto it = _states.find(slot);
    if (it == _states.end())
        it = _states.emplace(slot, new VideoStateWatch(this)).first;
    // Entries are never erased from _states, only reset, so the pointer stays the same and valid
    // for as long as this service lives.
    return it->second;
}

void KeptVideos::_set(const QString &slot, const VideoState &state)
{
    auto it = _states.find(slot);
    if (it == _states.end())
        it = _states.emplace(slot, new VideoStateWatch(this)).first;
    it->second->set(state);
}

// A non-empty file under the final name counts as whole, because _fetch renames only after a
// completed download. An exception while finding the folder reads as no file.
std::optional<QString> KeptVideos::_fileIfWhole(qint64 id, VideoSize size)
{
    try {
        const QString slot = slotFor(id, size);
        const QString path = _dirOf(slot) + QLatin1Char('/') + nameOf(slot);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() <= 0)
            return std::nullopt;
        // Asking for a file counts as using it, which moves it back in the eviction order of
        // _makeRoom.
        _lastUse.insert(slot, _clock().now());
        return path;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<> KeptVideos::look(qint64 id, VideoSize size)
{
    if (id <= 0)
        co_return;
    const VideoState now = watch(id, size)->value();
    // The disk is consulted only for a slot that shows nothing yet; a running download must not
    // have its progress replaced, and a slot known to be whole is not checked again.
    if (now.here != VideoHere::no || now.arrived >= 1)
        co_return;
    if (const auto file = _fileIfWhole(id, size)) {
        const qint64 length = QFileInfo(*file).size();
        _set(slotFor(id, size), VideoState { VideoHere::yes, length, length, false });
    }
}

QCoro::Task<std::optional<QString>> KeptVideos::fileFor(qint64 id, VideoSize size)
{
    if (id <= 0)
        co_return std::nullopt;
    co_return _fileIfWhole(id, size);
}

QCoro::Task<std::optional<QString>> KeptVideos::eitherSizeOf(qint64 id, VideoSize size)
{
    // The size asked for wins; the other one is only a substitute that saves a download.
    if (auto file = co_await fileFor(id, size))
        co_return file;
    co_return co_await fileFor(id, size == VideoSize::high ? VideoSize::small : VideoSize::high);
}

QCoro::Task<std::optional<QString>> KeptVideos::partFor(qint64 id, VideoSize size)
{
    if (id <= 0)
        co_return std::nullopt;
    try {
        const QString slot = slotFor(id, size);
        const QString whole = _dirOf(slot) + QLatin1Char('/') + nameOf(slot);
        // The whole file is preferred, as the partial one vanishes at the rename. Unlike fileFor,
        // this does not count as a use, and a partial file may still be empty.
        if (QFileInfo(whole).isFile() && QFileInfo(whole).size() > 0)
            co_return whole;
        if (QFileInfo(whole + partSuffix).isFile())
            co_return whole + partSuffix;
    } catch (const std::exception &) { }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> KeptVideos::want(
    std::shared_ptr<SharedPrefsStorageService> prefs, qint64 id, qint64 bytes, QString url, bool keep, VideoSize size)
{
    if (id <= 0 || url.trimmed().isEmpty())
        co_return std::nullopt;
    const QString slot = slotFor(id, size);
    // A video that may not be kept never enters the cache folder.
    if (!keep)
        _private.insert(slot, true);
    std::function<QCoro::Task<std::optional<QString>>()> start
        = std::bind_front(&KeptVideos::_fetch, this, prefs, id, size, url, bytes, keep);
    // Callers asking for a slot that is already loading share that run and its result, so two
    // downloads never write the same partial file; the address and size given by a later caller
    // are then not used.
    auto shared = _fetches.run(slot, start);
    co_return co_await shared;
}

QCoro::Task<std::optional<QString>> KeptVideos::_fetch(
    std::shared_ptr<SharedPrefsStorageService> prefs, qint64 id, VideoSize size, QString url, qint64 bytes, bool keep)
{
    const QString slot = slotFor(id, size);
    // The file may be on disk already, from an earlier run or from adopt; then the slot is marked
    // whole and no request is made.
    if (const auto file = _fileIfWhole(id, size)) {
        const qint64 length = QFileInfo(*file).size();
        _set(slot, VideoState { VideoHere::yes, length, length, false });
        co_return file;
    }
    // The size given by the caller stands as the total until the server reports one.
    _set(slot, VideoState { VideoHere::coming, 0, bytes, false });
    QString target;
    try {
        target = _dirOf(slot) + QLatin1Char('/') + nameOf(slot);
    } catch (const std::exception &) {
        // Without a folder nothing can arrive: the slot ends failed rather than coming for ever.
        _set(slot, VideoState { VideoHere::no, 0, bytes, true });
        co_return std::nullopt;
    }
    const QString partial = target + partSuffix;
    auto cancel = HttpCancelToken::create();
    // Registering the token is what makes the slot count as downloading and lets stopAnySize,
    // letGo and _stopAll reach it.
    _stops.insert(slot, cancel);
    const qint64 startedMs = _clock().monotonicMs();
    // The service may be destroyed during the wait, so after it no member may be used before this
    // pointer is checked.
    QPointer<KeptVideos> self(this);

    std::optional<QString> result;
    try {
        // Nothing is resumed: a leftover of an earlier run goes first.
        if (QFileInfo::exists(partial))
            QFile::remove(partial);
        co_await _overTheNetwork(prefs, url, partial, cancel, slot);
        if (!self)
            co_return std::nullopt;
        // A stop may arrive just as the request completes; the file is then discarded like that of
        // any other stopped download.
        if (cancel->isCancelled())
            throw ZelmorException(stopReason);
        const QFileInfo arrived(partial);
        if (!arrived.isFile() || arrived.size() <= 0)
            throw ZelmorException(QStringLiteral("nothing arrived"));
        // QFile::rename does not overwrite, so an existing target, such as an empty file, has to
        // go first.
        QFile::remove(target);
        if (!QFile::rename(partial, target))
            throw ZelmorException(QStringLiteral("The video could not be moved into place."));
        const qint64 length = QFileInfo(target).size();
        _lastUse.insert(slot, _clock().now());
        _set(slot, VideoState { VideoHere::yes, length, length, false });
        // The time runs from before the token was fetched, so waiting for the session lowers the
        // measured speed.
        HowFastIsThis::instance().sample(length, _clock().monotonicMs() - startedMs);
        // Only a kept file adds to the folder that _makeRoom trims; a private one needs no place
        // in the eviction order.
        if (keep)
            startDetachedIgnoringErrors(_makeRoom());
        else
            _lastUse.remove(slot);
        result = target;
    } catch (const std::exception &) {
        if (!self)
            co_return std::nullopt;
        QFile::remove(partial);
        // A stop by the user returns the slot to empty without the failed mark; any other
        // exception sets it.
        _set(slot, VideoState { VideoHere::no, 0, bytes, !cancel->isCancelled() });
    }
    // A stop has already taken the token out, and a newer one may stand in its place; only this
    // run's own token may be removed.
    if (_stops.value(slot) == cancel)
        _stops.remove(slot);
    co_return result;
}

QCoro::Task<> KeptVideos::_overTheNetwork(
    std::shared_ptr<SharedPrefsStorageService> prefs, QString url, QString partial, std::shared_ptr<HttpCancelToken> cancel, QString slot)
{
    const auto token = co_await CustomerApiClient::instance().token(*prefs);
    // The exception ends in _fetch, which marks the slot as failed.
    if (!token)
        throw StateError(QStringLiteral("not signed in"));
    const auto client = CustomerApiClient::instance().clientFor(*prefs);
    HttpOptions options;
    options.responseType = HttpResponseType::bytes;
    options.receiveTimeoutMs = receiveLimitMs;
    options.cancelToken = cancel;
    // Any other status is an error, so the body of an error page is not taken for a video.
    options.validateStatus = [](int status) { return status == 200; };
    options.saveTo = partial;
    // The session goes only to the customer API's own origin; a media address elsewhere is
    // fetched without it.
    const QUrl address(url.trimmed());
    const QUrl base(client->options().baseUrl);
    if (address.isRelative() || sameOrigin(address, base))
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    QPointer<KeptVideos> self(this);
    options.onReceiveProgress = [self, slot, cancel](qint64 received, qint64 total) {
        // A late report must not bring a stopped slot back to "coming" or overwrite the progress
        // of a newer download, hence the comparison with the registered token.
        if (!self || cancel->isCancelled() || self->_stops.value(slot) != cancel)
            return;
        const auto it = self->_states.find(slot);
        // When the server names no size, the earlier total stays. With 5000 bytes announced to
        // want, a report of 1200 received and total 0 shows 1200 of 5000, a howFar of 0.24.
        const qint64 fallback = it == self->_states.end() ? 0 : it->second->value().total;
        self->_set(slot, VideoState { VideoHere::coming, received, total >= 1 ? total : fallback, false });
    };
    co_await client->get(url.trimmed(), {}, options);
}

bool KeptVideos::isDownloading(qint64 id, VideoSize size) const
{
    // This turns false as soon as a stop takes the token, even if the coroutine has not finished
    // yet.
    return _stops.contains(slotFor(id, size));
}

void KeptVideos::stopAnySize(qint64 id)
{
    for (const VideoSize size : { VideoSize::high, VideoSize::small }) {
        // take removes the token before it is cancelled, so progress reports arriving afterwards
        // are ignored.
        if (const auto cancel = _stops.take(slotFor(id, size)))
            cancel->cancel(stopReason);
    }
}

void KeptVideos::_stopAll()
{
    // The map is emptied before the first cancel, so a change to _stops caused by a cancel cannot
    // disturb the loop.
    const auto stops = std::exchange(_stops, {});
    for (const auto &cancel : stops)
        cancel->cancel(stopReason);
}

// Deletes the least recently used whole files until the rest fits in roomBytes. With files of 300,
// 250 and 200 million bytes, oldest first, the sum of 750 million exceeds 629'145'600; removing
// the first leaves 450 million and the loop ends.
QCoro::Task<> KeptVideos::_makeRoom()
{
    try {
        const QDir dir(folder());
        QFileInfoList files;
        qint64 sum = 0;
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
            // Partial files belong to running downloads, so they are neither counted nor deleted.
            if (info.fileName().endsWith(partSuffix))
                continue;
            files << info;
            sum += info.size();
        }
        if (sum <= roomBytes)
            co_return;
        // Uses are remembered in memory only; a file not used since the start falls back to its
        // modification time.
        const auto lastUse = [this](const QFileInfo &info) { return _lastUse.value(slotOf(info.fileName()), info.lastModified()); };
        std::stable_sort(files.begin(), files.end(), [&](const QFileInfo &a, const QFileInfo &b) { return lastUse(a) < lastUse(b); });
        for (const QFileInfo &info : std::as_const(files)) {
            if (sum <= roomBytes)
                break;
            const QString slot = slotOf(info.fileName());
            _lastUse.remove(slot);
            if (const auto it = _states.find(slot); it != _states.end())
                it->second->set(VideoState {});
            QFile::remove(info.filePath());
            // QFileInfo caches the size read for the sum, so it is still known after the file is
            // gone.
            sum -= info.size();
        }
    } catch (const std::exception &) { }
}

QCoro::Task<> KeptVideos::adopt(qint64 id, QString path)
{
    // Outside the try block on purpose of effect: missing preferences reach the caller as an
    // exception, while the failures below end silently.
    if (!_prefs)
        throw StateError(QStringLiteral("The video cache has no preferences attached: a sent video cannot be adopted."));
    try {
        const QFileInfo source(path.trimmed());
        if (id <= 0 || path.trimmed().isEmpty() || !source.isFile() || source.size() <= 0)
            co_return;
        const QString slot = slotFor(id, VideoSize::high);
        const QString target = folder() + QLatin1Char('/') + nameOf(slot);
        // A video already in the cache is left as it is; the source file is only copied, never
        // moved.
        if (QFileInfo::exists(target))
            co_return;
        if (!QFile::copy(source.filePath(), target))
            co_return;
        const qint64 length = QFileInfo(target).size();
        _lastUse.insert(slot, _clock().now());
        _set(slot, VideoState { VideoHere::yes, length, length, false });
        startDetachedIgnoringErrors(_makeRoom());
    } catch (const std::exception &) { }
}

QCoro::Task<> KeptVideos::clear()
{
    // A running download would fail on its vanished partial file: stop it first.
    _stopAll();
    try {
        // Only the cache folder of the account in use is emptied; files in the private folder
        // remain until letGo or resetSlots.
        const QDir dir(folder());
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
            if (!QFile::remove(info.filePath()))
                break;
        }
    } catch (const std::exception &) { }
    _lastUse.clear();
    // Watchers are reset, not deleted, because views may still hold the pointers handed out by
    // watch.
    for (auto &[slot, state] : _states)
        state->set(VideoState {});
    co_return;
}

QCoro::Task<qint64> KeptVideos::bytesHeld()
{
    qint64 sum = 0;
    try {
        const QDir dir(folder());
        // Partial files count here, unlike in _makeRoom, so the figure can exceed roomBytes during
        // a download.
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
            sum += info.size();
    } catch (const std::exception &) {
        co_return 0;
    }
    co_return sum;
}

void KeptVideos::hold(qint64 id)
{
    if (id > 0)
        ++_holders[id];
}

void KeptVideos::letGo(qint64 id)
{
    auto it = _holders.find(id);
    if (it == _holders.end())
        return;
    // After two calls to hold, the first letGo leaves 1 and returns here; the second reaches 0 and
    // cleans up. A call without a matching hold does nothing.
    if (--it.value() > 0)
        return;
    _holders.erase(it);
    for (const VideoSize size : { VideoSize::high, VideoSize::small }) {
        const QString slot = slotFor(id, size);
        // Only private slots are stopped and deleted; a download for the cache goes on after the
        // last viewer has left.
        if (_private.contains(slot)) {
            if (const auto cancel = _stops.take(slot))
                cancel->cancel(stopReason);
            _dropPrivate(slot);
        }
    }
}

void KeptVideos::_dropPrivate(const QString &slot)
{
    if (_privateDir) {
        const QString path = _privateDir->path() + QLatin1Char('/') + nameOf(slot);
        QFile::remove(path);
        QFile::remove(path + partSuffix);
    }
    // From here on _dirOf points this slot at the cache folder, so the mark goes only after the
    // private files were dealt with.
    _private.remove(slot);
    if (const auto it = _states.find(slot); it != _states.end())
        it->second->set(VideoState {});
}

// Files in the cache folder stay on disk for the account's return; the folder itself need not be
// reset, since folder() notices the new scope.
void KeptVideos::resetSlots()
{
    _stopAll();
    // keys() returns a separate list, which is needed because _dropPrivate removes entries from
    // _private during the loop.
    for (const QString &slot : _private.keys())
        _dropPrivate(slot);
    _holders.clear();
    _lastUse.clear();
    for (auto &[slot, state] : _states)
        state->set(VideoState {});
}

} // namespace zelmor
