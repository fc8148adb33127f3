#pragma once

// The square crop of a picture for a new avatar: moved, zoomed and turned in quarter turns under
// a circular frame, and cut out as a 512 x 512 PNG.
#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace zelmor {

struct PictureCrop
{
    QPointF offset; // of the picture's centre from the frame's centre, in the editor's pixels
    qreal zoom = 1; // 1: the picture just covers the frame
    int quarterTurns = 0; // clockwise, 0..3

    [[nodiscard]] PictureCrop copyWith(
        std::optional<QPointF> offset, std::optional<qreal> zoom = std::nullopt, std::optional<int> quarterTurns = std::nullopt) const;
    bool operator==(const PictureCrop &) const = default;
};

QSizeF sizeAfterTurns(const QSizeF &size, int quarterTurns);
// The scale at which the turned picture just covers a square of `side`; 1 for an empty picture.
qreal coverScale(const QSizeF &size, int quarterTurns, qreal side);
// The nearest crop under which the picture still covers the whole frame (zoom 1..5).
PictureCrop clampCrop(const PictureCrop &crop, const QSizeF &pictureSize, qreal side);
// Draws the cropped, turned picture into a square of `outSide` for a crop made on a frame of `side`.
void paintFramedPicture(QPainter &painter, const PictureCrop &crop, const QImage &picture, qreal outSide, qreal side);
// The first frame, decoded off the UI thread; none for empty bytes or bytes that do not decode.
QCoro::Task<std::optional<QImage>> decodePicture(QByteArray bytes);
// The 512 x 512 PNG of the crop; what the picture does not cover stays transparent. None for an
// empty picture or frame, or when the encoding gives nothing.
QCoro::Task<std::optional<QByteArray>> cutOutSquare(PictureCrop crop, QImage picture, qreal side);
// The same, at once (the task above runs it on a worker).
std::optional<QByteArray> cutOutSquareNow(const PictureCrop &crop, const QImage &picture, qreal side);

// The framed picture as the crop sheet shows it: the picture on a backdrop, shaded outside the
// circle, with a ring.
class FramedPicturePainter
{
public:
    QImage picture;
    PictureCrop crop;
    qreal side = 0;
    QColor shade;
    QColor ring;
    QColor backdrop;

    void paint(QPainter &painter, const QSizeF &size) const;
    // Colours alone do not repaint.
    [[nodiscard]] bool shouldRepaint(const FramedPicturePainter &previous) const;
};

} // namespace zelmor
