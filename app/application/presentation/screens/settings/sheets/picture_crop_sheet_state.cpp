/*
 * Keeps the framing of one picture and cuts it out on request, while a painted item draws the same
 * framing. Gestures, zoom, turns and a new frame side all pass through _apply(), which clamps the
 * crop and emits framingChanged(); FramedPictureItem repaints on that signal. Saving or cancelling
 * sets _closed, drops the picture and answers once.
 */
#include "application/presentation/screens/settings/sheets/picture_crop_sheet_state.h"

#include "core/async/async.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {
const QString origin = QStringLiteral("PictureCropSheet");
} // namespace

PictureCrop stepZoom(const PictureCrop &crop)
{
    // Before any clamping, repeated double taps go 1.0, 1.8, 2.6 and back to 1.0.
    const qreal zoom = crop.zoom >= 2.4 ? 1.0 : crop.zoom + 0.8;
    return { zoom == 1.0 ? QPointF() : crop.offset, zoom, crop.quarterTurns };
}

PictureCropSheetState::PictureCropSheetState(QByteArray bytes, QString actionLabel, QObject *parent)
    : QObject(parent)
    , _actionLabel(std::move(actionLabel))
{
    startDetached(load(std::move(bytes)), origin);
}

QCoro::Task<> PictureCropSheetState::load(QByteArray bytes)
{
    QPointer<PictureCropSheetState> self(this);
    std::optional<QImage> picture = co_await decodePicture(std::move(bytes));
    if (!self || _closed)
        co_return;
    if (picture)
        _picture = std::move(*picture);
    else
        _unreadable = true;
    Q_EMIT changed();
    // FramedPictureItem listens to this signal and not to changed(), so the decoded picture
    // appears only through it.
    Q_EMIT framingChanged();
}

qreal PictureCropSheetState::sideFor(qreal width)
{
    // Zero, negative, infinite and NaN widths give 260, the default of _side; otherwise 100
    // becomes 180 and 400 becomes 300.
    if (!std::isfinite(width) || width <= 0)
        return 260;
    return std::clamp<qreal>(width, 180, 300);
}

void PictureCropSheetState::setFrameSide(qreal side)
{
    if (side <= 0 || qFuzzyCompare(side, _side))
        return;
    _side = side;
    // The framing that fitted the old side may reach past the new one.
    _apply(_crop);
}

void PictureCropSheetState::_apply(const PictureCrop &crop)
{
    // The frame side can be set before decoding ends, so a null picture passes an empty size.
    const QSizeF size = _picture.isNull() ? QSizeF() : QSizeF(_picture.size());
    _crop = clampCrop(crop, size, _side);
    Q_EMIT framingChanged();
}

void PictureCropSheetState::gestureStarted(QPointF focal)
{
    _gestureStart = focal;
    _atGestureStart = _crop;
}

void PictureCropSheetState::gestureMoved(QPointF focal, qreal scale)
{
    if (!decoded())
        return;
    // Offset and scale count from the gesture's start, not the last update: starting at zoom 1.5,
    // scales 1.2 and then 1.4 give 1.8 and 2.1 before clamping. The turns come from the current
    // crop, so a turn made meanwhile stays.
    _apply({ _atGestureStart.offset + (focal - _gestureStart), _atGestureStart.zoom * scale, _crop.quarterTurns });
}

void PictureCropSheetState::scrolled(qreal dy)
{
    if (!decoded())
        return;
    // A dy of -250 adds 0.5 to the zoom.
    _apply(_crop.copyWith(std::nullopt, _crop.zoom - dy / 500));
}

void PictureCropSheetState::doubleTapped()
{
    if (decoded())
        _apply(stepZoom(_crop));
}

void PictureCropSheetState::turnLeft()
{
    // Adding 3 is one turn back without going negative: 0 becomes 3, whereas (0 - 1) % 4 is -1 in
    // C++.
    if (decoded())
        _apply(_crop.copyWith(std::nullopt, std::nullopt, (_crop.quarterTurns + 3) % 4));
}

void PictureCropSheetState::turnRight()
{
    if (decoded())
        _apply(_crop.copyWith(std::nullopt, std::nullopt, (_crop.quarterTurns + 1) % 4));
}

void PictureCropSheetState::setZoom(qreal zoom)
{
    if (decoded())
        _apply(_crop.copyWith(std::nullopt, zoom));
}

void PictureCropSheetState::save()
{
    if (!decoded() || _saving || _closed)
        return;
    startDetached(saveAsync(), origin);
}

QCoro::Task<> PictureCropSheetState::saveAsync()
{
    QPointer<PictureCropSheetState> self(this);
    _saving = true;
    Q_EMIT changed();
    const std::optional<QByteArray> png = co_await cutOutSquare(_crop, _picture, _side);
    // A cancel during the cut-out has already answered, so this stops a second answer.
    if (!self || _closed)
        co_return;
    _saving = false;
    _closed = true;
    // A null picture makes decoded() false, which also turns off the gesture and zoom methods.
    _picture = QImage();
    Q_EMIT changed();
    Q_EMIT answered(png.value_or(QByteArray()));
}

void PictureCropSheetState::cancel()
{
    if (_closed)
        return;
    _closed = true;
    _picture = QImage();
    Q_EMIT answered(QByteArray());
}

FramedPictureItem::FramedPictureItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &FramedPictureItem::coloursChanged, this, [this] { update(); });
}

void FramedPictureItem::setSheet(PictureCropSheetState *sheet)
{
    if (_sheet == sheet)
        return;
    // Without this, a replaced sheet that still lives would go on triggering repaints.
    QObject::disconnect(_watch);
    _sheet = sheet;
    if (sheet)
        _watch = connect(sheet, &PictureCropSheetState::framingChanged, this, [this] { update(); });
    update();
    Q_EMIT sheetChanged();
}

void FramedPictureItem::paint(QPainter *painter)
{
    FramedPicturePainter framed;
    if (_sheet) {
        framed.picture = _sheet->picture();
        framed.crop = _sheet->crop();
        framed.side = _sheet->frameSide();
    }
    framed.shade = _shade;
    framed.ring = _ring;
    framed.backdrop = _backdrop;
    framed.paint(*painter, size());
    ++_paints;
    Q_EMIT painted();
}

} // namespace zelmor
