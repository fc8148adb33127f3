/*
 * Keeps downloaded map tiles on disk, one file per address, and records in a JSON index when each
 * was fetched. The constructor reads the index once; after that lookups go by the copy in memory,
 * so a tile file without an entry is never served. A caller tries fresh first and on a miss
 * downloads the tile and gives its bytes to keep, which writes the file, dates it, trims when
 * there are too many and schedules an index write. The night filter at the end stands apart from
 * the store and works on an image alone.
 */
#include "map/kept_map_tiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelmor::map {

const QByteArray KeptMapTiles::userAgent = QByteArrayLiteral("ZelmorTileMap/1 (com.dravo.zelmor)");

namespace {
// Index writes are gathered: a screenful of tiles arrives within a moment.
constexpr int flushDelayMs = 500;
} // namespace

// The default index path is built from _folder, so _folder must stay declared before _indexPath in
// the class.
KeptMapTiles::KeptMapTiles(QString folder, int maxFiles, qint64 staleSeconds, QString index, Clock clock)
    : _folder(std::move(folder))
    , _maxFiles(maxFiles)
    , _staleSeconds(staleSeconds)
    , _indexPath(index.isEmpty() ? _folder.path() + QStringLiteral(".json") : std::move(index))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentSecsSinceEpoch(); }))
    , _timerContext(std::make_unique<QObject>())
{
    _folder.mkpath(QStringLiteral("."));
    loadIndex();
}

KeptMapTiles::~KeptMapTiles()
{
    // The delayed write may not have run yet, so changes still waiting for it are saved here.
    if (_dirty)
        flush();
}

KeptMapTiles &KeptMapTiles::store()
{
    static KeptMapTiles kept(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/zelmor_map_tiles"),
        maxFiles, staleSeconds,
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/zelmor_map_tiles.json"));
    return kept;
}

QHash<QByteArray, QByteArray> KeptMapTiles::requestHeaders(QHash<QByteArray, QByteArray> headers)
{
    // HTTP header names ignore case but the hash keys do not: a plain lookup of "User-Agent" would
    // miss "user-agent" and a second header would be added.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare("user-agent", Qt::CaseInsensitive) == 0)
            return headers;
    headers.insert(QByteArrayLiteral("User-Agent"), userAgent);
    return headers;
}

// SHA-1 gives 20 bytes, so 40 hex digits; with ".tile" a name has 45 characters. loadIndex checks
// for that length, so the two must change together.
QString KeptMapTiles::nameOf(const QUrl &url)
{
    // Named by a hash of the address: nothing of the server's answer reaches a path.
    return QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".tile");
}

QString KeptMapTiles::fileOf(const QString &name) const
{
    return _folder.filePath(name);
}

void KeptMapTiles::loadIndex()
{
    QFile file(_indexPath);
    if (!file.exists()) {
        // No index yet: files left without one are unknown and go.
        for (const QString &name : _folder.entryList({ QStringLiteral("*.tile") }, QDir::Files))
            _folder.remove(name);
        return;
    }
    // A file that cannot be opened leaves the error at NoError but the document null, so it is the
    // isObject test below that catches it.
    QJsonParseError error {};
    const QJsonDocument doc = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    const QJsonValue files = doc.isObject() ? doc.object().value(QStringLiteral("files")) : QJsonValue();
    if (error.error != QJsonParseError::NoError || !files.isObject()) {
        // A torn or foreign index: start afresh rather than trust files nobody can date.
        _indexSound = false;
        for (const QString &name : _folder.entryList({ QStringLiteral("*.tile") }, QDir::Files))
            _folder.remove(name);
        // flush writes nothing unless _dirty is set. Writing at once replaces the bad index, so
        // the next start finds a readable, empty one.
        _dirty = true;
        flush();
        return;
    }
    const QJsonObject entries = files.toObject();
    _index.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString &name = it.key();
        // Only names this store makes: a hash and ".tile", nothing that walks out of the folder.
        if (name.size() != 45 || !name.endsWith(QLatin1String(".tile")) || !it.value().isDouble())
            continue;
        _index.insert(name, qint64(it.value().toDouble()));
    }
}

void KeptMapTiles::flush()
{
    // Cleared even if the write below fails, or later changes would never start another timer.
    _flushPending = false;
    if (!_dirty)
        return;
    QJsonObject entries;
    for (auto it = _index.cbegin(); it != _index.cend(); ++it)
        entries.insert(it.key(), double(it.value()));
    QDir().mkpath(QFileInfo(_indexPath).absolutePath());
    QSaveFile out(_indexPath);
    const QByteArray bytes = QJsonDocument(QJsonObject { { QStringLiteral("files"), entries } }).toJson(QJsonDocument::Compact);
    // _dirty is cleared only once the commit has succeeded, so after a failure a later flush or
    // the destructor tries again.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        _dirty = false;
}

void KeptMapTiles::scheduleFlush()
{
    _dirty = true;
    if (_flushPending)
        return;
    // Without an application object there is no event loop to fire the timer, so the index is
    // written straight away.
    if (!QCoreApplication::instance()) {
        flush();
        return;
    }
    _flushPending = true;
    QTimer::singleShot(flushDelayMs, _timerContext.get(), [this] { flush(); });
}

std::optional<QImage> KeptMapTiles::fresh(const QUrl &url) const
{
    const QString name = nameOf(url);
    const auto found = _index.constFind(name);
    // A tile exactly _staleSeconds old still counts as fresh; trim draws the line at the same
    // place.
    if (found == _index.constEnd() || _clock() - *found > _staleSeconds)
        return std::nullopt;
    QImage image;
    // The file can vanish from the cache folder while its entry stays. That is a plain miss, and
    // the next keep writes it again.
    if (!image.load(fileOf(name)))
        return std::nullopt;
    return image;
}

std::optional<QImage> KeptMapTiles::keep(const QUrl &url, const QByteArray &bytes)
{
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes))
        return std::nullopt;
    const QString name = nameOf(url);
    QSaveFile out(fileOf(name));
    // A failed save costs only the cached copy: the index keeps what it had and the caller still
    // gets the picture.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) {
        _index.insert(name, _clock());
        if (_index.size() > _maxFiles)
            trim();
        scheduleFlush();
    }
    return image;
}

void KeptMapTiles::trim()
{
    const qint64 now = _clock();
    // A sorted copy, because the loop below removes entries from _index and could not walk it at
    // the same time.
    std::vector<std::pair<qint64, QString>> byAge;
    byAge.reserve(_index.size());
    for (auto it = _index.cbegin(); it != _index.cend(); ++it)
        byAge.emplace_back(it.value(), it.key());
    std::sort(byAge.begin(), byAge.end());
    // Counts how many of the oldest must go. With 3001 entries and a limit of 3000 it starts at 1:
    // the oldest goes, and after that only stale ones do.
    qsizetype over = qsizetype(byAge.size()) - _maxFiles;
    for (const auto &[at, name] : byAge) {
        if (over <= 0 && now - at <= _staleSeconds)
            continue;
        _folder.remove(name);
        _index.remove(name);
        --over;
    }
}

QImage withNightLook(const QImage &tile, NightLook look)
{
    if (look == NightLook::none)
        return tile;
    // ARGB32 stores a pixel as one QRgb with its colours not multiplied by alpha, which the cast
    // below relies on.
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    const auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            if (look == NightLook::map) {
                // The weights add up to about 0.85, so white gives -216.7 and ends as (0, 5, 0),
                // while black ends as (213, 222, 210).
                const double grey = -0.1806 * qRed(p) - 0.6077 * qGreen(p) - 0.0614 * qBlue(p);
                line[x] = qRgba(clamp(grey + 213), clamp(grey + 222), clamp(grey + 210), qAlpha(p));
            } else {
                line[x] = qRgba(clamp(235 - 0.7 * qRed(p)), clamp(235 - 0.7 * qGreen(p)), clamp(235 - 0.7 * qBlue(p)), qAlpha(p));
            }
        }
    }
    return out;
}

} // namespace zelmor::map
