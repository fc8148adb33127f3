// The thread's pictures, videos and pasted pictures: the desktop's picker, the photo options
// sheet, a batch of up to ten pictures sent side by side under one card, and the videos handed
// to the queue of sends in flight.
#include "application/presentation/screens/chat/conversation_thread.h"

#include "core/async/async.h"
#include "core/chat/pictures_together.h"
#include "core/media/picture_facts.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace zelmor {

namespace {

const QString photoErrorKey = QStringLiteral("chat-photo-error");

// Bytes already in memory win over the file. A blank path or a file that will not open gives
// nullopt, while an empty file gives a value that holds no bytes, so having a value does not prove
// there is a picture.
std::optional<QByteArray> readForPreview(const PickedToSend &picture)
{
    if (!picture.bytes.isEmpty())
        return picture.bytes;
    if (picture.path.trimmed().isEmpty())
        return std::nullopt;
    QFile file(picture.path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

PickedToSend pickedFrom(const QString &path)
{
    const QFileInfo info(path);
    PickedToSend picked;
    picked.path = path;
    picked.name = info.fileName();
    picked.size = info.size();
    return picked;
}

} // namespace

// Deletes what is still listed when the thread goes; drop() takes a path off the list as soon as
// its file is removed.
ConversationThread::TemporaryPictures::~TemporaryPictures()
{
    for (const QString &path : std::as_const(paths))
        QFile::remove(path);
}

// Leaves a picture not marked temporary alone, because its path is a file the user picked and must
// survive the send.
void ConversationThread::TemporaryPictures::drop(const PickedToSend &picture)
{
    if (!picture.temporary)
        return;
    QFile::remove(picture.path);
    paths.removeAll(picture.path);
}

void ConversationThread::_openPicturePicker(AttachmentOptions options)
{
    QStringList kinds;
    if (options.pictures)
        kinds << QStringLiteral("image");
    if (options.videos)
        kinds << QStringLiteral("video");
    if (kinds.isEmpty())
        return;
    // Clears a replacement whose picker was left without a choice; otherwise picked() would put
    // the first of these files into that older message instead of sending them.
    _replacing = 0;
    emit picturePickerWanted(kinds, true);
    if (receivers(SIGNAL(picturePickerWanted(QStringList, bool))) < 1)
        qCritical("chat thread: nothing opens the picture picker");
}

// Answers both kinds of request: with _replacing set, the first file replaces that message's
// picture; otherwise the files are split between the options sheet and the upload queue. URLs that
// are not local files are skipped.
void ConversationThread::picked(const QList<QUrl> &files, const QStringList &kinds)
{
    QStringList paths;
    for (const QUrl &url : files)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    if (_replacing > 0) {
        const qint64 id = std::exchange(_replacing, 0);
        startDetached(_replacePickedPhoto(id, paths.first()), QStringLiteral("chat replace picture"));
        return;
    }
    const bool pictures = kinds.contains(QStringLiteral("image"));
    const bool videos = kinds.contains(QStringLiteral("video"));
    QList<PickedToSend> toSend;
    QStringList toUpload;
    for (const QString &path : std::as_const(paths)) {
        const bool looksLikeAPicture = photos::looksLikeImage(photos::endingOf(QFileInfo(path).fileName()));
        // With both kinds asked for, the file's ending decides: of a.jpg and b.mp4 the first goes
        // to the sheet and the second to the queue. With pictures alone, each file counts as a
        // picture whatever its ending.
        if (pictures && (!videos || looksLikeAPicture))
            toSend << pickedFrom(path);
        else if (videos)
            toUpload << path;
    }
    // A pick for videos alone sends one file, so three chosen videos shrink to the first. A mixed
    // pick keeps them all.
    if (!pictures && toUpload.size() > 1)
        toUpload = toUpload.mid(0, 1);
    // Every video goes to the queue at once: it carries them in order whether or not the
    // conversation stays open.
    if (!toUpload.isEmpty()) {
        QList<PendingAttachment> uploads;
        for (const QString &path : std::as_const(toUpload))
            uploads << pendingUpload(ChatAttachmentKind::video, pickedFrom(path));
        jumpToBottom();
        startDetached(_services.sends->beginInOrder(_services.prefs, uploads, uploadLimitMb()), QStringLiteral("chat thread videos"));
    }
    if (!toSend.isEmpty())
        _sendPickedPictures(toSend);
}

PendingAttachment ConversationThread::pendingUpload(ChatAttachmentKind kind, const PickedToSend &file) const
{
    PendingAttachment upload;
    upload.scope = _config.scope;
    upload.peerId = _config.recipientId.value_or(0);
    upload.groupId = _config.groupId.value_or(0);
    upload.kind = kind;
    upload.name = file.name;
    upload.totalBytes = file.size;
    upload.bytes = file.bytes;
    upload.path = file.path;
    return upload;
}

void ConversationThread::_sendPickedPictures(QList<PickedToSend> files)
{
    // Held until photoOptionsChosen() or photoOptionsDismissed(); a second pick before the answer
    // replaces the first. It is stored before the signal, since a directly connected sheet may
    // answer at once.
    _waitingForOptions = std::move(files);
    emit photoOptionsWanted(int(_waitingForOptions->size()));
    if (receivers(SIGNAL(photoOptionsWanted(int))) < 1)
        qCritical("chat thread: nothing shows the photo options sheet");
}

QVariantMap ConversationThread::photoSheet(int count) const
{
    const AppPermissions rights = AppPermissions::of(*_services.prefs);
    return photos::sheetFor(count, rights.sendTimedImage(), rights.sendNoSave());
}

void ConversationThread::photoOptionsChosen(const QVariantMap &answer)
{
    if (!_waitingForOptions)
        return;
    QList<PickedToSend> pictures = std::move(*_waitingForOptions);
    // Moving the list out leaves the optional engaged, so it is reset by hand; a second answer
    // then stops at the check above.
    _waitingForOptions.reset();
    const PhotoSendOptions options = PhotoSendOptions::fromSheet(answer, int(pictures.size()));
    startDetached(_sendThemTogether(std::move(pictures), options.caption, options), QStringLiteral("chat pictures together"));
}

void ConversationThread::photoOptionsDismissed()
{
    _waitingForOptions.reset();
}

// Sends one batch under one card: trims it to the limit, shows the pictures as waiting, starts the
// sends together and waits for them all. Then it either keeps the refused ones for
// sendTheRestAgain() or takes the card away.
QCoro::Task<> ConversationThread::_sendThemTogether(QList<PickedToSend> pictures, QString caption, PhotoSendOptions options)
{
    if (pictures.isEmpty())
        co_return;
    const bool leftOut = pictures.size() > photos::mostInOneSend;
    if (leftOut) {
        // With a limit of 10 and 13 pictures, the last 3 are dropped here and their temporary
        // files deleted; the toast about it waits until the end.
        for (const PickedToSend &dropped : pictures.mid(photos::mostInOneSend))
            _temporaries.drop(dropped);
        pictures = pictures.mid(0, photos::mostInOneSend);
    }
    // A new batch replaces what the last one left.
    for (const PickedToSend &old : std::as_const(_sendAgain.pictures))
        if (!pictures.contains(old))
            _temporaries.drop(old);
    _sendAgain = {};
    // Two or more pictures share a key. A lone one gets an empty key, which lets it keep its timer
    // in _sendOnePictureOfTheSend().
    const QString groupKey = pictures.size() >= 2 ? newSendKey(_services.clock->nowUtcUs()) : QString();
    SendOnItsWay card;
    card.caption = caption;
    card.groupKey = groupKey;
    for (const PickedToSend &picture : std::as_const(pictures)) {
        const std::optional<QByteArray> preview = readForPreview(picture);
        // A picture that cannot be read still gets its place, with no bytes and the shape 1.0, so
        // positions on the card match the indexes sendOne() marks.
        card.pictures << PictureBeingSent { preview.value_or(QByteArray()), preview ? photos::shapeOfPicture(*preview) : 1.0,
            PictureProgress::waiting };
    }
    setComposerBusy(true);
    setSendOnItsWay(card, false);
    jumpToBottom();

    QPointer<ConversationThread> self(this);
    _newestBeforeBatch = newestMessageId();
    _refusedInBatch.clear();
    _captionLeft = caption;
    std::vector<QCoro::Task<>> going;
    // QCoro tasks start running when called, so this loop sets all the sends going and the next
    // one gathers their ends. Awaiting here would send them one after another. The caption travels
    // with the first picture.
    for (int j = 0; j < pictures.size(); ++j)
        going.push_back(sendOne(j, pictures[j], options, j == 0 ? caption : QString(), groupKey));
    for (QCoro::Task<> &one : going)
        co_await std::move(one);
    if (!self) {
        // The thread is gone: its pictures on their way are no longer anyone's.
        for (const PickedToSend &picture : std::as_const(pictures))
            if (picture.temporary)
                QFile::remove(picture.path);
        co_return;
    }
    setComposerBusy(false);
    if (!_refusedInBatch.isEmpty()) {
        // _captionLeft is empty once the first picture arrived, so the caption is not sent twice:
        // if only picture 1 of 0, 1 and 2 was refused, the retry carries none; had 0 been refused,
        // it would carry it again.
        _sendAgain = SendAgain { _refusedInBatch, options, _captionLeft };
        setSendOnItsWay(sendOnItsWay().onlyTheRefused(), true);
        if (canRead())
            co_await refresh();
    } else if (canRead()) {
        co_await refresh();
        // The refresh suspends, so the thread may be gone by now. The card stays up until the
        // refresh ends, which avoids a moment with neither the card nor the new messages.
        if (self)
            setSendOnItsWay({}, true);
    } else {
        setSendOnItsWay({}, true);
        _services.toasts->success(
            pictures.size() == 1 ? QStringLiteral("Picture sent") : QStringLiteral("Pictures sent"), {}, QStringLiteral("image"));
    }
    if (self && leftOut)
        _services.toasts->info(
            QStringLiteral("Up to 10 pictures in one send. The rest were left out."), QStringLiteral("chat-too-many-pictures"));
}

// Sends picture j and keeps its mark on the card current. Sends of one batch interleave where they
// suspend, so each marks its own index and adds its result to the shared _refusedInBatch and
// _captionLeft.
QCoro::Task<> ConversationThread::sendOne(int j, PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey)
{
    QPointer<ConversationThread> self(this);
    setSendOnItsWay(sendOnItsWay().markAt(j, PictureProgress::going), false);
    const ImageSendOutcome outcome = co_await _sendOnePictureOfTheSend(picture, options, caption, groupKey);
    if (!self)
        co_return;
    setSendOnItsWay(sendOnItsWay().markAt(j, outcome.ok ? PictureProgress::arrived : PictureProgress::refused), false);
    if (outcome.ok) {
        // Deleted on arrival only; a refused picture keeps its file, which a retry needs.
        _temporaries.drop(picture);
        if (j == 0)
            _captionLeft.clear();
        co_return;
    }
    _refusedInBatch << picture;
    _services.toasts->error(photos::refusalText(outcome.error), photoErrorKey, QStringLiteral("broken_image"));
}

// Tries again only after a refusal for sending too fast, up to photos::attempts tries in all;
// another error is returned at once. A picture with a group key goes without a timer.
QCoro::Task<ImageSendOutcome> ConversationThread::_sendOnePictureOfTheSend(
    PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey)
{
    if (!groupKey.isEmpty())
        options = options.withoutATimer();
    QPointer<ConversationThread> self(this);
    Clock *clock = _services.clock;
    ImageSendOutcome outcome;
    for (int attempt = 1;; ++attempt) {
        outcome = co_await _sendPickedImage(picture, options, caption, groupKey);
        if (outcome.ok || outcome.error != ImageSendError::tooFast || attempt >= photos::attempts || !self)
            co_return outcome;
        // Seconds become milliseconds, so a wait of 3 gives 3000. The cast comes first, so the
        // product is worked out in 64 bits.
        co_await clock->delay(qint64(photos::retryWaitSeconds(outcome.waitFor)) * 1000);
        if (!self)
            co_return outcome;
    }
}

QCoro::Task<ImageSendOutcome> ConversationThread::_sendPickedImage(
    PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey)
{
    // A picture that is gone or holds nothing cannot be read by the server either.
    const QFileInfo info(picture.path);
    if (picture.path.trimmed().isEmpty() || !info.isFile() || !info.isReadable() || info.size() < 1)
        co_return ImageSendOutcome::fail(ImageSendError::badImage);
    const std::optional<QString> smaller = co_await _shrink(picture.path);
    const auto chat = _chat;
    const ImageSendOutcome outcome = co_await chat->sendImage(_config.scope, smaller.value_or(picture.path), options.allowSaving,
        options.allowScreenshots, caption, _config.groupId, groupKey, options.timerSeconds, _config.recipientId);
    // The smaller copy goes whether or not the send succeeded; the picked file stays for another
    // try.
    if (smaller)
        QFile::remove(*smaller);
    co_return outcome;
}

// Failing to shrink does not stop a send: an exception becomes nullopt, and the callers fall back
// to the original path. The static encoder is shared by shrinks that run side by side.
QCoro::Task<std::optional<QString>> ConversationThread::_shrink(QString path)
{
    static QtJpegEncoder encoder;
    try {
        ImageCompressor shrinker(encoder);
        co_return co_await shrinker.compressAtPath(path, ImageCompressor::preparedFolder());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

void ConversationThread::sendTheRestAgain()
{
    if (_sendAgain.pictures.isEmpty() || composerBusy())
        return;
    // Emptied before the new batch starts, so a second call finds nothing to send and
    // _sendThemTogether() has no leftovers whose files it would drop.
    SendAgain again = std::exchange(_sendAgain, {});
    setSendOnItsWay({}, true);
    startDetached(_sendThemTogether(again.pictures, again.caption, again.options), QStringLiteral("chat pictures again"));
}

void ConversationThread::forgetWhatDidNotGo()
{
    for (const PickedToSend &picture : std::as_const(_sendAgain.pictures))
        _temporaries.drop(picture);
    _sendAgain = {};
    setSendOnItsWay({}, true);
}

void ConversationThread::_sendPicture(QByteArray bytes, QString name)
{
    startDetached(_sendOnePicture(std::move(bytes), std::move(name)), QStringLiteral("chat keyboard picture"));
}

// Skips the options sheet: the picture goes as a batch of one with no caption and default options,
// yet shares the card, the retry and the cleanup.
QCoro::Task<> ConversationThread::_sendOnePicture(QByteArray bytes, QString name)
{
    if (bytes.isEmpty())
        co_return;
    const std::optional<PickedToSend> pasted = writePasted(bytes, name);
    if (!pasted)
        co_return;
    // Built apart: GCC 12 cannot hold a braced list across the suspension.
    QList<PickedToSend> alone;
    alone << *pasted;
    co_await _sendThemTogether(std::move(alone), QString(), PhotoSendOptions());
}

std::optional<PickedToSend> ConversationThread::writePasted(const QByteArray &bytes, const QString &name)
{
    const QString safeName = QFileInfo(name).fileName();
    const QString path = QDir(ImageCompressor::preparedFolder())
                             .filePath(QStringLiteral("%1-%2").arg(_services.clock->nowUtc().toMSecsSinceEpoch()).arg(safeName));
    QSaveFile file(path);
    // QSaveFile puts the file in place at commit(), so a short write or a failed commit leaves no
    // half-written picture at the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        _services.toasts->error(QStringLiteral("Couldn't send that. Please try again."), QStringLiteral("sticker-not-sent"));
        return std::nullopt;
    }
    // The list lets the destructor delete the file; the temporary mark set below lets drop() do it
    // sooner.
    _temporaries.paths << path;
    PickedToSend pasted;
    pasted.path = path;
    pasted.name = safeName;
    pasted.size = bytes.size();
    pasted.bytes = bytes;
    pasted.temporary = true;
    return pasted;
}

void ConversationThread::replacePhoto(qint64 messageId)
{
    if (composerBusy() || messageId <= 0)
        return;
    _replacing = messageId;
    // A picture is replaced by one picture.
    emit picturePickerWanted({ QStringLiteral("image") }, false);
    if (receivers(SIGNAL(picturePickerWanted(QStringList, bool))) < 1)
        qCritical("chat thread: nothing opens the picture picker");
}

QCoro::Task<> ConversationThread::_replacePickedPhoto(qint64 messageId, QString path)
{
    // Asked again, because a send may have started while the picker was open.
    if (composerBusy())
        co_return;
    QPointer<ConversationThread> self(this);
    setComposerBusy(true);
    bool replaced = false;
    if (!path.trimmed().isEmpty()) {
        const std::optional<QString> smaller = co_await _shrink(path);
        const auto chat = _chat;
        replaced = co_await chat->replacePhoto(messageId, smaller.value_or(path));
        if (smaller)
            QFile::remove(*smaller);
    }
    if (!self)
        co_return;
    if (!replaced)
        _services.toasts->error(QStringLiteral("Could not replace the picture"));
    else if (canRead())
        co_await refresh();
    else
        _services.toasts->success(QStringLiteral("Picture replaced"));
    if (self)
        setComposerBusy(false);
}

} // namespace zelmor
