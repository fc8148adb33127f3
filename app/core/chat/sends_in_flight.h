#pragma once

// The attachments on their way to the chat server. Uploads run in the background so they go on
// while the user leaves the conversation; any open conversation shows their progress, failure
// and retry.
#include "core/chat/chat_attachment.h"
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class HttpCancelToken;
class KeptVideos;
class SharedPrefsStorageService;
class UploadNotices;

struct PendingAttachment
{
    QString id;
    ChatScope scope = ChatScope::branch;
    qint64 peerId = 0;
    qint64 groupId = 0;
    ChatAttachmentKind kind = ChatAttachmentKind::file;
    QString name;
    qint64 totalBytes = 0; // 0 or less: unknown
    QByteArray bytes;
    QString path;
    qint64 durationMs = 0;
    QString levels;
    QString body;
    QString groupKey;
    QByteArray poster;
    double preparing = -1; // 0..1 while being prepared, -1 otherwise
    bool willPrepare = false;
    QString smallPath;
    int width = 0;
    int height = 0;
    bool arrived = false;
    qint64 sentBytes = 0;
    AttachmentSendError error = AttachmentSendError::none;
    int limitMb = 0;
    int sentMb = 0;
    std::shared_ptr<HttpCancelToken> cancelToken;
    // The server and account it was begun under; it never goes out under another.
    QString accountScope;

    [[nodiscard]] bool isPreparing() const { return preparing >= 0 && error == AttachmentSendError::none; }
    [[nodiscard]] std::optional<double> progress() const;
    [[nodiscard]] QString progressLabel() const;
    [[nodiscard]] bool canRetry() const { return error != AttachmentSendError::none && attachmentErrorCanRetry(error); }
    [[nodiscard]] QString message() const { return attachmentErrorMessage(error, kind, limitMb, sentMb); }
};

struct SendLanded
{
    ChatScope scope = ChatScope::branch;
    qint64 peerId = 0;
    qint64 groupId = 0;
    ChatAttachmentKind kind = ChatAttachmentKind::file;

    [[nodiscard]] bool isIn(ChatScope inScope, qint64 id) const
    {
        return scope == inScope && id == (scope == ChatScope::group ? groupId : peerId);
    }
};

enum class PictureProgress { waiting, going, arrived, refused };

struct PictureBeingSent
{
    QByteArray bytes; // the preview; empty when the picture was unreadable
    double shape = 1.0; // width to height
    PictureProgress progress = PictureProgress::waiting;
};

// The pictures the thread is sending together, shown while they go.
struct SendOnItsWay
{
    QList<PictureBeingSent> pictures;
    QString caption;
    QString groupKey; // empty for a single picture

    // A copy with picture i set to `progress`; unchanged when i is outside the list.
    [[nodiscard]] SendOnItsWay markAt(int i, PictureProgress progress) const;
    // Only the refused pictures, for a second try, with the caption and key kept.
    [[nodiscard]] SendOnItsWay onlyTheRefused() const;
    [[nodiscard]] bool isEmpty() const { return pictures.isEmpty(); }
    [[nodiscard]] bool anythingRefused() const;
    [[nodiscard]] int arrived() const;
    [[nodiscard]] bool everythingArrived() const { return !pictures.isEmpty() && arrived() == pictures.size(); }
};

// The sending notice of an upload, with its stop action "send-stop:" + id.
class UploadNotices
{
public:
    virtual ~UploadNotices();
    virtual void show(const PendingAttachment &upload, const QString &title, double howFar, const QString &stopAction) = 0;
    virtual void takeDown(const QString &uploadId) = 0;
};

class SendsInFlight : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 keepAfterLandingMs = 12'000;
    static constexpr qint64 bytesPerMb = 1'048'576;

    SendsInFlight(Clock &clock, QObject *parent = nullptr);
    // `videos` adopts each video sent from a file.
    SendsInFlight(Clock &clock, KeptVideos &videos, QObject *parent = nullptr);
    static SendsInFlight &instance();

    // The notices of uploads; the program sets the desktop's at start-up. Unset, an upload fails
    // loudly rather than going on without its notice.
    void setNotices(std::shared_ptr<UploadNotices> notices) { _notices = std::move(notices); }

    // Registers the attachment and uploads it; completes when the upload has ended.
    QCoro::Task<> begin(std::shared_ptr<SharedPrefsStorageService> prefs, PendingAttachment attachment, int limitMb);
    // Registers all of them at once and uploads them one after the other, in the order given;
    // the queue, not the caller, carries them to the end.
    QCoro::Task<> beginInOrder(std::shared_ptr<SharedPrefsStorageService> prefs, QList<PendingAttachment> attachments, int limitMb);
    // Runs a stopped upload once more.
    QCoro::Task<> again(std::shared_ptr<SharedPrefsStorageService> prefs, QString id, int limitMb);
    // Cancels and removes an upload.
    void stop(const QString &id);
    // Removes an upload without cancelling it.
    void forget(const QString &id);
    // Removes the landed uploads whose messages the thread now lists.
    void seen(const QList<qint64> &messageIds);
    // Stops and removes every upload (sign-out and account switch).
    void stopAll();

    [[nodiscard]] QList<PendingAttachment> inConversation(ChatScope scope, qint64 id) const;
    [[nodiscard]] std::optional<PendingAttachment> upload(const QString &id) const;
    [[nodiscard]] int count() const { return int(_order.size()); }
    [[nodiscard]] const std::optional<SendLanded> &landed() const { return _landed; }

    // A pressed notice action: "send-stop:" + id stops that upload and is taken (true).
    static bool takePress(const QString &actionId);

signals:
    void changed();
    void landedChanged();

private:
    QCoro::Task<> run(std::shared_ptr<SharedPrefsStorageService> prefs, QString id, int limitMb);
    // Puts a new upload in the list with its notice; answers its id.
    QString enlist(const SharedPrefsStorageService &prefs, PendingAttachment attachment);
    void put(const PendingAttachment &upload);
    void drop(const QString &id);
    void itLanded(const QString &id, qint64 messageId);
    void stopWith(const QString &id, AttachmentSendError error, int limitMb, int sentMb);
    void notice(const PendingAttachment &upload);
    void takeDownNotice(const QString &id);

    Clock &_clock;
    KeptVideos &_videos;
    std::shared_ptr<UploadNotices> _notices;
    QHash<QString, PendingAttachment> _uploads;
    QStringList _order;
    int _counter = 0;
    QHash<QString, qint64> _landedIds;
    QHash<QString, quint64> _keepTimers;
    std::optional<SendLanded> _landed;
};

} // namespace zelmor
