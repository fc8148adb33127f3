/*
 * Paints the message bubble's skin, a plain shape with four radii, and a tile for a picture being
 * sent. The first two draw straight from their properties and repaint when one changes. The tile
 * works in steps: the port, the index and the width each call load(), which starts decode() once
 * all three are usable, and decode() takes its result only while _bytes is still the data it was
 * started with.
 */
#include "application/presentation/screens/chat/widgets/chat_bubble_items.h"

#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/widgets/chat_media_image.h"
#include "core/async/async.h"
#include "core/async/worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace zelmor {

namespace {
// An opacity of 0 gives the base and 1 the other colour; the alpha stays the base's. A channel of
// 100 blended with white at 0.2 gives 80 + 51 = 131.
QColor blended(const QColor &base, const QColor &over, qreal opacity)
{
    const auto mix = [opacity](int a, int b) { return int(std::lround(a * (1 - opacity) + b * opacity)); };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()), mix(base.blue(), over.blue()), base.alpha());
}
} // namespace

BubbleSkin::BubbleSkin(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BubbleSkin::paint(QPainter *painter)
{
    const QRectF rect = QRectF(0, 0, width(), height()).adjusted(skinMargin, skinMargin, -skinMargin, -skinMargin);
    // An item no larger than the two margins together, 16 each way, has no room for a bubble.
    if (rect.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const BubbleOutline outline(bubbleCorners(_mine, _first, _last), _mine, _tail, { _sideColour, _sideWidth, !(_sideWidth > 0) });
    const QPainterPath path = outline.outerPath(rect);
    const QColor ground = bubbleGround(_primary, _surface, _mine);
    if (_mine) {
        // One soft shadow 2 below, blur 6: a few widening strokes of falling strength.
        const qreal strength = _dark ? 0.26 : 0.08;
        painter->save();
        painter->translate(0, 2);
        // The pens are 6, 4 and 2 wide and centred on the edge, so they reach 3, 2 and 1 beyond it
        // and add up close to the bubble. In the light theme each has an alpha of 6 (255 * 0.08 /
        // 3, cut to a whole number).
        for (int i = 3; i >= 1; --i) {
            painter->setPen(QPen(QColor(0, 0, 0, int(255 * strength / 3)), i * 2.0));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
        }
        painter->fillPath(path, QColor(0, 0, 0, int(255 * strength)));
        painter->restore();
        QLinearGradient light(rect.topRight(), rect.bottomLeft());
        light.setColorAt(0, blended(ground, Qt::white, 0.2));
        light.setColorAt(0.55, ground);
        light.setColorAt(1, blended(ground, Qt::black, 0.12));
        painter->fillPath(path, light);
    } else {
        painter->fillPath(path, ground);
    }
    // The outline comes last, or the ground would cover its inner half.
    outline.paint(*painter, rect);
}

CornerShape::CornerShape(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // These properties are written straight to their fields, without a setter that could ask for a
    // repaint, so the signal does it.
    connect(this, &CornerShape::changed, this, [this] { update(); });
}

void CornerShape::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(roundedRectPath(QRectF(0, 0, width(), height()), { _topLeft, _topRight, _bottomLeft, _bottomRight }), _color);
}

SendingPictureTile::SendingPictureTile(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{ }

void SendingPictureTile::setPort(ChatThreadPort *port)
{
    if (_port == port)
        return;
    // Without this the former port's changes would go on calling load().
    if (_port)
        disconnect(_port, nullptr, this, nullptr);
    _port = port;
    if (_port)
        connect(_port, &ChatThreadPort::sendingChanged, this, &SendingPictureTile::load);
    emit inputsChanged();
    load();
}

void SendingPictureTile::setIndex(int index)
{
    if (_index == index)
        return;
    _index = index;
    emit inputsChanged();
    load();
}

void SendingPictureTile::setDecodeWidth(qreal width)
{
    if (qFuzzyCompare(_decodeWidth, width))
        return;
    _decodeWidth = width;
    emit inputsChanged();
    load();
}

void SendingPictureTile::load()
{
    // The inputs may be set in any order: load() returns quietly until the last one is there. An
    // index out of range leaves the present picture alone.
    if (!_port || _index < 0 || _index >= _port->sendOnItsWay().pictures.size() || _decodeWidth <= 0)
        return;
    const QByteArray bytes = _port->sendOnItsWay().pictures[_index].bytes;
    // A progress change rebuilds the card with the same bytes: nothing to decode again.
    if (bytes == _bytes)
        return;
    _bytes = bytes;
    startDetached(decode(bytes, int(std::lround(_decodeWidth * 2))), QStringLiteral("picture on its way"));
}

QCoro::Task<> SendingPictureTile::decode(QByteArray bytes, int width)
{
    QPointer<SendingPictureTile> self(this);
    auto work = [bytes, width] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // Pictures are only made smaller, and the reader scales while it reads: for a width of
        // 600, 4000 by 3000 is read as 600 by 450. The height is at least 1, so a very flat
        // picture does not vanish.
        if (size.isValid() && size.width() > width)
            reader.setScaledSize(QSize(width, std::max(1, size.height() * width / size.width())));
        return reader.read();
    };
    auto decoding = onWorker(std::move(work));
    const QImage image = co_await std::move(decoding);
    // With two decodes running, the older may end last; comparing the bytes drops its result.
    if (!self || bytes != _bytes)
        co_return;
    // The previous picture stays until this one is ready; an unreadable one clears it.
    _image = image;
    emit showingChanged();
    update();
}

void SendingPictureTile::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    clipToCorners(*painter, box, _corners);
    painter->drawImage(fittedRect(_image.size(), box, true), _image);
}

} // namespace zelmor
