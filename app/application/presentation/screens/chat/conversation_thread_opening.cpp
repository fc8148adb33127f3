// Opening a message's media: a picture in the protected viewer or the conversation's gallery (or
// refused with a warning), a voice message in the voice player, a video in the in-app player and
// any other file in the desktop's program; and the addresses the bubbles draw from.
#include "application/presentation/screens/chat/conversation_thread.h"

#include "application/presentation/screens/chat/widgets/protected_picture.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/chat/attachment_opener.h"
#include "core/config/app_endpoint_registry.h"
#include "core/notifications/app_notifications.h"
#include "core/security/screen_security.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QUrl>

#include <algorithm>

namespace zelmor {

namespace {

// Turns a press on a message into the right way of showing its media. Each open method looks the
// message up by id, settles whether this program may show it, and only then hands a copy to a
// detached coroutine or passes the id on to the gallery, voice or video code. Picture and poster
// addresses are built from a trusted base and a cached session token, which is read
// asynchronously, so an address can be empty at first and changed() tells the bubbles to ask
// again. Coroutines outlive the call that started them, so they check a QPointer after waiting
// before touching the thread.
const QString notOnWeb = QStringLiteral("customer_chat_media_not_on_web");
const QString inTheAppTitle = QStringLiteral("Open it in the app");
const QString inTheAppKey = QStringLiteral("chat-open-in-app");

// False for a message without a media record. A record marked mobileOnly counts as protected even
// when its protection is normal.
bool protectedMedia(const ChatMessage &m)
{
    return m.media && (m.media->protection != MediaProtection::normal || m.media->mobileOnly);
}

} // namespace

// Both flags must permit capture: with canCapture true and allowCapture false, captureAllowed is
// false. A message without a media record is judged by its own flag alone. The final decision also
// weighs whether the picture is timed and whether it is the reader's own.
bool mayShowPhotoHere(const ChatMessage &m)
{
    // The sender's "no capture" counts on the media record as on the message.
    const bool captureAllowed = m.canCapture && (!m.media || m.media->allowCapture);
    return AppOnlyFeatures::mayShowPicture(captureAllowed, m.isTimed, m.mine);
}

bool ChatThreadPort::mayShowPhoto(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    return m && mayShowPhotoHere(*m);
}

// An unknown, untimed or expired message yields a map holding only timed=false, so callers must
// check that key before reading the others. A timed picture with no expiry yet gives an invalid
// QDateTime for expiresAt.
QVariantMap ChatThreadPort::timedOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    if (!m || !m->isTimed || m->photoExpired)
        return { { QStringLiteral("timed"), false } };
    return {
        { QStringLiteral("timed"), true },
        { QStringLiteral("expiresAt"), m->photoExpiresAt.value_or(QDateTime()) },
        { QStringLiteral("ttlSeconds"), m->photoTtlSeconds },
    };
}

// Answers at once from the cached token while starting a fresh read in the background, so a
// changed session is picked up by later calls. Empty when the base or the token is missing.
std::optional<std::pair<QString, QString>> ConversationThread::baseAndToken() const
{
    // Never logged. A read of the secret store answers from memory once the session was read.
    if (!_readingToken) {
        // Set before the read starts: the coroutine may finish without suspending and clear the
        // flag itself, and setting it afterwards would then block further reads.
        _readingToken = true;
        startDetached(const_cast<ConversationThread *>(this)->readToken(), QStringLiteral("chat thread session for addresses"));
    }
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(*_services.prefs);
    if (!base || base->isEmpty() || !_token || _token->isEmpty())
        return std::nullopt;
    // Encoded because the token goes into a query string: "a+b/c=" becomes "a%2Bb%2Fc%3D", so none
    // of its characters can be taken for query syntax.
    return std::pair { *base, QString::fromLatin1(QUrl::toPercentEncoding(*_token)) };
}

QCoro::Task<> ConversationThread::readToken()
{
    QPointer<ConversationThread> self(this);
    const auto token = co_await _services.prefs->getSecureStringValue(SessionKeys::apiToken);
    if (!self)
        co_return;
    _readingToken = false;
    const std::optional<QString> now = token ? std::optional(token->trimmed()) : std::nullopt;
    // Stops a loop: changed() makes the bubbles ask for addresses, which starts another read. That
    // read finds the same token and ends here without a signal.
    if (now == _token)
        co_return;
    _token = now;
    // The bubbles read their addresses again.
    emit changed();
}

// For message 42 with poster set, the result is the base followed by
// /chat/attachment/42?session_token=, the encoded token and &poster=1.
std::optional<QString> ConversationThread::_msgAttachmentUrl(qint64 messageId, bool poster) const
{
    const auto known = baseAndToken();
    if (!known)
        return std::nullopt;
    return known->first + QStringLiteral("/chat/attachment/") + QString::number(messageId) + QStringLiteral("?session_token=")
        + known->second + (poster ? QStringLiteral("&poster=1") : QString());
}

std::optional<QString> ConversationThread::_msgImageUrl(qint64 messageId) const
{
    const auto known = baseAndToken();
    if (!known)
        return std::nullopt;
    return known->first + QStringLiteral("/chat/image/") + QString::number(messageId) + QStringLiteral("?session_token=") + known->second;
}

// An empty string covers an unknown message, a picture that may not be shown here and a session
// not yet read; the last can resolve itself after changed().
QString ConversationThread::pictureAddress(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    if (!m || !mayShowPhotoHere(*m))
        return {};
    return _msgImageUrl(messageId).value_or(QString());
}

QString ConversationThread::posterAddress(qint64 messageId) const
{
    return _msgAttachmentUrl(messageId, true).value_or(QString());
}

void ConversationThread::openPicture(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    if (!m)
        return;
    const auto address = _msgImageUrl(messageId);
    // A message with a media record goes on without an address, so that a refusal can still be
    // explained or the viewer opened through its port.
    if (!address && !m->media)
        return;
    // Checked before the gallery is considered, so pressing a refused picture gives the warning
    // whatever else the conversation holds.
    if ((m->media && m->media->refused == notOnWeb) || !mayShowPhotoHere(*m)) {
        _services.toasts->warning(QStringLiteral("Open this in the Zelmor app. Pictures that disappear are only shown there, because a "
                                                 "browser cannot stop them being saved or captured."),
            inTheAppKey, QStringLiteral("phone-lock"), inTheAppTitle);
        return;
    }
    const QVariantMap walk = galleryFor(messageId);
    const QVariantList ids = walk.value(QStringLiteral("ids")).toList();
    // The gallery needs at least two pictures to walk through; a lone one goes to the single
    // viewer below.
    if (ids.size() >= 2) {
        emit galleryWanted(ids, walk.value(QStringLiteral("startAt")).toInt());
        return;
    }
    startDetached(viewPicture(*m, address.value_or(QString())), QStringLiteral("chat picture viewer"));
}

// Takes the message by value because the coroutine suspends while the viewer is open, and a
// refresh in that time may replace the stored messages.
QCoro::Task<> ConversationThread::viewPicture(ChatMessage message, QString address)
{
    QPointer<ConversationThread> self(this);
    ProtectedPictureInputs in;
    in.port = this;
    in.messageId = message.id;
    in.hasMedia = message.media.has_value();
    in.url = address;
    in.mayKeep = message.canSave && (!message.media || message.media->allowSave);
    in.allowCapture = message.canCapture && (!message.media || message.media->allowCapture);
    in.timed = message.isTimed || (message.media && message.media->protection != MediaProtection::normal);
    // The minimum is taken in 64 bits and narrowed to int afterwards, so a very long lifetime is
    // capped before the conversion.
    in.ttlSeconds = int(std::min<qint64>(message.photoTtlSeconds, mostSecondsLeft));
    in.expiresAt = message.photoExpiresAt;
    in.onRefresh = [self] {
        if (self)
            startDetached(self->refresh(), QStringLiteral("chat thread refresh after a timed picture"));
    };
    if (message.canSave) {
        const qint64 id = message.id;
        in.onSave = [self, id] {
            if (self)
                self->savePicture(id);
        };
    }
    co_await ProtectedPictureViewer::open(std::move(in));
    // The thread may have gone while the viewer was open. After a timed picture the conversation
    // is read again to pick up its new state.
    if (self && message.isTimed)
        co_await self->refresh();
}

void ConversationThread::timedPictureRanOut(qint64)
{
    if (_config.canRead)
        startDetached(refresh(), QStringLiteral("chat thread refresh after a timed picture"));
}

void ConversationThread::openAttachment(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(*_services.prefs);
    if (!m || !base || base->isEmpty())
        return;
    // A message without an attachment record is treated as a plain file. Voice and video are
    // dispatched before the protection check because they play inside this program; only what
    // would go to another program has to pass it.
    const ChatAttachmentKind kind = m->attachment ? m->attachment->kind : ChatAttachmentKind::file;
    if (kind == ChatAttachmentKind::voice) {
        pressVoice(messageId);
        return;
    }
    if (kind == ChatAttachmentKind::video) {
        openVideo(messageId);
        return;
    }
    // Another program keeps none of the sender's promises.
    if (protectedMedia(*m) || m->isTimed) {
        _services.toasts->warning(QStringLiteral("The sender protected this, so it can only be opened in the Zelmor app, not handed "
                                                 "to another program."),
            inTheAppKey, QStringLiteral("phone-lock"), inTheAppTitle);
        return;
    }
    startDetached(openOutside(*m), QStringLiteral("chat attachment open"));
}

QCoro::Task<> ConversationThread::openOutside(ChatMessage message)
{
    const ChatAttachmentKind kind = message.attachment ? message.attachment->kind : ChatAttachmentKind::file;
    QString name = message.attachment ? message.attachment->name.trimmed() : QString();
    // A blank or whitespace-only name falls back to the lower-cased label of the attachment's
    // kind.
    if (name.isEmpty())
        name = chatAttachmentLabel(kind).toLower();
    const bool viewOnly = message.attachment && !message.attachment->canDownload;
    QPointer<ConversationThread> self(this);
    // The opener fetches with the session in a header: the address it gets carries none.
    const AttachmentOpened opened
        = co_await attachmentOpener().open(name, message.id, QStringLiteral("/chat/attachment/") + QString::number(message.id), viewOnly);
    // Only a file that was kept but not opened is reported here; other outcomes pass without a
    // message from this method.
    if (self && opened.how == AttachmentOpened::How::keptUnopened)
        self->sayWhereItWasKept(opened.path);
}

// Created on first use and kept by the thread, so a launcher placed in _openerLaunch takes effect
// only if it is set before the first file is opened.
AttachmentOpener &ConversationThread::attachmentOpener()
{
    if (!_opener)
        _opener = std::make_unique<AttachmentOpener>(_services.prefs, _openerLaunch ? _openerLaunch : AttachmentOpener::desktopLaunch());
    return *_opener;
}

void ConversationThread::sayWhereItWasKept(const QString &path)
{
    _services.toasts->warning(QStringLiteral("This file could run a program, so it was not opened. It is saved at ") + path,
        QStringLiteral("chat-kept-unopened"), QStringLiteral("shield"), QStringLiteral("Not opened"));
}

} // namespace zelmor
