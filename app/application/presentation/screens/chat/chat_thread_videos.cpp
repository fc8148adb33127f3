// The video half of the thread's port: what a video bubble draws, its download and stop, the
// player opened through the router, and the bubbles of uploads under way.
#include "application/presentation/screens/chat/chat_thread_port.h"

#include "application/presentation/screens/chat/chat_video_player.h"

#include "core/async/async.h"
#include "core/chat/attachment_opener.h"
#include "core/chat/video_quality.h"
#include "core/navigation/app_router.h"
#include "core/notifications/toast_utils.h"

#include <QPointer>

namespace zelmor {

namespace {

// An empty picture gives an empty QUrl, whose toString() is an empty string, so uploads() can pass
// the result on without a check of its own. The bytes are labelled as JPEG whatever they hold, and
// base64 turns every 3 bytes into 4 characters of address.
QUrl dataAddressOf(const QByteArray &picture)
{
    if (picture.isEmpty())
        return {};
    return QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(picture.toBase64()));
}

// False for a message without media, so a true answer also proves that message.media may be
// dereferenced.
bool mediaHasSmall(const ChatMessage &message)
{
    return message.media && message.media->hasSmall();
}

} // namespace

// The answer travels as the keep argument of KeptVideos::want and as the player's keep. A timed
// message is refused before its media is looked at, and a message without media is allowed. With
// media, one failing condition is enough to refuse: normal protection with allowSave and
// allowCapture set still gives false when mobileOnly is set.
bool ChatThreadPort::mayKeepVideo(const ChatMessage &message)
{
    if (message.isTimed)
        return false;
    if (!message.media)
        return true;
    const ChatMedia &media = *message.media;
    return media.protection == MediaProtection::normal && media.allowSave && media.allowCapture && !media.mobileOnly;
}

// Picks the first address that is there: the small one if it was asked for, then the full one,
// then the attachment path built from the message id. A request for small can therefore return the
// full video's address, and the result is never empty.
QString ChatThreadPort::videoPath(const ChatMessage &message, VideoSize size)
{
    if (message.media) {
        if (size == VideoSize::small && message.media->smallUrl && !message.media->smallUrl->isEmpty())
            return *message.media->smallUrl;
        if (!message.media->url.isEmpty())
            return message.media->url;
    }
    return QStringLiteral("/chat/attachment/") + QString::number(message.id);
}

// Small bytes are used only when a small version exists; otherwise the attachment's size stands
// in, and 0 means the size is unknown.
qint64 ChatThreadPort::videoBytes(const ChatMessage &message, VideoSize size)
{
    if (size == VideoSize::small && mediaHasSmall(message))
        return message.media->smallBytes;
    return message.attachment ? message.attachment->bytes : 0;
}

// Builds the map a bubble draws from; an unknown message gives an empty one. "bytes" is the
// attachment's own size, while "sizeBytes" belongs to the size VideoQuality picks now, so the two
// differ when the small version is chosen. Both are needed by badgeFigures, which falls back from
// one to the other.
QVariantMap ChatThreadPort::videoOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    if (!m)
        return {};
    const VideoSize size = VideoQuality::instance().sizeFor(mediaHasSmall(*m));
    const ChatAttachment attachment = m->attachment.value_or(ChatAttachment {});
    const bool hasPoster = attachment.hasPoster || (m->media && m->media->posterUrl && !m->media->posterUrl->isEmpty());
    // Sides that are not positive count as unknown and are taken from the media, each by itself:
    // an attachment of 0 x 720 with media of 1280 x 720 gives 1280 x 720. Without media the side
    // stays 0.
    const int width = attachment.width > 0 ? attachment.width : m->media ? m->media->width : 0;
    const int height = attachment.height > 0 ? attachment.height : m->media ? m->media->height : 0;
    return {
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
        { QStringLiteral("bytes"), attachment.bytes },
        { QStringLiteral("duration"), attachment.readableDuration() },
        { QStringLiteral("hasPoster"), hasPoster },
        { QStringLiteral("hasMedia"), m->media.has_value() },
        { QStringLiteral("size"), videoSizeWord(size) },
        { QStringLiteral("sizeBytes"), videoBytes(*m, size) },
        { QStringLiteral("posterAddress"), hasPoster ? posterAddress(messageId) : QString() },
    };
}

// Any word other than the one for small selects high. The look runs detached and the slot is
// returned without awaiting it, so what it finds has to reach the bubble through the slot, not
// through this return value.
VideoStateWatch *ChatThreadPort::videoSlot(qint64 messageId, const QString &size)
{
    const VideoSize chosen = size == videoSizeWord(VideoSize::small) ? VideoSize::small : VideoSize::high;
    startDetached(KeptVideos::instance().look(messageId, chosen), QStringLiteral("video bubble look"));
    return KeptVideos::instance().watch(messageId, chosen);
}

// Chooses the size by the same rule as videoOf, so that the download fills the slot whose word and
// byte count the bubble was given. Bytes, path and size must come from the same choice.
void ChatThreadPort::fetchVideo(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    if (!m)
        return;
    const VideoSize size = VideoQuality::instance().sizeFor(mediaHasSmall(*m));
    // Its end shows in the slot the bubble watches.
    startDetached(KeptVideos::instance().want(videoPrefs(), messageId, videoBytes(*m, size), videoPath(*m, size), mayKeepVideo(*m), size),
        QStringLiteral("video bubble download"));
}

// The total comes from the first source that knows it: the running download, then the chosen size,
// then the attachment. With state.total 0, sizeBytes 5000000 and bytes 20000000, the total is
// 5000000. A video already here gets no figures, one on its way gets "arrived / total", and one
// not here gets the total alone.
QString ChatThreadPort::videoFigures(const VideoState &state, qint64 sizeBytes, qint64 bytes)
{
    const qint64 total = state.total >= 1 ? state.total : sizeBytes >= 1 ? sizeBytes : bytes;
    switch (state.here) {
    case VideoHere::coming:
        return preciseBytes(state.arrived) + QStringLiteral(" / ") + preciseBytes(total);
    case VideoHere::yes:
        return {};
    case VideoHere::no:
        break;
    }
    return preciseBytes(total);
}

// A null slot is read as a default VideoState, so a badge can be asked for before its slot is set.
QString ChatThreadPort::badgeFigures(VideoStateWatch *slot, qint64 sizeBytes, qint64 bytes)
{
    return videoFigures(slot ? slot->value() : VideoState {}, sizeBytes, bytes);
}

// Stops by message and not by size, because the quality choice may have changed since fetchVideo
// began the download.
void ChatThreadPort::stopVideo(qint64 messageId)
{
    KeptVideos::instance().stopAnySize(messageId);
}

// Gathers by value what the player needs, so nothing in the result points back at the message. The
// full address and size are always filled in, the small pair only when a small version exists; the
// player then picks between them by its own current size.
ChatVideoPlayerInputs ChatThreadPort::playerInputsFor(const ChatMessage &message)
{
    ChatVideoPlayerInputs in;
    in.messageId = message.id;
    in.prefs = videoPrefs();
    const QString name = message.attachment ? message.attachment->name.trimmed() : QString();
    in.title = name.isEmpty() ? QStringLiteral("Video") : name;
    in.from = videoPath(message, VideoSize::high);
    in.totalBytes = videoBytes(message, VideoSize::high);
    in.keep = mayKeepVideo(message);
    if (message.media) {
        if (const auto poster = ChatMediaStore::instance().held(*message.media))
            in.poster = dataAddressOf(*poster);
        if (message.media->hasSmall()) {
            in.smallFrom = *message.media->smallUrl;
            in.smallBytes = message.media->smallBytes;
        }
    }
    // Media decides alone when present. Without it the attachment's canDownload decides, and a
    // message with neither may be saved. This is a separate question from keep, which also weighs
    // protection, capture and mobileOnly.
    const bool maySave = message.media ? message.media->allowSave : !message.attachment || message.attachment->canDownload;
    QPointer<ChatThreadPort> self(this);
    const qint64 id = message.id;
    if (maySave && !message.isTimed) {
        // Size, bytes and address are settled together here and captured as one set. Changing the
        // quality in the player afterwards does not alter what this action asks for.
        const VideoSize size = VideoQuality::instance().sizeFor(mediaHasSmall(message));
        in.actions << VideoAction { QStringLiteral("\u2197"), QStringLiteral("Open in..."),
            [prefs = in.prefs, id, size, bytes = videoBytes(message, size), address = videoPath(message, size), keep = in.keep] {
                // The coroutine lambda captures nothing and takes its data as parameters, which
                // are copied into the coroutine frame. Captures would live in the temporary
                // closure, which is gone once this statement ends, while the coroutine may still
                // be waiting.
                startDetached(
                    [](auto prefs, qint64 id, VideoSize size, qint64 bytes, QString address, bool keep) -> QCoro::Task<> {
                        // A file already held, in either size, spares the download; want() runs
                        // only when there is none. The same toast covers a fetch that gave no file
                        // and a launch that failed.
                        auto file = co_await KeptVideos::instance().eitherSizeOf(id, size);
                        if (!file)
                            file = co_await KeptVideos::instance().want(prefs, id, bytes, address, keep, size);
                        if (!file || !AttachmentOpener::desktopLaunch()(*file))
                            ToastUtils::showCustomPositionedToast(QStringLiteral("Could not open the video"));
                    }(prefs, id, size, bytes, address, keep),
                    QStringLiteral("video open in"));
            } };
    }
    in.actions << VideoAction { QStringLiteral("\u21A9"), QStringLiteral("Show in chat"), [self, id] {
                                   // The player page goes first, then the thread scrolls. The port
                                   // is reached through a QPointer tested after the pop, since it
                                   // may have been destroyed by the time the action runs.
                                   AppRouter::instance().pop();
                                   if (self)
                                       self->showInThread(id);
                               } };
    return in;
}

// The message pointer is used only to build the inputs, before the player's coroutine can suspend,
// so a later change to the thread's messages cannot leave it dangling.
void ChatThreadPort::openVideo(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    if (!m)
        return;
    startDetached(ChatVideoPlayer::open(playerInputsFor(*m)), QStringLiteral("video player"));
}

// Replaces the whole list, and does so before the signals, so that handlers calling uploads() read
// the new one.
void ChatThreadPort::setUploads(QList<PendingAttachment> uploads)
{
    _uploads = std::move(uploads);
    emit uploadsChanged();
    emit listStateChanged();
}

QVariantList ChatThreadPort::uploads() const
{
    QVariantList out;
    // Uploads belong to writing: a conversation the user may not write in shows none.
    if (!_canWrite)
        return out;
    for (const PendingAttachment &a : _uploads) {
        // A missing progress becomes -1.0 in the row, which keeps "not known" apart from a real
        // 0.0 at the start.
        const auto progress = a.progress();
        const QString name = a.name.trimmed();
        out << QVariantMap {
            { QStringLiteral("id"), a.id },
            { QStringLiteral("kind"), chatAttachmentKindWire(a.kind) },
            { QStringLiteral("title"), name.isEmpty() ? chatAttachmentLabel(a.kind) : name },
            { QStringLiteral("totalBytes"), a.totalBytes },
            { QStringLiteral("readableTotal"), readableBytes(a.totalBytes) },
            { QStringLiteral("preciseTotal"), a.totalBytes > 0 ? preciseBytes(a.totalBytes) : QString() },
            { QStringLiteral("failed"), a.error != AttachmentSendError::none },
            { QStringLiteral("progress"), progress.value_or(-1.0) },
            { QStringLiteral("progressLabel"), a.progressLabel() },
            { QStringLiteral("message"), a.error != AttachmentSendError::none ? a.message() : QString() },
            { QStringLiteral("canRetry"), a.canRetry() },
            { QStringLiteral("arrived"), a.arrived },
            { QStringLiteral("width"), a.width },
            { QStringLiteral("height"), a.height },
            { QStringLiteral("poster"), dataAddressOf(a.poster).toString() },
            { QStringLiteral("fromFile"), a.kind == ChatAttachmentKind::video && !a.path.isEmpty() },
        };
    }
    return out;
}

// Accepts the same uploads that uploads() marks with "fromFile": videos with a path. An unknown
// id, another kind or an empty path opens nothing.
void ChatThreadPort::watchUpload(const QString &id)
{
    for (const PendingAttachment &a : std::as_const(_uploads)) {
        if (a.id != id || a.kind != ChatAttachmentKind::video || a.path.isEmpty())
            continue;
        // The video plays from the user's own file while it goes; it has no message yet.
        ChatVideoPlayerInputs in;
        // Needed even for a local file, because the player's start() refuses to run without
        // preferences.
        in.prefs = videoPrefs();
        in.title = a.name.trimmed().isEmpty() ? QStringLiteral("Video") : a.name.trimmed();
        // A non-empty localPath makes the player's _begin() play this file at once, with no cache
        // lookup and no download.
        in.localPath = a.path;
        in.totalBytes = a.totalBytes;
        in.keep = false;
        in.poster = dataAddressOf(a.poster);
        startDetached(ChatVideoPlayer::open(std::move(in)), QStringLiteral("video player"));
        return;
    }
}

} // namespace zelmor
