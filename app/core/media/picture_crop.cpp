#include "core/media/picture_crop.h"

#include "core/async/worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelmor {

namespace {
constexpr int outSquare = 512;
} // namespace

PictureCrop PictureCrop::copyWith(std::optional<QPointF> newOffset, std::optional<qreal> newZoom, std::optional<int> newTurns) const
{
    return { newOffset.value_or(offset), newZoom.value_or(zoom), newTurns.value_or(quarterTurns) };
}

QSizeF sizeAfterTurns(const QSizeF &size, int quarterTurns)
{
    return quarterTurns % 2 != 0 ? size.transposed() : size;
}

qreal coverScale(const QSizeF &size, int quarterTurns, qreal side)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 1;
    const QSizeF turned = sizeAfterTurns(size, quarterTurns);
    return side / std::min(turned.width(), turned.height());
}

PictureCrop clampCrop(const PictureCrop &crop, const QSizeF &pictureSize, qreal side)
{
    const qreal zoom = std::clamp<qreal>(crop.zoom, 1, 5);
    const QSizeF turned = sizeAfterTurns(pictureSize, crop.quarterTurns);
    const qreal scale = coverScale(pictureSize, crop.quarterTurns, side);
    const qreal maxX = std::max<qreal>(0, (turned.width() * scale * zoom - side) / 2);
    const qreal maxY = std::max<qreal>(0, (turned.height() * scale * zoom - side) / 2);
    return { QPointF(std::clamp(crop.offset.x(), -maxX, maxX), std::clamp(crop.offset.y(), -maxY, maxY)), zoom, crop.quarterTurns };
}

void paintFramedPicture(QPainter &painter, const PictureCrop &crop, const QImage &picture, qreal outSide, qreal side)
{
    const qreal w = picture.width();
    const qreal h = picture.height();
    if (w <= 0 || h <= 0 || side <= 0)
        return;
    const PictureCrop kept = clampCrop(crop, QSizeF(w, h), side);
    const qreal s = coverScale(QSizeF(w, h), kept.quarterTurns, side);
    const qreal k = outSide / side;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(outSide / 2 + k * kept.offset.x(), outSide / 2 + k * kept.offset.y());
    painter.rotate(kept.quarterTurns * 90.0);
    painter.scale(s * kept.zoom * k, s * kept.zoom * k);
    painter.drawImage(QPointF(-w / 2, -h / 2), picture);
    painter.restore();
}

QCoro::Task<std::optional<QImage>> decodePicture(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return std::nullopt;
    // The work and its task are named: GCC 12 destroys a lambda temporary of a co_await twice.
    auto work = [bytes]() -> std::optional<QImage> {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return image;
    };
    auto decoding = onWorker(std::move(work));
    co_return co_await std::move(decoding);
}

std::optional<QByteArray> cutOutSquareNow(const PictureCrop &crop, const QImage &picture, qreal side)
{
    if (picture.width() < 1 || picture.height() < 1 || side <= 0)
        return std::nullopt;
    QImage out(outSquare, outSquare, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        paintFramedPicture(painter, crop, picture, outSquare, side);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

QCoro::Task<std::optional<QByteArray>> cutOutSquare(PictureCrop crop, QImage picture, qreal side)
{
    auto work = [crop, picture, side] { return cutOutSquareNow(crop, picture, side); };
    auto cutting = onWorker(std::move(work));
    co_return co_await std::move(cutting);
}

void FramedPicturePainter::paint(QPainter &painter, const QSizeF &size) const
{
    const qreal s = std::min(size.width(), size.height());
    painter.fillRect(QRectF(QPointF(0, 0), size), backdrop);
    paintFramedPicture(painter, crop, picture, s, side);
    QPainterPath outside;
    outside.addRect(0, 0, s, s);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, s, s));
    painter.fillPath(outside.subtracted(circle), shade);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, 2));
    painter.drawEllipse(QPointF(s / 2, s / 2), s / 2 - 1, s / 2 - 1);
    painter.restore();
}

bool FramedPicturePainter::shouldRepaint(const FramedPicturePainter &previous) const
{
    return picture.cacheKey() != previous.picture.cacheKey() || !(crop == previous.crop) || side != previous.side;
}

} // namespace zelmor
