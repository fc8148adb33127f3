#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor::map {

// The one disk cache of map tiles every map view shares: "zelmor_map_tiles" in the user's cache
// folder, a tile older than 30 days fetched again, at most 3000 files (the oldest go first).
class KeptMapTiles
{
public:
    static constexpr qint64 staleSeconds = 30LL * 24 * 3600;
    static constexpr int maxFiles = 3000;
    // Sent with every tile request: tile servers ask that clients name themselves.
    static const QByteArray userAgent;

    KeptMapTiles(QString folder, int maxFiles = KeptMapTiles::maxFiles, qint64 staleSeconds = KeptMapTiles::staleSeconds);

    // The process-wide store, made on first use.
    static KeptMapTiles &store();

    // The tile kept for the URL when it is younger than the stale period.
    [[nodiscard]] std::optional<QImage> fresh(const QUrl &url) const;
    // Keeps a tile's bytes when they are a picture; anything else (an error page, nothing) is
    // never kept. Answers the picture.
    std::optional<QImage> keep(const QUrl &url, const QByteArray &bytes);
    [[nodiscard]] int count() const;
    [[nodiscard]] QString folder() const { return _folder.path(); }

private:
    [[nodiscard]] QString fileOf(const QUrl &url) const;
    void trim();

    QDir _folder;
    int _maxFiles;
    qint64 _staleSeconds;
    int _known = -1;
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
