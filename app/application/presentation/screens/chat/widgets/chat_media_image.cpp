/*
 * Loads one message's picture and paints it clipped to its corners. A changed port, facts object,
 * message or size goes through load(), which settles the media key and then starts loadAsync():
 * the store delivers bytes, a worker decodes them, and the result lands in _image for paint().
 * Changes of fit or corners only repaint. The number in _request ties each answer to the load that
 * asked for it, so an answer overtaken by a newer load is dropped.
 */
#include "application/presentation/screens/chat/widgets/chat_media_image.h"

#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/async/async.h"
#include "core/async/worker.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/thread_drawing.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

namespace zelmor {

namespace {
struct Decoded
{
    QImage image;
    QSize original;
};

// Decodes at most at twice the longer side of the box: a 4000-pixel photo in a 280-pixel bubble
// is never held at full size.
Decoded decodeFor(const QByteArray &bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded out;
    out.original = reader.size();
    // The box is in device pixels. A 560 by 400 box gives a limit of 1120, so a 4000 by 3000 photo
    // decodes to 1120 by 840; the floor of 320 keeps an item that has no size yet from asking for
    // a picture of nothing.
    const int longest = std::max(320, 2 * std::max(box.width(), box.height()));
    if (out.original.isValid() && std::max(out.original.width(), out.original.height()) > longest)
        reader.setScaledSize(out.original.scaled(longest, longest, Qt::KeepAspectRatio));
    out.image = reader.read();
    // Some pictures do not tell their size before decoding; such a picture is read unscaled and
    // its size is taken from the result.
    if (!out.image.isNull() && !out.original.isValid())
        out.original = out.image.size();
    return out;
}
} // namespace

QRectF fittedRect(const QSizeF &picture, const QRectF &box, bool cover)
{
    if (picture.isEmpty() || box.isEmpty())
        return box;
    const QSizeF scaled = picture.scaled(box.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Centred on the box: a 400 by 200 picture in a 100 by 100 box at the origin becomes 200 by
    // 100 at x -50 with cover, and 100 by 50 at y 25 without.
    return { box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(), scaled.height() };
}

void clipToCorners(QPainter &painter, const QRectF &box, const QVariantMap &corners)
{
    if (corners.isEmpty()) {
        painter.setClipRect(box);
        return;
    }
    // A corner missing from the map reads as 0, which makes it square.
    const auto r = [&corners](const char *name) { return corners.value(QString::fromLatin1(name)).toReal(); };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(roundedRectPath(box, { r("topLeft"), r("topRight"), r("bottomLeft"), r("bottomRight") }));
}

ChatMediaPicture::ChatMediaPicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , _store(&ChatMediaStore::instance())
{
    setAntialiasing(true);
}

ChatMediaPicture::~ChatMediaPicture() = default;

void ChatMediaPicture::setPort(ChatThreadPort *port)
{
    if (_port == port)
        return;
    _port = port;
    emit inputsChanged();
    load();
}

void ChatMediaPicture::setFacts(QObject *facts)
{
    if (_facts == facts)
        return;
    _facts = facts;
    emit inputsChanged();
    load();
}

std::optional<ChatMedia> ChatMediaPicture::_mediaNow() const
{
    // The cast yields null for an unset or destroyed object and for one that is not a
    // ChatMediaFacts; the port answers then.
    if (const auto *facts = dynamic_cast<const ChatMediaFacts *>(_facts.data()))
        return facts->mediaOf(_messageId);
    return _port ? _port->mediaOf(_messageId) : std::nullopt;
}

void ChatMediaPicture::setMessageId(qint64 id)
{
    if (_messageId == id)
        return;
    _messageId = id;
    emit inputsChanged();
    load();
}

void ChatMediaPicture::setSize(const QString &size)
{
    if (_size == size)
        return;
    _size = size;
    emit inputsChanged();
    load();
}

void ChatMediaPicture::setFit(Fit fit)
{
    if (_fit == fit)
        return;
    _fit = fit;
    emit fitChanged();
    update();
}

void ChatMediaPicture::setCorners(const QVariantMap &corners)
{
    if (_corners == corners)
        return;
    _corners = corners;
    emit fitChanged();
    update();
}

void ChatMediaPicture::setLearnShape(bool learn)
{
    if (_learnShape == learn)
        return;
    _learnShape = learn;
    emit fitChanged();
}

QString ChatMediaPicture::refusalWords() const
{
    return _loading || showing() ? QString() : wordsOfRefusal(_refusal >= 0 ? MediaRefusal(_refusal) : MediaRefusal::couldNotLoad);
}

QString ChatMediaPicture::refusalIcon() const
{
    return _loading || showing() ? QString() : iconOfRefusal(_refusal >= 0 ? MediaRefusal(_refusal) : MediaRefusal::couldNotLoad);
}

void ChatMediaPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Until here load() returns at once, so the properties QML sets while building the item lead
    // to one load rather than one each.
    _complete = true;
    load();
}

void ChatMediaPicture::load()
{
    if (!_complete || (!_port && !_facts))
        return;
    const auto media = _mediaNow();
    const QString key = media ? ChatMediaStore::keyOf(*media, _size) : QString();
    // An unchanged key needs no new request; a message without facts has an empty key and goes on
    // to the refusal below.
    if (media && key == _key)
        return;
    _key = key;
    // A newer request makes any answer still on its way for the previous picture stale.
    const quint64 request = ++_request;
    _refusal = -1;
    _loading = true;
    if (!media) {
        // A message without media facts: the refusal face, never a request.
        _loading = false;
        _refusal = int(MediaRefusal::couldNotLoad);
        emit stateChanged();
        return;
    }
    // The facts already carry a refusal code, so the store is not asked.
    if (media->refused) {
        _loading = false;
        _refusal = int(refusalOfCode(media->refused));
        _image = {};
        _shownKey.clear();
        emit stateChanged();
        update();
        emit refused(_refusal);
        return;
    }
    emit stateChanged();
    startDetached(loadAsync(request, key), QStringLiteral("chat picture"));
}

QCoro::Task<> ChatMediaPicture::loadAsync(quint64 request, QString key)
{
    QPointer<ChatMediaPicture> self(this);
    const auto media = _mediaNow();
    if (!media)
        co_return;
    const MediaAnswer answer = co_await _store->read(*media, _size);
    // The item may be destroyed or given another picture during the wait. self is tested first
    // because reading _request needs a live item.
    if (!self || request != _request)
        co_return;
    if (!answer.bytes) {
        _loading = false;
        _refusal = int(answer.refusal.value_or(MediaRefusal::couldNotLoad));
        _image = {};
        _shownKey.clear();
        emit stateChanged();
        update();
        emit refused(_refusal);
        co_return;
    }
    const QSize box = (QSizeF(width(), height()) * (window() ? window()->effectiveDevicePixelRatio() : 1.0)).toSize();
    const QByteArray bytes = *answer.bytes;
    // The worker gets copies of the bytes and the box, so it touches nothing of the item, which
    // can go away while it decodes.
    auto work = [bytes, box] { return decodeFor(bytes, box); };
    auto decoding = onWorker(std::move(work));
    const Decoded decoded = co_await std::move(decoding);
    if (!self || request != _request)
        co_return;
    _loading = false;
    if (decoded.image.isNull()) {
        // Bytes that are not a picture: the "could not load" face.
        _refusal = int(MediaRefusal::couldNotLoad);
        _image = {};
        _shownKey.clear();
    } else {
        _image = decoded.image;
        _shownKey = key;
    }
    emit stateChanged();
    update();
    // Reports the size before scaling down: 4000 by 3000 even when _image holds 1120 by 840.
    if (_learnShape && !decoded.image.isNull() && decoded.original.width() > 0 && decoded.original.height() > 0)
        emit shapeLearned(decoded.original.width(), decoded.original.height());
}

void ChatMediaPicture::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    painter->save();
    clipToCorners(*painter, box, _corners);
    painter->drawImage(fittedRect(_image.size(), box, _fit == Fit::Cover), _image);
    painter->restore();
}

} // namespace zelmor
