#pragma once

#include "core/media/picture_crop.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>

#include <optional>

namespace zelmor {

// Double tap: 2.4 or more goes back to 1, else 0.8 closer; back at 1 the picture is centred.
PictureCrop stepZoom(const PictureCrop &crop);

// The crop sheet's framing of one picture: decoded when made, moved, zoomed and turned by the
// sheet's gestures, and cut out as the 512 x 512 PNG on "Save". PictureCropSheet.qml lays it out.
class PictureCropSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Me tab")
    // The action button's words: "Save" or "Send for checking".
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    Q_PROPERTY(bool decoded READ decoded NOTIFY changed)
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(qreal zoom READ zoom NOTIFY framingChanged)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY framingChanged)
    Q_PROPERTY(QPointF offset READ offset NOTIFY framingChanged)
    // The frame's side in points; the sheet sets it from the room it has (180..300).
    Q_PROPERTY(qreal frameSide READ frameSide WRITE setFrameSide NOTIFY framingChanged)

public:
    PictureCropSheetState(QByteArray bytes, QString actionLabel, QObject *parent = nullptr);

    [[nodiscard]] QString actionLabel() const { return _actionLabel; }
    [[nodiscard]] bool decoded() const { return !_picture.isNull(); }
    [[nodiscard]] bool unreadable() const { return _unreadable; }
    [[nodiscard]] bool saving() const { return _saving; }
    [[nodiscard]] qreal zoom() const { return _crop.zoom; }
    [[nodiscard]] int quarterTurns() const { return _crop.quarterTurns; }
    [[nodiscard]] QPointF offset() const { return _crop.offset; }
    [[nodiscard]] qreal frameSide() const { return _side; }
    void setFrameSide(qreal side);
    [[nodiscard]] const QImage &picture() const { return _picture; }
    [[nodiscard]] PictureCrop crop() const { return _crop; }

    // The width the frame may take: clamped to 180..300.
    static qreal sideFor(qreal width);

    // A drag or pinch: its start, then each update with the focal point and the scale so far.
    Q_INVOKABLE void gestureStarted(QPointF focal);
    Q_INVOKABLE void gestureMoved(QPointF focal, qreal scale);
    // A wheel or touchpad scroll: the vertical distance.
    Q_INVOKABLE void scrolled(qreal dy);
    Q_INVOKABLE void doubleTapped();
    Q_INVOKABLE void turnLeft();
    Q_INVOKABLE void turnRight();
    Q_INVOKABLE void setZoom(qreal zoom);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    QCoro::Task<> load(QByteArray bytes);
    QCoro::Task<> saveAsync();

Q_SIGNALS:
    void changed();
    void framingChanged();
    // The cut-out's bytes, or empty for none (cancelled, dismissed, or no cut-out).
    void answered(const QByteArray &png);

private:
    void _apply(const PictureCrop &crop);

    QString _actionLabel;
    QImage _picture;
    bool _unreadable = false;
    bool _saving = false;
    bool _closed = false;
    PictureCrop _crop;
    QPointF _gestureStart;
    PictureCrop _atGestureStart;
    qreal _side = 260;
};

// The framed picture of a crop sheet, shaded outside its circle.
class FramedPictureItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelmor::PictureCropSheetState *sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(QColor shade MEMBER _shade NOTIFY coloursChanged)
    Q_PROPERTY(QColor ring MEMBER _ring NOTIFY coloursChanged)
    Q_PROPERTY(QColor backdrop MEMBER _backdrop NOTIFY coloursChanged)
    // Frames painted so far (the drag bench reads it).
    Q_PROPERTY(int paints READ paints NOTIFY painted)

public:
    explicit FramedPictureItem(QQuickItem *parent = nullptr);
    [[nodiscard]] PictureCropSheetState *sheet() const { return _sheet; }
    void setSheet(PictureCropSheetState *sheet);
    [[nodiscard]] int paints() const { return _paints; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sheetChanged();
    void coloursChanged();
    void painted();

private:
    QPointer<PictureCropSheetState> _sheet;
    QMetaObject::Connection _watch;
    QColor _shade = QColor(0, 0, 0, 140);
    QColor _ring;
    QColor _backdrop;
    int _paints = 0;
};

} // namespace zelmor
