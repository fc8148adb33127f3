#include "core/media/person_picture_item.h"

#include "core/async/async.h"
#include "core/media/person_picture_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcPictureView, "zelmor.pictures")

// Awaits the store's answer for one request of one view; a view gone or moved on drops it.
QCoro::Task<> loadInto(QPointer<PersonPictureItem> view, std::reference_wrapper<PersonPictureStore> store, QString address,
    std::function<void(const QString &, const std::optional<QByteArray> &)> apply)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await store.get().read(address);
    } catch (const std::exception &error) {
        qCCritical(lcPictureView) << "a picture could not be read:" << error.what();
    }
    if (view)
        apply(address, bytes);
}
} // namespace

PersonPictureItem::PersonPictureItem(QQuickItem *parent)
    : PersonPictureItem(PersonPictureStore::instance(), parent)
{ }

PersonPictureItem::PersonPictureItem(PersonPictureStore &store, QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , _store(store)
{
    setAntialiasing(true);
    connect(&_store, &PersonPictureStore::changesChanged, this, &PersonPictureItem::versionsMoved);
}

void PersonPictureItem::setAddress(const QString &address)
{
    if (address == _address)
        return;
    _address = address;
    _bytes.clear();
    _image = QImage();
    _answered = false;
    emit addressChanged();
    emit pictureChanged();
    update();
    if (_complete)
        load();
}

void PersonPictureItem::setFit(Fit fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    emit fitChanged();
    decode();
}

void PersonPictureItem::setRound(bool round)
{
    if (round == _round)
        return;
    _round = round;
    emit roundChanged();
    update();
}

void PersonPictureItem::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    _complete = true;
    load();
}

void PersonPictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size() && !_bytes.isEmpty())
        decode();
}

void PersonPictureItem::load()
{
    if (_address.isEmpty()) {
        _answered = true;
        emit pictureChanged();
        return;
    }
    const quint64 request = ++_request;
    const QString fresh = _store.freshestAddress(_address);
    // Only the newest request of this view is applied: a late answer for an address the view no
    // longer shows must not replace the newer picture.
    std::function<void(const QString &, const std::optional<QByteArray> &)> apply
        = [this, request](const QString &address, const std::optional<QByteArray> &bytes) {
              if (request == _request)
                  this->apply(address, bytes);
          };
    startDetached(loadInto(QPointer<PersonPictureItem>(this), _store, fresh, std::move(apply)), QStringLiteral("person picture"));
}

void PersonPictureItem::versionsMoved()
{
    if (_complete && !_address.isEmpty() && _store.freshestAddress(_address) != _loadedAddress)
        load();
}

void PersonPictureItem::apply(const QString &address, const std::optional<QByteArray> &bytes)
{
    _loadedAddress = address;
    _answered = true;
    _bytes = bytes.value_or(QByteArray());
    decode();
}

void PersonPictureItem::decode()
{
    QImage image;
    const QSize side = (size().isEmpty() ? QSizeF(64, 64) : size()).toSize() * 2;
    if (!_bytes.isEmpty() && looksLikeADrawing(_bytes)) {
        QSvgRenderer drawing(_bytes);
        if (drawing.isValid()) {
            image = QImage(side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QSizeF drawn = drawing.defaultSize().isEmpty() ? QSizeF(side) : QSizeF(drawing.defaultSize());
            drawn.scale(QSizeF(side), _fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
            drawing.render(&painter, QRectF(QPointF((side.width() - drawn.width()) / 2, (side.height() - drawn.height()) / 2), drawn));
        }
    } else if (!_bytes.isEmpty()) {
        QBuffer buffer(&_bytes);
        QImageReader reader(&buffer);
        const QSize natural = reader.size();
        if (natural.isValid()) {
            // Decoded at the drawn size, not the picture's own: an avatar may be a photo.
            QSize scaled = natural;
            scaled.scale(side, _fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
            if (scaled.width() < natural.width())
                reader.setScaledSize(scaled);
        }
        image = reader.read();
    }
    _image = image;
    emit pictureChanged();
    update();
}

void PersonPictureItem::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    const QRectF box(QPointF(0, 0), size());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (_round) {
        QPainterPath circle;
        circle.addEllipse(box);
        painter->setClipPath(circle);
    }
    QSizeF drawn = _image.size();
    drawn.scale(box.size(), _fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    painter->drawImage(QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn), _image);
}

} // namespace zelmor
