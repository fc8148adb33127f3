#pragma once

// Views that draw bubbles: the skin of a message bubble with its tail, and a tile of a picture
// on its way.
#include "application/presentation/screens/chat/chat_thread_port.h"

#include "core/chat/thread_drawing.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The skin of a bubble (bubbleWithATail): own bubbles a lit gradient of the primary colour with a
// shadow, others' a flat half-clear surface colour; the tail on the last bubble of a run. The
// bubble fills the item less `margin` on every side, where the tail and the shadow are drawn.
class BubbleSkin : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool mine MEMBER _mine WRITE setMine NOTIFY changed)
    Q_PROPERTY(bool firstInRun MEMBER _first WRITE setFirst NOTIFY changed)
    Q_PROPERTY(bool lastInRun MEMBER _last WRITE setLast NOTIFY changed)
    Q_PROPERTY(bool tail MEMBER _tail WRITE setTail NOTIFY changed)
    Q_PROPERTY(QColor primary MEMBER _primary WRITE setPrimary NOTIFY changed)
    Q_PROPERTY(QColor surface MEMBER _surface WRITE setSurface NOTIFY changed)
    Q_PROPERTY(bool dark MEMBER _dark WRITE setDark NOTIFY changed)
    // An outline, as the call-for-help card has; none when its width is 0.
    Q_PROPERTY(QColor sideColour MEMBER _sideColour WRITE setSideColour NOTIFY changed)
    Q_PROPERTY(qreal sideWidth MEMBER _sideWidth WRITE setSideWidth NOTIFY changed)
    // Room around the bubble for the tail and the shadow: place the skin this far outside it.
    Q_PROPERTY(qreal margin READ margin CONSTANT)
public:
    static constexpr qreal skinMargin = 8;
    [[nodiscard]] qreal margin() const { return skinMargin; }
    explicit BubbleSkin(QQuickItem *parent = nullptr);

    void setMine(bool v) { set(_mine, v); }
    void setFirst(bool v) { set(_first, v); }
    void setLast(bool v) { set(_last, v); }
    void setTail(bool v) { set(_tail, v); }
    void setPrimary(const QColor &v) { set(_primary, v); }
    void setSurface(const QColor &v) { set(_surface, v); }
    void setDark(bool v) { set(_dark, v); }
    void setSideColour(const QColor &v) { set(_sideColour, v); }
    void setSideWidth(qreal v) { set(_sideWidth, v); }

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    template <typename T> void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
        update();
    }

    bool _mine = false;
    bool _first = true;
    bool _last = true;
    bool _tail = true;
    QColor _primary;
    QColor _surface;
    bool _dark = false;
    QColor _sideColour;
    qreal _sideWidth = 0;
};

// A shape with four corner radii, filled white: the mask that clips pictures to a bubble.
class CornerShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal topLeft MEMBER _topLeft NOTIFY changed)
    Q_PROPERTY(qreal topRight MEMBER _topRight NOTIFY changed)
    Q_PROPERTY(qreal bottomLeft MEMBER _bottomLeft NOTIFY changed)
    Q_PROPERTY(qreal bottomRight MEMBER _bottomRight NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER _color NOTIFY changed)
public:
    explicit CornerShape(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    qreal _topLeft = 0;
    qreal _topRight = 0;
    qreal _bottomLeft = 0;
    qreal _bottomRight = 0;
    QColor _color = Qt::white;
};

// One picture of the user's send on its way: its preview decoded at twice the tile's width off
// the UI thread, the previous picture kept until the next is ready.
class SendingPictureTile : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatThreadPort *port READ port WRITE setPort NOTIFY inputsChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputsChanged)
    // The width of a picture in a bubble: previews decode at twice it.
    Q_PROPERTY(qreal decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY inputsChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    // Clips the picture: {topLeft, topRight, bottomLeft, bottomRight}; square when empty.
    Q_PROPERTY(QVariantMap corners MEMBER _corners NOTIFY inputsChanged)
public:
    explicit SendingPictureTile(QQuickItem *parent = nullptr);

    [[nodiscard]] ChatThreadPort *port() const { return _port; }
    void setPort(ChatThreadPort *port);
    [[nodiscard]] int index() const { return _index; }
    void setIndex(int index);
    [[nodiscard]] qreal decodeWidth() const { return _decodeWidth; }
    void setDecodeWidth(qreal width);
    [[nodiscard]] bool showing() const { return !_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void inputsChanged();
    void showingChanged();

private:
    void load();
    QCoro::Task<> decode(QByteArray bytes, int width);

    QPointer<ChatThreadPort> _port;
    int _index = -1;
    qreal _decodeWidth = 0;
    QVariantMap _corners;
    QByteArray _bytes;
    QImage _image;
};

} // namespace zelmor
