#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QUrl>

#include <QHash>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor::map {

// The one disk cache of map tiles every map view shares: "zelmor_map_tiles" in the user's cache
// folder, with its index "zelmor_map_tiles.json" in the application's data folder. A tile older
// than 30 days is fetched again; at most 3000 files are kept (the oldest go first).
class KeptMapTiles
{
public:
    static constexpr qint64 staleSeconds = 30LL * 24 * 3600;
    static constexpr int maxFiles = 3000;
    // Sent with every tile request that lacks one: tile servers ask that clients name themselves.
    static const QByteArray userAgent;
    // Seconds since the epoch; tests turn it.
    using Clock = std::function<qint64()>;

    // `index` empty: "<folder>.json" beside the folder.
    KeptMapTiles(QString folder, int maxFiles = KeptMapTiles::maxFiles, qint64 staleSeconds = KeptMapTiles::staleSeconds,
        QString index = {}, Clock clock = {});
    ~KeptMapTiles();
    KeptMapTiles(const KeptMapTiles &) = delete;
    KeptMapTiles &operator=(const KeptMapTiles &) = delete;

    // The process-wide store, made on first use and never replaced.
    static KeptMapTiles &store();

    // The headers of a tile request: the caller's, with the User-Agent added only when absent.
    static QHash<QByteArray, QByteArray> requestHeaders(QHash<QByteArray, QByteArray> headers);

    // The tile kept for the URL when it is younger than the stale period.
    [[nodiscard]] std::optional<QImage> fresh(const QUrl &url) const;
    // Keeps a tile's bytes when they are a picture; anything else (an error page, nothing) is
    // never kept. Answers the picture.
    std::optional<QImage> keep(const QUrl &url, const QByteArray &bytes);
    [[nodiscard]] int count() const { return int(_index.size()); }
    [[nodiscard]] QString folder() const { return _folder.path(); }
    [[nodiscard]] QString indexPath() const { return _indexPath; }
    // Writes the index now (it is otherwise written soon after a change, whole or not at all).
    void flush();
    // False when the index on disk could not be read and was started afresh.
    [[nodiscard]] bool indexWasSound() const { return _indexSound; }

private:
    [[nodiscard]] static QString nameOf(const QUrl &url);
    [[nodiscard]] QString fileOf(const QString &name) const;
    void loadIndex();
    void scheduleFlush();
    void trim();

    QDir _folder;
    int _maxFiles;
    qint64 _staleSeconds;
    QString _indexPath;
    Clock _clock;
    // File name -> when it was fetched (seconds since the epoch).
    QHash<QString, qint64> _index;
    bool _indexSound = true;
    bool _dirty = false;
    bool _flushPending = false;
    // Owns the pending write, so a store that goes first cancels it.
    std::unique_ptr<QObject> _timerContext;
};

// The colour looks of a map at night, as colour matrices over tiles (alpha left alone).
enum class NightLook {
    none,
    // The chat's place card and page: every channel from one inverted grey, slightly warm.
    map,
    // The send-a-place sheet: each channel c becomes 235 - 0.7 c.
    sheet,
};
QImage withNightLook(const QImage &tile, NightLook look);

} // namespace zelmor::map
