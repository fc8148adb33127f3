#include "application/presentation/screens/chat/widgets/blurred_preview_item.h"

#include "application/presentation/screens/chat/widgets/chat_media_image.h"
#include "core/async/async.h"
#include "core/async/worker.h"
#include "core/chat/picture_layout.h"

#include <QHash>
#include <QPainter>
#include <QPointer>

namespace zelmor {

namespace {
// A blur of 12 on a preview drawn a few hundred pixels wide: the preview is worked at 48 pixels,
// where three box passes of radius 2 come close to that Gaussian once scaled up.
constexpr int workSide = 48;
constexpr int radius = 2;

void boxPass(QImage &image, bool across)
{
    // The averages must read untouched pixels, so they come from a copy while the image is
    // overwritten. Clamping repeats the edge pixel, so n is 5 everywhere.
    const int w = image.width(), h = image.height();
    QImage source = image.copy();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 0, n = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int sx = across ? std::clamp(x + d, 0, w - 1) : x;
                const int sy = across ? y : std::clamp(y + d, 0, h - 1);
                const QRgb p = source.pixel(sx, sy);
                r += qRed(p), g += qGreen(p), b += qBlue(p), a += qAlpha(p), ++n;
            }
            image.setPixel(x, y, qRgba(r / n, g / n, b / n, a / n));
        }
    }
}

QHash<QString, QImage> &remembered()
{
    static QHash<QString, QImage> images;
    return images;
}
} // namespace

QImage BlurredPreviewItem::blurred(const QByteArray &bytes)
{
    QImage tiny = QImage::fromData(bytes);
    if (tiny.isNull())
        return {};
    // The height follows the picture's own ratio: 40 by 30 becomes 48 by 36.
    QImage work
        = tiny.convertToFormat(QImage::Format_ARGB32_Premultiplied)
              .scaled(workSide, workSide * tiny.height() / std::max(1, tiny.width()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(work, true);
        boxPass(work, false);
    }
    // The edges fade to transparent, as a blur with nothing beyond the picture does.
    QPainter fade(&work);
    fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const int w = work.width(), h = work.height();
    for (int i = 0; i < 3; ++i) {
        // The rings keep 63, 127 and 191 of 255 from the outside in, about a quarter, a half and
        // three quarters. The rectangle is one pixel smaller than the ring because the pen's
        // outline adds it back; the inside is not touched.
        const QColor keep(0, 0, 0, 255 * (i + 1) / 4);
        fade.setPen(keep);
        fade.drawRect(i, i, w - 1 - 2 * i, h - 1 - 2 * i);
    }
    return work;
}

BlurredPreviewItem::BlurredPreviewItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{ }

void BlurredPreviewItem::setPreview(const QString &preview)
{
    if (_preview == preview)
        return;
    _preview = preview;
    const auto bytes = BlurredPreview::bytesOf(preview);
    _worth = bytes.has_value();
    // Cleared first, so the old preview is not shown while the new one is being worked.
    _image = {};
    if (bytes) {
        const QString key = preview.trimmed();
        if (const auto hit = remembered().constFind(key); hit != remembered().constEnd())
            _image = *hit;
        else
            startDetached(decode(key, *bytes), QStringLiteral("picture preview"));
    }
    emit previewChanged();
    update();
}

void BlurredPreviewItem::setCover(bool cover)
{
    if (_cover == cover)
        return;
    _cover = cover;
    emit previewChanged();
    update();
}

QCoro::Task<> BlurredPreviewItem::decode(QString preview, QByteArray bytes)
{
    QPointer<BlurredPreviewItem> self(this);
    auto work = [bytes] { return blurred(bytes); };
    auto blurring = onWorker(std::move(work));
    const QImage image = co_await std::move(blurring);
    if (image.isNull())
        co_return;
    // The cache is emptied whole once it has passed the limit. Items keep their pictures, since a
    // QImage shares its data by reference count.
    if (remembered().size() > BlurredPreview::mostRemembered)
        remembered().clear();
    remembered().insert(preview, image);
    // The item may be gone or have another preview by now. The result was stored before this test,
    // so the work still serves the next item with the same text.
    if (!self || self->_preview.trimmed() != preview)
        co_return;
    _image = image;
    update();
}

void BlurredPreviewItem::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    // Bilinear: the low filter quality of a picture that is blurred anyway.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    // Whatever part of the fitted picture lies outside the item is cut off.
    painter->setClipRect(box);
    painter->drawImage(fittedRect(_image.size(), box, _cover), _image);
}

} // namespace zelmor
