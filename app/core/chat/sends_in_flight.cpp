/*
 * Tracks attachments from the moment they are queued until their message is seen, and drives each
 * upload with its notice. enlist records an upload under an id and run sends it, reading the entry
 * again after each wait because it may have been stopped or restarted. The cancel token stored in
 * the entry marks the current attempt: progress or answers that carry another token are ignored. A
 * failed upload stays listed with its error so that again can retry it, while a landed one stays
 * until seen reports its message or a timer ends. The notices must be set before the first upload,
 * as notice throws without them.
 */
#include "core/chat/sends_in_flight.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/kept_videos.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_types.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {
// Joined with an upload's id to form the action of its notice: "send-stop:send-3" makes takePress
// stop "send-3".
const QString stopPrefix = QStringLiteral("send-stop:");

int wholeMbUp(qint64 bytes)
{
    // Rounds up, so a file one byte over 10 MB is named as 11 MB. Rounded down, it would seem to
    // fit the very limit that refused it.
    return int((bytes + SendsInFlight::bytesPerMb - 1) / SendsInFlight::bytesPerMb);
}
} // namespace

UploadNotices::~UploadNotices() = default;

SendOnItsWay SendOnItsWay::markAt(int i, PictureProgress progress) const
{
    // An index outside the list changes nothing, and the caller gets an equal copy back.
    if (i < 0 || i >= pictures.size())
        return *this;
    SendOnItsWay copy = *this;
    copy.pictures[i].progress = progress;
    return copy;
}

SendOnItsWay SendOnItsWay::onlyTheRefused() const
{
    // Caption and group key go along with the refused pictures, which keep their order and their
    // refused mark.
    SendOnItsWay copy { {}, caption, groupKey };
    for (const auto &picture : pictures) {
        if (picture.progress == PictureProgress::refused)
            copy.pictures << picture;
    }
    return copy;
}

bool SendOnItsWay::anythingRefused() const
{
    return std::any_of(
        pictures.cbegin(), pictures.cend(), [](const PictureBeingSent &p) { return p.progress == PictureProgress::refused; });
}

int SendOnItsWay::arrived() const
{
    return int(std::count_if(
        pictures.cbegin(), pictures.cend(), [](const PictureBeingSent &p) { return p.progress == PictureProgress::arrived; }));
}

std::optional<double> PendingAttachment::progress() const
{
    // Preparing takes the first 35 percent of the bar and sending the rest. With preparation half
    // done the result is 0.175; with half of the bytes sent afterwards it is 0.35 + 0.5 * 0.65 =
    // 0.675. An upload that needs no preparation would show 0.5 at that point.
    const double share = willPrepare || isPreparing() ? 0.35 : 0.0;
    if (isPreparing())
        return std::clamp(preparing, 0.0, 1.0) * 0.35;
    if (arrived)
        return 1.0;
    if (totalBytes > 0)
        return share + std::clamp(double(sentBytes) / double(totalBytes), 0.0, 1.0) * (1 - share);
    // The size is unknown here: a prepared upload rests at 0.35, and any other has no progress to
    // report.
    if (share > 0)
        return share;
    return std::nullopt;
}

QString PendingAttachment::progressLabel() const
{
    if (isPreparing() || totalBytes <= 0)
        return {};
    return readableBytes(sentBytes) + QStringLiteral(" of ") + readableBytes(totalBytes);
}

SendsInFlight::SendsInFlight(Clock &clock, QObject *parent)
    : SendsInFlight(clock, KeptVideos::instance(), parent)
{ }

SendsInFlight::SendsInFlight(Clock &clock, KeptVideos &videos, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _videos(videos)
{ }

SendsInFlight &SendsInFlight::instance()
{
    static SendsInFlight sends(Clock::instance(), KeptVideos::instance());
    return sends;
}

bool SendsInFlight::takePress(const QString &actionId)
{
    // Returns false for a foreign action so that the caller can offer it elsewhere. An action with
    // the prefix counts as handled even if its upload is already gone.
    if (!actionId.startsWith(stopPrefix))
        return false;
    instance().stop(actionId.mid(stopPrefix.size()));
    return true;
}

void SendsInFlight::put(const PendingAttachment &upload)
{
    // A new id goes to the end, while an update keeps its place, so the list does not jump with
    // each progress step. _order and _uploads must hold the same ids, since inConversation looks
    // up one by the other.
    if (!_uploads.contains(upload.id))
        _order << upload.id;
    _uploads.insert(upload.id, upload);
    emit changed();
}

QString SendsInFlight::enlist(const SharedPrefsStorageService &prefs, PendingAttachment attachment)
{
    QString id = attachment.id;
    if (id.isEmpty())
        id = QStringLiteral("send-") + QString::number(++_counter);
    attachment.id = id;
    // Traces of an earlier attempt are cleared, because the caller may pass in an attachment that
    // was used before.
    attachment.sentBytes = 0;
    attachment.error = AttachmentSendError::none;
    attachment.preparing = -1;
    attachment.limitMb = 0;
    attachment.sentMb = 0;
    attachment.cancelToken.reset();
    // Remembers the account this upload belongs to; run compares it with the active one just
    // before sending.
    attachment.accountScope = CustomerAccountScope::activeScopeId(prefs).value_or(QString());
    put(attachment);
    notice(attachment);
    return id;
}

QCoro::Task<> SendsInFlight::begin(std::shared_ptr<SharedPrefsStorageService> prefs, PendingAttachment attachment, int limitMb)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("An upload needs the preferences."));
    const QString id = enlist(*prefs, std::move(attachment));
    co_await run(std::move(prefs), id, limitMb);
}

QCoro::Task<> SendsInFlight::beginInOrder(
    std::shared_ptr<SharedPrefsStorageService> prefs, QList<PendingAttachment> attachments, int limitMb)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("An upload needs the preferences."));
    QStringList ids;
    // All are listed before the first is sent, so the whole batch is visible while it waits. They
    // then go one at a time, and a failed one does not hold up the next.
    for (PendingAttachment &attachment : attachments)
        ids << enlist(*prefs, std::move(attachment));
    QPointer<SendsInFlight> self(this);
    for (const QString &id : std::as_const(ids)) {
        // A stopped or removed one is skipped by run.
        co_await run(prefs, id, limitMb);
        // The object may have been destroyed during the wait, and the next run would then use a
        // dead this.
        if (!self)
            co_return;
    }
}

QCoro::Task<> SendsInFlight::again(std::shared_ptr<SharedPrefsStorageService> prefs, QString id, int limitMb)
{
    if (!_uploads.contains(id))
        co_return;
    PendingAttachment upload = _uploads.value(id);
    upload.error = AttachmentSendError::none;
    upload.sentBytes = 0;
    // Without its token, an earlier attempt that is still running no longer matches the entry, so
    // its late answer is ignored. The account scope from enlist is kept, so a retry under another
    // account is dropped by run.
    upload.cancelToken.reset();
    put(upload);
    notice(upload);
    co_await run(std::move(prefs), id, limitMb);
}

QCoro::Task<> SendsInFlight::run(std::shared_ptr<SharedPrefsStorageService> prefs, QString id, int limitMb)
{
    if (!_uploads.contains(id))
        co_return;
    PendingAttachment upload = _uploads.value(id);
    // Begun under another server or account: it must not go out under the one signed in now.
    if (CustomerAccountScope::activeScopeId(*prefs).value_or(QString()) != upload.accountScope) {
        takeDownNotice(id);
        drop(id);
        co_return;
    }
    // An unknown size skips both checks and leaves the decision to the server. A limitMb below 1
    // means no server limit is applied here, and the widening to qint64 keeps the product from
    // overflowing an int.
    if (upload.totalBytes > 0) {
        const qint64 cap = chatAttachmentSizeCap(upload.kind);
        const bool serverRefuses = limitMb >= 1 && qint64(limitMb) * bytesPerMb < upload.totalBytes;
        const bool capRefuses = cap < upload.totalBytes;
        if (serverRefuses || capRefuses) {
            // The text names the limit that refused the file: the smaller one when both do.
            const int capMb = int(cap / bytesPerMb);
            // For a 60 MB file with a server limit of 20 and a cap of 50, both refuse and 20 is
            // named. With a server limit of 100 only the cap refuses, and 50 is named.
            const int named = serverRefuses && capRefuses ? std::min(limitMb, capMb) : serverRefuses ? limitMb : capMb;
            stopWith(id, AttachmentSendError::tooLarge, named, wholeMbUp(upload.totalBytes));
            co_return;
        }
    }

    // A fresh token for each attempt. It is put into the entry before the request starts, so stop
    // can find it and cancel.
    upload.cancelToken = HttpCancelToken::create();
    upload.sentBytes = 0;
    put(upload);

    QPointer<SendsInFlight> self(this);
    AttachmentUpload request;
    request.scope = upload.scope;
    request.kind = upload.kind;
    request.body = upload.body;
    request.bytes = upload.bytes;
    request.cancelToken = upload.cancelToken;
    request.durationMs = upload.durationMs;
    request.fileName = upload.name;
    if (upload.scope == ChatScope::group)
        request.groupId = upload.groupId;
    request.groupKey = upload.groupKey;
    request.levels = upload.levels;
    const auto token = upload.cancelToken;
    request.onProgress = [self, id, token](qint64 sent, qint64 total) {
        if (!self || !self->_uploads.contains(id) || self->_uploads.value(id).cancelToken != token)
            return;
        PendingAttachment now = self->_uploads.value(id);
        // The form's body is a little larger than the file: its share of the file is shown.
        now.sentBytes = now.totalBytes > 0 && total > 0
            ? std::min(now.totalBytes, qint64(double(sent) / double(total) * double(now.totalBytes)))
            : sent;
        self->put(now);
        self->notice(now);
    };
    request.path = upload.path;
    request.poster = upload.poster;
    if (upload.scope == ChatScope::private_)
        request.recipientId = upload.peerId;
    request.smallPath = upload.smallPath;

    CustomerChatService chat(prefs);
    const AttachmentSendOutcome outcome = co_await chat.sendAttachment(std::move(request));
    // Stopped, forgotten or run again meanwhile: this answer is no longer the upload's.
    if (!self || !_uploads.contains(id) || _uploads.value(id).cancelToken != token)
        co_return;
    takeDownNotice(id);
    if (outcome.ok) {
        // A copy is taken because itLanded may remove the entry, and the announcement below still
        // needs its scope and ids.
        const PendingAttachment landedUpload = _uploads.value(id);
        // A video sent from a file plays from the cache without a download.
        if (landedUpload.kind == ChatAttachmentKind::video && outcome.messageId > 0 && landedUpload.bytes.isEmpty()
            && !landedUpload.path.isEmpty()) {
            co_await _videos.adopt(outcome.messageId, landedUpload.path);
            // Adopting the file is another wait, so the same check is needed again before the
            // entry is touched.
            if (!self || !_uploads.contains(id) || _uploads.value(id).cancelToken != token)
                co_return;
        }
        itLanded(id, outcome.messageId);
        _landed = SendLanded { landedUpload.scope, landedUpload.peerId, landedUpload.groupId, landedUpload.kind };
        emit landedChanged();
    } else {
        stopWith(id, outcome.error, outcome.limitMb, outcome.sentMb);
    }
}

void SendsInFlight::itLanded(const QString &id, qint64 messageId)
{
    // Without a message id, seen could never match this upload, so it is removed at once.
    if (messageId <= 0) {
        drop(id);
        return;
    }
    PendingAttachment upload = _uploads.value(id);
    upload.arrived = true;
    upload.sentBytes = upload.totalBytes;
    upload.cancelToken.reset();
    _landedIds.insert(id, messageId);
    // A timer left from an earlier landing would otherwise remove the entry too soon.
    if (_keepTimers.contains(id))
        _clock.cancel(_keepTimers.take(id));
    _keepTimers.insert(id, _clock.schedule(keepAfterLandingMs, this, [this, id] {
        // The timer has fired, so it is taken off the map first and drop does not try to cancel
        // it.
        _keepTimers.remove(id);
        drop(id);
    }));
    // Comes last because put signals: a listener that calls seen at once already finds the message
    // id and the timer, and drop clears both.
    put(upload);
}

void SendsInFlight::stopWith(const QString &id, AttachmentSendError error, int limitMb, int sentMb)
{
    if (!_uploads.contains(id))
        return;
    takeDownNotice(id);
    // A cancelled upload leaves no error to show, so it disappears; any other error stays on the
    // entry.
    if (error == AttachmentSendError::cancelled) {
        drop(id);
        return;
    }
    PendingAttachment upload = _uploads.value(id);
    upload.error = error;
    upload.limitMb = limitMb;
    upload.sentMb = sentMb;
    upload.preparing = -1;
    upload.cancelToken.reset();
    put(upload);
}

void SendsInFlight::stop(const QString &id)
{
    if (!_uploads.contains(id))
        return;
    // Copied before the removal, as the token is needed afterwards to cancel the request.
    const PendingAttachment upload = _uploads.value(id);
    // Removed first, so the request's late answer finds nothing to update.
    drop(id);
    takeDownNotice(id);
    if (upload.cancelToken)
        upload.cancelToken->cancel(QStringLiteral("stopped by the person sending it"));
}

// Unlike stop, this does not cancel the request. It runs on, and run ignores its answer because
// the id is gone.
void SendsInFlight::forget(const QString &id)
{
    if (!_uploads.contains(id))
        return;
    drop(id);
    takeDownNotice(id);
}

void SendsInFlight::stopAll()
{
    // Iterates over a copy, since each stop removes its id from _order.
    const QStringList ids = _order;
    for (const QString &id : ids)
        stop(id);
}

void SendsInFlight::drop(const QString &id)
{
    if (_keepTimers.contains(id))
        _clock.cancel(_keepTimers.take(id));
    _landedIds.remove(id);
    // Signals just when an entry was really removed, so dropping an id twice is harmless. The
    // notice is not touched here; callers take it down themselves.
    if (_uploads.remove(id) > 0) {
        _order.removeAll(id);
        emit changed();
    }
}

void SendsInFlight::seen(const QList<qint64> &messageIds)
{
    if (_landedIds.isEmpty())
        return;
    // A copy again, because drop removes entries from _landedIds during the loop.
    const auto landed = _landedIds;
    for (auto it = landed.cbegin(); it != landed.cend(); ++it) {
        if (messageIds.contains(it.value()))
            drop(it.key());
    }
}

QList<PendingAttachment> SendsInFlight::inConversation(ChatScope scope, qint64 id) const
{
    QList<PendingAttachment> out;
    for (const QString &key : _order) {
        const PendingAttachment &upload = _uploads[key];
        // A group and a person may have the same number, so the scope decides which id is
        // compared.
        if (upload.scope == scope && (scope == ChatScope::group ? upload.groupId : upload.peerId) == id)
            out << upload;
    }
    return out;
}

std::optional<PendingAttachment> SendsInFlight::upload(const QString &id) const
{
    if (!_uploads.contains(id))
        return std::nullopt;
    return _uploads.value(id);
}

void SendsInFlight::notice(const PendingAttachment &upload)
{
    if (!_notices)
        throw StateError(QStringLiteral("The upload notices were never set."));
    const QString title = upload.name.isEmpty() ? chatAttachmentLabel(upload.kind) : upload.name;
    // Unknown progress is shown as 0.
    _notices->show(upload, title, upload.progress().value_or(0), stopPrefix + upload.id);
}

void SendsInFlight::takeDownNotice(const QString &id)
{
    if (_notices)
        _notices->takeDown(id);
}

} // namespace zelmor
