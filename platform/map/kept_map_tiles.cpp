#include "map/kept_map_tiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace zelmor::map {

const QByteArray KeptMapTiles::userAgent = QByteArrayLiteral("ZelmorTileMap/1 (com.dravo.zelmor)");

KeptMapTiles::KeptMapTiles(QString folder, int maxFiles, qint64 staleSeconds)
    : _folder(std::move(folder))
    , _maxFiles(maxFiles)
    , _staleSeconds(staleSeconds)
{
    _folder.mkpath(QStringLiteral("."));
}

KeptMapTiles &KeptMapTiles::store()
{
    static KeptMapTiles kept(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/zelmor_map_tiles"));
    return kept;
}

QString KeptMapTiles::fileOf(const QUrl &url) const
{
    // Named by a hash of the address: nothing of the server's answer reaches a path.
    const QByteArray name = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex();
    return _folder.filePath(QString::fromLatin1(name) + QStringLiteral(".tile"));
}

std::optional<QImage> KeptMapTiles::fresh(const QUrl &url) const
{
    const QFileInfo file(fileOf(url));
    if (!file.exists() || file.lastModified().secsTo(QDateTime::currentDateTimeUtc()) > _staleSeconds)
        return std::nullopt;
    QImage image;
    if (!image.load(file.filePath()))
        return std::nullopt;
    return image;
}

std::optional<QImage> KeptMapTiles::keep(const QUrl &url, const QByteArray &bytes)
{
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes))
        return std::nullopt;
    QSaveFile out(fileOf(url));
    const bool existed = QFileInfo::exists(out.fileName());
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) {
        if (!existed && _known >= 0)
            ++_known;
        if (_known < 0 || _known > _maxFiles)
            trim();
    }
    return image;
}

int KeptMapTiles::count() const
{
    return int(_folder.entryList({ QStringLiteral("*.tile") }, QDir::Files).size());
}

void KeptMapTiles::trim()
{
    QFileInfoList files = _folder.entryInfoList({ QStringLiteral("*.tile") }, QDir::Files, QDir::Time | QDir::Reversed);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype over = files.size() - _maxFiles;
    for (const QFileInfo &file : files) {
        const bool stale = file.lastModified().secsTo(now) > _staleSeconds;
        if (over <= 0 && !stale)
            continue;
        if (QFile::remove(file.filePath()))
            --over;
    }
    _known = count();
}

QImage withNightLook(const QImage &tile, NightLook look)
{
    if (look == NightLook::none)
        return tile;
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    const auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            if (look == NightLook::map) {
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
