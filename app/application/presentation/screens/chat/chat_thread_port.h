#pragma once

// What the picture, file and bubble views of a conversation read and call. The conversation
// thread derives from it: it hands over its messages and its sends on their way through the
// protected setters and carries out the actions; the views bind to nothing else. Later views
// (videos, voice, places) add their operations here.
#include "application/presentation/screens/chat/widgets/attachment_sheet.h"
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "core/async/async.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/chat_send_results.h"
#include "core/chat/kept_videos.h"
#include "core/chat/pictures_together.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/thread_drawing.h"
#include "core/chat/voice_files.h"
#include "core/chat/voice_playback.h"
#include "core/time/clock.h"

#include <QAbstractListModel>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace zelmor {

class ChatThreadPort;
struct ChatVideoPlayerInputs;

// The rows of the thread, oldest first: one per entry (a message, or pictures sent together)
// with where it stands in its run and the lines above it.
class ChatThreadRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the thread port provides it")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "text", "picture", "album", "file", "place", "live", "help", "voice", "video"
        MessageIdRole,
        MessageIdsRole,
        MineRole,
        SenderRole,
        BodyRole,
        FirstInRunRole,
        LastInRunRole,
        DayBreakRole, // the date line's words; empty when none stands above
        DividerRole,
        PictureWidthRole,
        PictureHeightRole,
        HasMediaRole,
        FileNameRole,
        FileSizeRole,
        FileMimeRole,
        CanDownloadRole,
        VoiceLengthRole, // ms, the attachment's length
        VoiceLevelsRole, // the attachment's level digits
        HasVoiceTrackRole, // the voice message can be played
        // ---- List ----
        SenderIdRole,
        HasAvatarRole,
        EditedRole,
        PinnedRole,
        ClockRole, // "09:05", empty without a time
        StatusRole, // "pending", "sent" or "read"
        QuotedIdRole, // 0 when the message answers none
        QuotedSenderRole, // trimmed; "Message" when blank
        QuotedPreviewRole,
        QuotedDeletedRole,
        ForwardedFromRole, // trimmed; empty when not forwarded
        CanSelectRole,
        CanReplyRole,
        RightToLeftRole, // the body's words run right to left
        TimeRoomRole, // room kept free at the end of the body's last line for the time line
        HasReactionsRole,
        PhotoExpiredRole, // a timed picture that is gone
        // ---- end list ----
    };
    explicit ChatThreadRows(ChatThreadPort &port);
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void reset();

private:
    ChatThreadPort &_port;
};

class ChatThreadPort : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatThreadPort)
    QML_UNCREATABLE("the conversation thread provides it")
    Q_PROPERTY(ChatThreadRows *rows READ rows CONSTANT)
    // The pictures of the user's send on its way: [{progress}] ("waiting", "going", "arrived",
    // "refused"), with the caption; the card shows nothing when empty.
    Q_PROPERTY(QVariantList sendingPictures READ sendingPictures NOTIFY sendingChanged)
    Q_PROPERTY(QString sendingCaption READ sendingCaption NOTIFY sendingChanged)
    // The send has ended with refused pictures only: "Try again" and "Discard" are offered.
    Q_PROPERTY(bool sendEndedWithRefusals READ sendEndedWithRefusals NOTIFY sendingChanged)
    // The pinned messages shown, the latest first: [{id, line}].
    Q_PROPERTY(QVariantList pins READ pins NOTIFY changed)
    // Videos: the user's attachments uploading in the background, one bubble each: {id, kind,
    // title, totalBytes, readableTotal, failed, progress (-1 unknown), progressLabel, message,
    // canRetry, arrived, width, height, poster (a data address or empty), fromFile}.
    Q_PROPERTY(QVariantList uploads READ uploads NOTIFY uploadsChanged)
    // ---- Composer: the words being written and the state the composer shows ----
    Q_PROPERTY(QString composerText READ composerText NOTIFY composerTextChanged)
    Q_PROPERTY(bool composerBusy READ composerBusy NOTIFY composerChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY composerChanged)
    Q_PROPERTY(QString editingText READ editingText NOTIFY composerChanged)
    // The sender of the message being answered; empty when not replying.
    Q_PROPERTY(QString replyingTo READ replyingTo NOTIFY composerChanged)
    Q_PROPERTY(QString replyingText READ replyingText NOTIFY composerChanged)
    Q_PROPERTY(int cooldownLeft READ cooldownLeft NOTIFY composerChanged)
    Q_PROPERTY(int cooldownTotal READ cooldownTotal NOTIFY composerChanged)
    Q_PROPERTY(QString composerError READ composerError NOTIFY composerChanged)
    // ---- List ----
    // The first history is on its way: placeholder rows stand where the messages go.
    Q_PROPERTY(bool loading READ loading NOTIFY listStateChanged)
    Q_PROPERTY(bool canRead READ canRead NOTIFY listStateChanged)
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY listStateChanged)
    // A group whose operator stopped the user writing.
    Q_PROPERTY(bool quietened READ quietened NOTIFY listStateChanged)
    // What fills the thread under its top bar: "off" (reading is turned off), "loading",
    // "list" (messages or uploads on their way) or "empty".
    Q_PROPERTY(QString body READ body NOTIFY listStateChanged)
    // The note of the "off" body, and the read-only note that stands for the composer (empty
    // while the user may write).
    Q_PROPERTY(QString readingOffNote READ readingOffNote NOTIFY listStateChanged)
    Q_PROPERTY(QString readOnlyNote READ readOnlyNote NOTIFY listStateChanged)
    // The message lit up after it was shown; 0 when none.
    Q_PROPERTY(qint64 flashing READ flashing NOTIFY flashingChanged)
    // ---- end list ----
    // The trimmed search text the cursor was last settled for (case kept); the results bar stands
    // while it is not empty.
    Q_PROPERTY(QString matchedFor READ matchedFor NOTIFY searchChanged)
    // The results bar: how many held messages match, the current one (1-based; 0 with none), and
    // whether older and newer matches are there to step to.
    Q_PROPERTY(int matchTotal READ matchTotal NOTIFY searchChanged)
    Q_PROPERTY(int matchPosition READ matchPosition NOTIFY searchChanged)
    Q_PROPERTY(bool canGoOlder READ canGoOlder NOTIFY searchChanged)
    Q_PROPERTY(bool canGoNewer READ canGoNewer NOTIFY searchChanged)
    // The message the cursor stands on; 0 with no matches.
    Q_PROPERTY(qint64 currentMatchId READ currentMatchId NOTIFY searchChanged)
    // The server's hits the thread did not hold when they came: [{id, sender, body, ago}], and the
    // line that offers them ("" when none).
    Q_PROPERTY(QVariantList furtherBackRows READ furtherBackRows NOTIFY searchChanged)
    Q_PROPERTY(QString furtherBackLine READ furtherBackLine NOTIFY searchChanged)

public:
    explicit ChatThreadPort(QObject *parent = nullptr);
    ~ChatThreadPort() override;

    [[nodiscard]] ChatThreadRows *rows() const { return _rows; }
    [[nodiscard]] const QList<ChatEntry> &entries() const { return _entries; }
    [[nodiscard]] const QList<ThreadMarks> &marks() const { return _marks; }
    [[nodiscard]] const QList<ChatMessage> &messages() const { return _messages; }
    // The present moment of the last hand-over: the date lines are worded against it.
    [[nodiscard]] const QDateTime &now() const { return _now; }
    // The message shown under this id, or none.
    [[nodiscard]] const ChatMessage *messageById(qint64 id) const;
    [[nodiscard]] std::optional<ChatMedia> mediaOf(qint64 messageId) const;
    [[nodiscard]] const SendOnItsWay &sendOnItsWay() const { return _sending; }
    [[nodiscard]] QVariantList sendingPictures() const;
    [[nodiscard]] QString sendingCaption() const { return _sending.caption.trimmed(); }
    [[nodiscard]] bool sendEndedWithRefusals() const { return _sendEnded && _sending.anythingRefused(); }

    // The refusal word the server put on the message's media; empty when none.
    Q_INVOKABLE QString refusedWordOf(qint64 messageId) const;
    Q_INVOKABLE QString previewOf(qint64 messageId) const;
    // The message carries the server's media facts.
    Q_INVOKABLE bool hasMedia(qint64 messageId) const { return mediaOf(messageId).has_value(); }
    Q_INVOKABLE bool isVideo(qint64 messageId) const;
    // The messages the gallery pages through and where it opens, for a tap on this picture:
    // {ids, startAt}; ids empty when the picture is not among them.
    Q_INVOKABLE QVariantMap galleryFor(qint64 messageId) const;

    // A picture was tapped (the thread opens the gallery or its single viewer), held (the
    // message menu), or a file was tapped.
    Q_INVOKABLE virtual void openPicture(qint64 messageId) = 0;
    Q_INVOKABLE virtual void holdMessage(qint64 messageId) = 0;
    Q_INVOKABLE virtual void openAttachment(qint64 messageId) = 0;
    // The server refused a picture: the thread refreshes, so it is shown as the server now says.
    Q_INVOKABLE virtual void pictureRefused(qint64 messageId) = 0;
    // The plain address of a picture without server media facts, and of a video's poster.
    Q_INVOKABLE virtual QString pictureAddress(qint64 messageId) const = 0;
    Q_INVOKABLE virtual QString posterAddress(qint64 messageId) const = 0;
    // The gallery's save action: offered only where the conversation allows it.
    Q_INVOKABLE virtual bool maySave(qint64 messageId) const = 0;
    Q_INVOKABLE virtual void savePicture(qint64 messageId) = 0;
    // "Try again" and "Discard" of the card of pictures on their way.
    Q_INVOKABLE virtual void sendTheRestAgain() = 0;
    Q_INVOKABLE virtual void forgetWhatDidNotGo() = 0;

    // Places. The place of a message's body: {latitude, longitude}, empty when it holds none.
    Q_INVOKABLE QVariantMap placeOf(qint64 messageId) const;
    // A live place message's state: {sharing, secondsLeft, latitude, longitude, movedAt, stopped}.
    Q_INVOKABLE QVariantMap liveOf(qint64 messageId) const;
    // A call for help's facts: {askedAt, latitude, longitude, accuracyM, live, positionAt}.
    Q_INVOKABLE QVariantMap sosOf(qint64 messageId) const;
    Q_INVOKABLE bool maySeeWhereTheyAre(qint64 messageId) const;
    // The place page for a message's place (the live one from a live card).
    Q_INVOKABLE virtual void openPlace(qint64 messageId, bool fromLiveCard) = 0;
    // The live card's "Stop".
    Q_INVOKABLE virtual void stopSharing(qint64 messageId) = 0;
    // The send-a-place sheet answered {latitude, longitude, forSeconds}.
    Q_INVOKABLE virtual void sendThePlace(const QVariantMap &place) = 0;
    // Voice: the playable track of a shown message, and those of the whole conversation in
    // thread order. The address names the attachment without the session, which the voice store
    // adds as a header when it fetches.
    [[nodiscard]] std::optional<VoiceTrack> _voiceTrackOf(const ChatMessage &message) const;
    [[nodiscard]] QList<VoiceTrack> _voicesOfThisConversation() const;
    // A voice bubble's play button: plays the conversation's voice messages from this one.
    Q_INVOKABLE void pressVoice(qint64 messageId);
    // Hold-to-speak handed over a recording; the thread uploads it and does not wait.
    Q_INVOKABLE void sendSpoken(const QString &file, qint64 durationMs, const QString &levels);
    // Scrolls the message into view and flashes it, or says it is further back than the thread
    // holds (a pin, the voice line).
    Q_INVOKABLE virtual void jumpTo(qint64 messageId) = 0;
    [[nodiscard]] QVariantList pins() const;
    // Videos. What a video bubble draws: {width, height, bytes, duration, hasPoster, hasMedia,
    // size ("high" or "small"), sizeBytes, posterAddress}; empty for no such message.
    Q_INVOKABLE QVariantMap videoOf(qint64 messageId) const;
    // The slot of the message's video in `size`, looked up on disk first.
    Q_INVOKABLE zelmor::VideoStateWatch *videoSlot(qint64 messageId, const QString &size);
    // The bubble's badge: start the download of the chosen size, or stop both.
    Q_INVOKABLE void fetchVideo(qint64 messageId);
    Q_INVOKABLE void stopVideo(qint64 messageId);
    // The play button: the full-screen player, through the router.
    Q_INVOKABLE void openVideo(qint64 messageId);
    // The badge's figures for the slot's state: "arrived / total" while coming, the total when
    // absent, none when whole. The total is the server's, else `sizeBytes`, else `bytes`.
    Q_INVOKABLE static QString badgeFigures(zelmor::VideoStateWatch *slot, qint64 sizeBytes, qint64 bytes);
    static QString videoFigures(const VideoState &state, qint64 sizeBytes, qint64 bytes);
    [[nodiscard]] ChatVideoPlayerInputs playerInputsFor(const ChatMessage &message);
    [[nodiscard]] QVariantList uploads() const;
    // The upload bubble's actions; `watchUpload` plays a video being sent from its own file.
    Q_INVOKABLE virtual void stopUpload(const QString &id) = 0;
    Q_INVOKABLE virtual void retryUpload(const QString &id) = 0;
    Q_INVOKABLE virtual void removeUpload(const QString &id) = 0;
    Q_INVOKABLE void watchUpload(const QString &id);
    // Where the video downloads and the player read the session.
    [[nodiscard]] virtual std::shared_ptr<SharedPrefsStorageService> videoPrefs() const = 0;
    // "Show in chat" of the player: the thread scrolls to the message.
    virtual void showInThread(qint64 messageId) = 0;

    // The message menu and reactions.
    // A bubble was tapped or clicked with the secondary button: the menu against it (`bubble` in
    // global coordinates), then the thread carries out the answer. Nothing for a deleted message
    // or one that offers nothing.
    Q_INVOKABLE void openMessageMenu(qint64 messageId, QRectF bubble, QQuickItem *context);
    // The thread's own handling of a menu action, and of a reaction: an emoji, or the empty text
    // to take the user's own back.
    virtual void doWithMessage(const ChatMessage &message, MessageAction action) = 0;
    virtual QCoro::Task<> _react(ChatMessage message, QString emoji) = 0;
    // A pill or the menu's quick reactions; not awaited.
    Q_INVOKABLE void react(qint64 messageId, const QString &emoji);
    // A shown message's reactions for its strip: [{emoji, count, mine, people}].
    Q_INVOKABLE QVariantList reactionsOf(qint64 messageId) const;
    // A pill's long press and the menu's "Who reacted": the sheet over the thread.
    Q_INVOKABLE void showWhoReacted(qint64 messageId) { emit whoReactedWanted(messageId); }
    // The sheet's loading: calls `done` with [{id, name, hasAvatar, emoji}], or null on failure.
    Q_INVOKABLE virtual void whoReacted(qint64 messageId, const QJSValue &done) = 0;
    // A reacting person's picture address, or the empty text.
    Q_INVOKABLE virtual QString reactionPicture(qint64 personId, bool hasAvatar) const = 0;
    // The server lets the user have messages read aloud.
    [[nodiscard]] virtual bool speechAllowed() const = 0;
    [[nodiscard]] bool canSpeak(const ChatMessage &message) const { return !message.body.trimmed().isEmpty() && speechAllowed(); }
    // ---- Composer ----
    [[nodiscard]] QString composerText() const { return _composerText; }
    [[nodiscard]] bool composerBusy() const { return _busy; }
    [[nodiscard]] bool editing() const { return _editId > 0; }
    [[nodiscard]] QString editingText() const { return _editingText; }
    [[nodiscard]] QString replyingTo() const { return _replyTo > 0 ? _replyingTo : QString {}; }
    [[nodiscard]] QString replyingText() const { return _replyingText; }
    [[nodiscard]] int cooldownLeft() const { return _cooldownLeft; }
    [[nodiscard]] int cooldownTotal() const { return _cooldownTotal; }
    [[nodiscard]] QString composerError() const { return _composerError; }
    // The field changed: its text and selection, as the field holds them.
    Q_INVOKABLE void typed(const QString &text, int selectionStart, int selectionEnd);
    Q_INVOKABLE void selected(int selectionStart, int selectionEnd);
    // The composer's buttons and keys.
    Q_INVOKABLE void send() { startDetached(_send(), QStringLiteral("chat composer send")); }
    Q_INVOKABLE void cancelReply() { _cancelReply(); }
    Q_INVOKABLE void cancelEdit() { _cancelEdit(); }
    Q_INVOKABLE void writeEmoji(const QString &emoji) { _writeEmoji(emoji); }
    Q_INVOKABLE void backspace() { _backspace(); }
    // Ctrl+V: a picture on the clipboard goes out as the keyboard's picture; anything else that
    // is not text is refused with a toast. False when the field should paste the text itself.
    Q_INVOKABLE bool pasteFromClipboard();
    // The message menu's "Reply" and "Edit" (the thread's doWithMessage).
    void startReplying(const ChatMessage &message);
    void startEditing(const ChatMessage &message);

    QCoro::Task<> _send();
    void _startCooldown(int seconds);
    void _cancelReply();
    void _cancelEdit();
    void _clearComposerErrorOnEdit();
    // The line under the composer for something that was not sent ("" clears it).
    void _showComposerError(const QString &error);
    void _writeEmoji(const QString &text);
    void _backspace();
    // Content inserted by the keyboard (on the desktop: pasted): its bytes go out as one picture.
    void _sendWhatTheKeyboardGave(const QByteArray &bytes, const QString &mime);
    // The last words sent here, refused when sent again outside a private conversation.
    [[nodiscard]] const QString &lastSentWords() const { return _lastSent; }

    // ---- Attaching and information ----
    // The composer's Attach: the sheet is asked for (attachWanted) with what the account may send,
    // unless the thread is busy or nothing is offered.
    Q_INVOKABLE void attach() { _attach(); }
    void _attach();
    // What the account may attach now, from its capabilities.
    [[nodiscard]] AttachmentOffer attachmentOffer() const;
    // The sheet answered {choice, file: {path, name, size}, place, card: {userId, displayName, handle}}.
    Q_INVOKABLE void attachmentPicked(const QVariantMap &picked);
    // The contact panel's people: calls `done` with [{userId, displayName, handle}], empty on failure.
    Q_INVOKABLE virtual void loadPeople(const QJSValue &done) = 0;
    // The card of a contact message: {userId, name}, empty when the message carries none.
    Q_INVOKABLE QVariantMap contactOf(qint64 messageId) const;
    // A card was tapped: that person's profile.
    Q_INVOKABLE void openContact(qint64 messageId);
    virtual void openPerson(qint64 userId, const QString &name) = 0;
    // ---- end ----
    // ---- List ----
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool canRead() const { return _canRead; }
    [[nodiscard]] bool canWrite() const { return _canWrite; }
    [[nodiscard]] bool quietened() const { return _quietened; }
    [[nodiscard]] QString body() const;
    [[nodiscard]] QString readingOffNote() const;
    [[nodiscard]] QString readOnlyNote() const;
    [[nodiscard]] qint64 flashing() const { return _flashing; }
    // The list's foot is in view: no position reported yet, or at most 40 px from the newest end.
    Q_INVOKABLE bool isNearBottom() const { return !_offsetFromBottom || *_offsetFromBottom <= 40; }
    // The view reports its distance from the newest end after every move.
    Q_INVOKABLE void listMoved(double offsetFromBottom) { _offsetFromBottom = std::max(0.0, offsetFromBottom); }
    // After a refresh, a send or an upload: back to the newest message, unless the list keeps a
    // message still or has no position yet.
    void jumpToBottom();
    // Shows the message (the row that draws it, 35 % down the window) and lights it up for a
    // second; a toast when the thread does not hold it.
    Q_INVOKABLE void showQuoted(qint64 id);
    // Lights the message up for a second; a new flash restarts the second.
    void flash(qint64 id);
    // The row that draws the message: the album that holds it, else its own; -1 when not shown.
    Q_INVOKABLE int rowOf(qint64 id) const;
    // While set, nothing jumps to the bottom (a message is being kept where it stands).
    void setStayingPut(bool staying) { _stayingPut = staying; }
    // ---- end list ----
    [[nodiscard]] const QString &searchText() const { return _searchText; }
    // Positions in messages() of the held messages whose body or sender name holds the trimmed
    // search text, case ignored; ascending.
    [[nodiscard]] const QList<int> &matches() const { return _matches; }
    [[nodiscard]] QString matchedFor() const { return _matchedFor; }
    [[nodiscard]] int matchAt() const { return _matchAt; }
    [[nodiscard]] int matchTotal() const { return int(_matches.size()); }
    [[nodiscard]] int matchPosition() const { return _matches.isEmpty() ? 0 : _matchAt + 1; }
    [[nodiscard]] bool canGoOlder() const { return !_matches.isEmpty() && _matchAt > 0; }
    [[nodiscard]] bool canGoNewer() const { return !_matches.isEmpty() && _matchAt < _matches.size() - 1; }
    [[nodiscard]] qint64 currentMatchId() const;
    // The results bar's arrows: -1 older, +1 newer; the match stepped to is brought into view.
    Q_INVOKABLE void stepMatch(int delta);
    [[nodiscard]] const QList<ChatMessage> &furtherBack() const { return _furtherBack; }
    [[nodiscard]] const QString &askedServerFor() const { return _askedServerFor; }
    [[nodiscard]] QVariantList furtherBackRows() const;
    [[nodiscard]] QString furtherBackLine() const;
    // A hit picked in the further-back sheet: shown when the thread holds it by now, else the
    // toast that it is further back.
    Q_INVOKABLE void pickFurtherBack(qint64 messageId) { showQuoted(messageId); }
    // What the information pages found: a picture opens the picture viewer, anything else the
    // attachment.
    Q_INVOKABLE virtual void openWhatWasFound(qint64 messageId);
    void openWhatWasFound(const ChatMessage &message);

    // The picture may be shown in this client; otherwise its bubble shows the needs-app panel.
    Q_INVOKABLE bool mayShowPhoto(qint64 messageId) const;
    // A timed picture's countdown: {timed, expiresAt (invalid when none), ttlSeconds}.
    Q_INVOKABLE QVariantMap timedOf(qint64 messageId) const;
    // A timed picture's badge ran out: the thread reads the conversation again.
    Q_INVOKABLE virtual void timedPictureRanOut(qint64 messageId) = 0;
    static bool mayKeepVideo(const ChatMessage &message);
    static QString videoPath(const ChatMessage &message, VideoSize size);
    static qint64 videoBytes(const ChatMessage &message, VideoSize size);

signals:
    void changed();
    void sendingChanged();
    void uploadsChanged();
    void composerChanged();
    void composerTextChanged();
    // The thread put new words in the field: the field takes them with the caret at `caret`.
    void composerReplaced(const QString &text, int caret);
    // A reply or an edit began: the field takes the keyboard, so the user can write at once.
    void composerFocusWanted();
    // The thread wants the gallery shown over it.
    void galleryWanted(const QVariantList &ids, int startAt);
    // The sheet of who reacted to this message, over the thread.
    void whoReactedWanted(qint64 messageId);
    // ---- Attaching and information ----
    // The attachment sheet over the thread, with AttachmentOffer::toMap.
    void attachWanted(const QVariantMap &offer);
    // ---- end ----
    // ---- List ----
    void listStateChanged();
    void flashingChanged();
    // The view goes to the newest end at once.
    void jumpToBottomWanted();
    // The view scrolls `row` into view 35 % down its window, animated.
    void rowWanted(int row);
    // ---- end list ----
    void searchChanged();

protected:
    // The shown messages, oldest first; `now` dates those without a time.
    void setMessages(QList<ChatMessage> messages, const QDateTime &now, std::optional<qint64> dividerId = std::nullopt);
    // `ended`: the send is over and holds only what was refused.
    void setSendOnItsWay(SendOnItsWay sending, bool ended);
    // The account whose server the voice addresses and sender pictures name.
    void setAccount(std::shared_ptr<SharedPrefsStorageService> prefs) { _account = std::move(prefs); }
    [[nodiscard]] const std::shared_ptr<SharedPrefsStorageService> &account() const { return _account; }
    // Uploads one recording into the conversation shown.
    virtual QCoro::Task<> _sendSpoken(SpokenMessage spoken) = 0;
    // The uploads of this conversation, as the sends in flight list them.
    void setUploads(QList<PendingAttachment> uploads);
    // One message's reactions changed: its rows stay as they are, so the strips under them keep
    // their pills and move them in and out.
    void setReactionsOf(qint64 messageId, const QList<MessageReaction> &reactions);
    // ---- Composer: what the thread does with the words ----
    // The clock of the send pause.
    void setComposerClock(Clock &clock) { _composerClock = &clock; }
    [[nodiscard]] virtual bool _isPrivateConversation() const = 0;
    // Sends the words (held for later by the thread when there is no connection).
    virtual QCoro::Task<ChatSendResult> _sendWords(QString body, qint64 replyTo, QString quotedText) = 0;
    // Saves the edit (held for later when there is no connection).
    virtual QCoro::Task<ChatSendResult> _saveEdit(qint64 messageId, QString body) = 0;
    // Sends one picture under `name`.
    virtual void _sendPicture(QByteArray bytes, QString name) = 0;
    void setComposerBusy(bool busy);
    // ---- Attaching and information ----
    // The picker of the desktop for pictures, videos or both, as the options allow.
    virtual void _openPicturePicker(AttachmentOptions options) = 0;
    // Uploads a file of this device as a file attachment, under `name`.
    virtual void _uploadFile(QString path, QString name, qint64 size) = 0;
    // Sends the colleague's card as a contact message.
    virtual QCoro::Task<> _sendTheirCard(PeerCard person) = 0;
    // ---- end ----
    // ---- Thread state ----
    // Puts words back in the composer (caret at their end) with an error line, or none.
    void giveBackWords(const QString &text, const QString &error);
    // The passage of the reply set last, sent as its quote.
    void setQuote(const QString &passage);
    // ---- end thread state ----
    // ---- List ----
    void setLoading(bool loading);
    void setAccess(bool canRead, bool canWrite, bool quietened);
    // ---- end list ----
    // The search text changed: matches and the cursor settle for it at once.
    void setSearchText(const QString &text);
    // The server's answer for `askedFor`, with what the thread held already left out.
    void setFurtherBack(QList<ChatMessage> hits, const QString &askedFor);

private:
    QCoro::Task<> openMessageMenuAsync(ChatMessage message, QRectF bubble, QPointer<QQuickItem> context);

    ChatThreadRows *_rows;
    QList<ChatMessage> _messages;
    QHash<qint64, qsizetype> _byId;
    QList<ChatEntry> _entries;
    QList<ThreadMarks> _marks;
    QDateTime _now;
    SendOnItsWay _sending;
    bool _sendEnded = false;
    std::shared_ptr<SharedPrefsStorageService> _account;
    QList<PendingAttachment> _uploads;
    // ---- Composer ----
    void replaceWords(const QString &text, int caret);
    Clock *_composerClock = nullptr;
    std::unique_ptr<Ticker> _cooldownTicker;
    QString _composerText;
    int _selectionStart = -1;
    int _selectionEnd = -1;
    bool _busy = false;
    qint64 _editId = 0;
    QString _editingText;
    QString _wordsBeforeEdit;
    qint64 _replyTo = 0;
    QString _replyingTo;
    QString _replyingText;
    int _cooldownLeft = 0;
    int _cooldownTotal = 0;
    QString _composerError;
    QString _lastSent;
    QString _quotedText;
    // ---- List ----
    bool _loading = false;
    // Nothing is read or written until the thread says so.
    bool _canRead = false;
    bool _canWrite = false;
    bool _quietened = false;
    std::optional<double> _offsetFromBottom;
    bool _stayingPut = false;
    qint64 _flashing = 0;
    std::optional<TimerId> _flashTimer;
    // ---- end list ----
    // Matches afresh for the list and the text (every hand-over of messages), then the cursor.
    void settleMatches();
    void bringMatchIntoView();
    QString _searchText;
    QList<int> _matches;
    QString _matchedFor;
    int _matchAt = 0;
    QList<ChatMessage> _furtherBack;
    QString _askedServerFor;
};

// What kind of row an entry is drawn as.
QString threadRowKind(const ChatEntry &entry);
// A picture message: an image (or video) with media facts, an image flag, or a picture attachment.
bool isPictureMessage(const ChatMessage &message);
// The width the time line takes at the end of the body, so it never covers words: nothing for
// places, contacts, or without a time, an edit or a pin; else 10, and 14 for the pin, 36 for
// "edited", 30 for the clock, 18 for the ticks of an own message.
int roomForTheTime(const ChatMessage &message);
// A video message: a video attachment, or video media facts without an attachment.
bool isVideoMessage(const ChatMessage &message);
// The user's own picture, or one that is not timed and whose capture the sender allowed on the
// message and on its media.
bool mayShowPhotoHere(const ChatMessage &message);

} // namespace zelmor
