#include "core/media/picture_facts.h"

#include "core/async/worker.h"
#include "core/time/clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zelmor {

namespace {

quint8 at(const QByteArray &b, qsizetype i)
{
    return quint8(b.at(i));
}

bool textAt(const QByteArray &b, qsizetype offset, const char *text)
{
    const qsizetype n = qsizetype(std::strlen(text));
    return b.size() >= offset + n && b.mid(offset, n) == QByteArray(text, n);
}

quint32 be32(const QByteArray &b, qsizetype i)
{
    return (quint32(at(b, i)) << 24) | (quint32(at(b, i + 1)) << 16) | (quint32(at(b, i + 2)) << 8) | quint32(at(b, i + 3));
}
quint16 be16(const QByteArray &b, qsizetype i)
{
    return quint16((at(b, i) << 8) | at(b, i + 1));
}
quint16 le16(const QByteArray &b, qsizetype i)
{
    return quint16(at(b, i) | (at(b, i + 1) << 8));
}
quint32 le24(const QByteArray &b, qsizetype i)
{
    return quint32(at(b, i)) | (quint32(at(b, i + 1)) << 8) | (quint32(at(b, i + 2)) << 16);
}
quint32 le32(const QByteArray &b, qsizetype i)
{
    return le24(b, i) | (quint32(at(b, i + 3)) << 24);
}

bool isPng(const QByteArray &b)
{
    return b.size() >= 4 && at(b, 0) == 137 && at(b, 1) == 80 && at(b, 2) == 78 && at(b, 3) == 71;
}

bool isJpeg(const QByteArray &b)
{
    return b.size() >= 2 && at(b, 0) == 255 && at(b, 1) == 216;
}

QImage readScaled(QImageReader &reader, int side)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

ImageFacts ImageFacts::read(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(4096);
    if (isPng(bytes)) {
        const bool alphaType = bytes.size() > 25 && (at(bytes, 25) == 4 || at(bytes, 25) == 6);
        return { ImageFormat::png, head.contains("acTL"), alphaType || head.contains("tRNS") };
    }
    if (textAt(bytes, 0, "GIF")) {
        int separators = 0;
        for (qsizetype i = 13; i < bytes.size() && separators < 2; ++i)
            separators += at(bytes, i) == 44 ? 1 : 0;
        bool transparent = false;
        for (qsizetype i = bytes.indexOf(QByteArray("\x21\xF9\x04", 3)); i >= 0 && !transparent;
             i = bytes.indexOf(QByteArray("\x21\xF9\x04", 3), i + 1))
            transparent = i + 3 < bytes.size() && (at(bytes, i + 3) & 1);
        return { ImageFormat::gif, separators >= 2, transparent };
    }
    if (bytes.size() >= 16 && textAt(bytes, 0, "RIFF") && textAt(bytes, 8, "WEBP")) {
        if (bytes.size() > 20 && textAt(bytes, 12, "VP8X"))
            return { ImageFormat::webp, (at(bytes, 20) & 2) != 0, (at(bytes, 20) & 16) != 0 };
        if (bytes.size() > 25 && textAt(bytes, 12, "VP8L"))
            return { ImageFormat::webp, false, (at(bytes, 24) & 16) != 0 };
        return { ImageFormat::webp, false, false };
    }
    if (isJpeg(bytes))
        return { ImageFormat::jpeg, false, false };
    return {};
}

std::optional<PictureSize> pictureSizeFromBytes(const QByteArray &b)
{
    if (b.size() < 16)
        return std::nullopt;
    if (isPng(b)) {
        if (b.size() < 24)
            return std::nullopt;
        return PictureSize { int(be32(b, 16)), int(be32(b, 20)) };
    }
    if (textAt(b, 0, "GIF"))
        return PictureSize { le16(b, 6), le16(b, 8) };
    if (textAt(b, 0, "BM")) {
        if (b.size() <= 25)
            return std::nullopt;
        return PictureSize { std::abs(qint32(le32(b, 18))), std::abs(qint32(le32(b, 22))) };
    }
    if (textAt(b, 0, "RIFF") && textAt(b, 8, "WEBP")) {
        if (b.size() <= 29)
            return std::nullopt;
        if (textAt(b, 12, "VP8X"))
            return PictureSize { int(le24(b, 24)) + 1, int(le24(b, 27)) + 1 };
        if (textAt(b, 12, "VP8 "))
            return PictureSize { le16(b, 26) & 16383, le16(b, 28) & 16383 };
        if (textAt(b, 12, "VP8L")) {
            const quint32 v = le32(b, 21);
            return PictureSize { int(v & 16383) + 1, int((v >> 14) & 16383) + 1 };
        }
        return std::nullopt;
    }
    if (isJpeg(b)) {
        qsizetype i = 2;
        while (i + 9 < b.size()) {
            if (at(b, i) != 255) {
                ++i;
                continue;
            }
            const quint8 marker = at(b, i + 1);
            if (marker == 1 || (marker >= 208 && marker <= 217) || marker == 255) {
                i += 2;
                continue;
            }
            if (marker >= 192 && marker <= 207 && marker != 196 && marker != 200 && marker != 204)
                return PictureSize { be16(b, i + 7), be16(b, i + 5) };
            const quint16 length = be16(b, i + 2);
            if (length < 2)
                return std::nullopt;
            i += length + 2;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

JpegEncoder::~JpegEncoder() = default;

QByteArray QtJpegEncoder::encode(const QByteArray &picture, int side, int quality)
{
    QBuffer in;
    in.setData(picture);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QImage image = readScaled(reader, side);
    if (image.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(image) ? out : QByteArray();
}

bool QtJpegEncoder::encodeFile(const QString &from, const QString &to, int side, int quality)
{
    QImageReader reader(from);
    const QImage image = readScaled(reader, side);
    if (image.isNull())
        return false;
    QImageWriter writer(to, "jpeg");
    writer.setQuality(quality);
    return writer.write(image);
}

ImageCompressor::ImageCompressor(JpegEncoder &encoder)
    : _encoder(encoder)
{ }

QCoro::Task<QByteArray> ImageCompressor::compressBytes(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return bytes;
    const ImageFacts facts = ImageFacts::read(bytes);
    if (facts.animated || facts.transparent)
        co_return bytes;
    QByteArray best = bytes;
    for (const Step &step : ladder) {
        const QByteArray result = _encoder.encode(bytes, step.side, step.quality);
        if (result.isEmpty())
            continue;
        if (result.size() <= budget)
            co_return result;
        if (result.size() < best.size())
            best = result;
    }
    co_return best;
}

QString ImageCompressor::preparedFolder()
{
    // Under the user's own cache folder, not the shared temporary one.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/prepared-pictures");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QCoro::Task<std::optional<QString>> ImageCompressor::compressAtPath(QString path, QString folder)
{
    const QFileInfo picked(path);
    if (!picked.exists() || !picked.isFile())
        co_return std::nullopt;
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(65536);
    const ImageFacts facts = ImageFacts::read(head);
    if (facts.animated || facts.transparent)
        co_return std::nullopt;
    const qint64 length = picked.size();
    const qint64 stamp = Clock::instance().nowUtc().toMSecsSinceEpoch() * 1000 + Clock::instance().monotonicUs() % 1000;
    // Shrinks started in the same microsecond (a batch starts ten at once) write files of their own.
    static std::atomic<quint64> started { 0 };
    const QString name = QStringLiteral("/chat_%1_%2_").arg(stamp).arg(++started);

    // Every step decodes and encodes the whole picture: on a worker, so that the UI thread (and a
    // batch's card of ten pictures) is not held up while they shrink one after the other.
    JpegEncoder *encoder = &_encoder;
    auto work = [encoder, path, folder, name, length]() -> std::optional<QString> {
        std::optional<QString> chosen;
        qint64 chosenSize = length;
        QStringList written;
        for (const Step &step : ladder) {
            const QString to = folder + name + QString::number(step.side) + QStringLiteral(".jpg");
            if (!encoder->encodeFile(path, to, step.side, step.quality))
                continue;
            written << to;
            const qint64 size = QFileInfo(to).size();
            if (size <= budget) {
                chosen = to;
                break;
            }
            if (size < chosenSize) {
                chosen = to;
                chosenSize = size;
            }
        }
        for (const QString &other : written) {
            if (other != chosen)
                QFile::remove(other);
        }
        return chosen;
    };
    // One at a time: a full-size decode of a camera picture holds tens of MB, and ten side by side
    // took the batch far past its memory goal (161 MB above idle against 53 MB one by one).
    static QThreadPool *const oneByOne = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    auto shrinking = onWorker(std::move(work), oneByOne);
    co_return co_await shrinking;
}

} // namespace zelmor
