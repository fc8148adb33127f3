#pragma once

// One conversation of any scope on screen: it shows the cached messages at once, reads the
// history again every 5 s while it is shown, lays the user's held edits and reactions over what
// the server answered, reports the conversation read, and writes: sends with a local echo, edits,
// drafts and prepared messages. The views reach it through its port.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/photo_send_options.h"
#include "core/chat/attachment_opener.h"
#include "core/chat/chat_cache.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/waiting_to_send.h"

#include <QJSEngine>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class AppPermissions;
struct GroupChat;
class AttachmentOpener;
class ChatDrafts;
class ChatUnreadStore;
class LivePlaceKeeper;
class SteadyPoll;
class WaitingToSend;
struct PreparedMessage;

// What the page hands the thread.
struct ChatThreadConfig
{
    ChatScope scope = ChatScope::branch;
    std::optional<qint64> recipientId;
    std::optional<qint64> groupId;
    QString peerName;
    bool canRead = false;
    bool canWrite = false;
    QString searchQuery;
    int unreadAtOpen = 0;
    // The private page reloads its list after a sent message or a saved edit.
    std::function<void()> onSent;
};

// The process-wide stores the thread works with; `processWide` gives the application's own.
struct ConversationThreadServices
{
    std::shared_ptr<SharedPrefsStorageService> prefs;
    Clock *clock = nullptr;
    ChatCache *cache = nullptr;
    ChatDrafts *drafts = nullptr;
    ChatUnreadStore *unread = nullptr;
    WaitingToSend *waiting = nullptr;
    SendsInFlight *sends = nullptr;
    LivePlaceKeeper *keeper = nullptr;
    AppNotifications *toasts = nullptr;

    static ConversationThreadServices processWide(std::shared_ptr<SharedPrefsStorageService> prefs);
};

// The key a text send travels under: microseconds since the epoch, the send's number in this
// thread, and a hash of the text, joined by "-".
QString chatClientKey(qint64 nowUtcUs, qint64 sendNumber, const QString &text);

// The reactions as they will be once the user's held reaction `mark` is applied ("" takes the
// user's own away). `me` is the user as a reacting person.
QList<MessageReaction> guessReactions(const QList<MessageReaction> &reactions, const QString &mark, const ReactionPerson &me);

// A quoted passage: the trimmed body, at most `units` UTF-16 units, cut between characters.
QString quotedPassage(const QString &body, int units = 500);

// What the place page of a message's place is opened with; empty for no such message.
QVariantMap placePageArgs(const ChatThreadPort &port, qint64 messageId, bool fromLiveCard);
// The gallery's save is offered for this message.
bool maySaveMessage(const ChatMessage *message);
// The answer handed to the sheet of who reacted: [{id, name, hasAvatar, emoji}], or null.
QJSValue whoReactedAnswer(QJSEngine &engine, const std::optional<QList<ReactionPerson>> &people);

// The dialog that asks before messages go: its title, its text, and the label of the box that
// deletes for the others too (empty when that is not offered).
struct DeleteQuestion
{
    QString title;
    QString text;
    QString bothWaysLabel;
    [[nodiscard]] QVariantMap toMap() const;
};
DeleteQuestion deleteQuestion(qsizetype count, bool offerBothWays, ChatScope scope, const QString &peerName);

// Where messages are passed on to.
struct ForwardTarget
{
    ChatScope scope = ChatScope::branch;
    std::optional<qint64> groupId;
    QString label;
    std::optional<qint64> personId;
    static std::optional<ForwardTarget> fromMap(const QVariantMap &map);
};
// The forward sheet: title, subtitle, the choices in order [{key, title, subtitle, icon, scope,
// groupId, label}] (a "person" scope asks which person), and the note shown instead of them.
struct ForwardSheet
{
    QString title;
    QString subtitle;
    QVariantList choices;
    QString nothingNote;
    [[nodiscard]] QVariantMap toMap() const;
};
ForwardSheet forwardSheet(const AppPermissions &permissions, bool inChannel, qsizetype howMany, const QList<GroupChat> &groups);
// The toast after several messages went out one by one; empty when none failed.
QString forwardFailureText(bool anyRefused, qsizetype succeeded);

class ConversationThread : public ChatThreadPort
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ConversationThreadState)
    QML_UNCREATABLE("the chat pages make it")
    // ---- Thread state ----
    // Chat is switched off for the account: the thread shows the locked note instead.
    Q_PROPERTY(bool locked READ locked NOTIFY stateChanged)
    // The first load has ended and nothing is listed.
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(QString peerName READ peerName CONSTANT)
    // ---- end thread state ----
    // Choosing: on while something is chosen; the chosen ids in the order chosen; what the two
    // bars offer for them: {copy, delete, more, reply, forward}.
    Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)
    Q_PROPERTY(QVariantList chosenIds READ chosenIdList NOTIFY choosingChanged)
    Q_PROPERTY(QVariantMap chosenOffers READ chosenOffers NOTIFY choosingChanged)
public:
    static constexpr qint64 pollMs = 5'000;
    static constexpr int cooldownAfterSendSeconds = 3;

    ConversationThread(ChatThreadConfig config, ConversationThreadServices services, QObject *parent = nullptr);
    ~ConversationThread() override;

    [[nodiscard]] const ChatThreadConfig &config() const { return _config; }
    // ---- Thread state ----
    [[nodiscard]] bool locked() const { return _locked; }
    [[nodiscard]] bool empty() const { return !_loadingNow && _messages.isEmpty() && _echoes.isEmpty(); }
    [[nodiscard]] bool loadingNow() const { return _loadingNow; }
    [[nodiscard]] QString peerName() const { return _config.peerName; }
    // The page shows or hides the thread: the history is polled only while shown, and read again
    // at once when shown again.
    Q_INVOKABLE void setShown(bool shown);
    [[nodiscard]] bool shown() const { return _shown; }
    // The conversation as last loaded, oldest first, and the echoes of sends still on their way.
    [[nodiscard]] const QList<ChatMessage> &loaded() const { return _messages; }
    [[nodiscard]] QList<ChatMessage> notYetThere() const;
    [[nodiscard]] std::optional<qint64> newMessagesFrom() const { return _newMessagesFrom; }
    [[nodiscard]] qint64 readUpTo() const { return _readUpTo; }
    [[nodiscard]] qint64 saidReadUpTo() const { return _saidReadUpTo; }
    [[nodiscard]] const QMap<qint64, QString> &heldEdits() const { return _heldEdits; }
    [[nodiscard]] const QMap<qint64, QString> &heldMarks() const { return _heldMarks; }
    // Completes when the first paint (cache, then the first answer) has ended.
    QCoro::Task<> firstPaint();
    // Reads the history and applies a good answer.
    QCoro::Task<> refresh(bool initial = false);
    // The highest id loaded; 0 when none.
    [[nodiscard]] qint64 newestMessageId() const;
    // The list with the held reactions and edits laid over it; forgets held edits the server has
    // caught up with.
    QList<ChatMessage> whatIDidToThem(QList<ChatMessage> list);
    // A prepared message picked from the bar; the text the composer held comes back when it did
    // not go.
    QCoro::Task<> sendPrepared(QString text);
    Q_INVOKABLE void pickPrepared(const QString &text) { startDetached(sendPrepared(text), QStringLiteral("chat prepared send")); }
    // A message's quote: replies to it with its text (cut) quoted.
    void startQuote(const ChatMessage &message);
    // ---- end thread state ----

    // The port's actions.
    void openPicture(qint64 messageId) override;
    void holdMessage(qint64 messageId) override;
    void openAttachment(qint64 messageId) override;
    void pictureRefused(qint64 messageId) override;
    QString pictureAddress(qint64 messageId) const override;
    QString posterAddress(qint64 messageId) const override;
    bool maySave(qint64 messageId) const override;
    void savePicture(qint64 messageId) override;
    void sendTheRestAgain() override;
    void forgetWhatDidNotGo() override;
    void openPlace(qint64 messageId, bool fromLiveCard) override;
    void stopSharing(qint64 messageId) override;
    void sendThePlace(const QVariantMap &place) override;
    void jumpTo(qint64 messageId) override;
    void stopUpload(const QString &id) override;
    void retryUpload(const QString &id) override;
    void removeUpload(const QString &id) override;
    std::shared_ptr<SharedPrefsStorageService> videoPrefs() const override { return _services.prefs; }
    void showInThread(qint64 messageId) override;
    void doWithMessage(const ChatMessage &message, MessageAction action) override;
    void whoReacted(qint64 messageId, const QJSValue &done) override;
    QString reactionPicture(qint64 personId, bool hasAvatar) const override;
    bool speechAllowed() const override;
    void timedPictureRanOut(qint64 messageId) override;
    // The attachment's address with the session as it is now; none without a session or a base.
    [[nodiscard]] std::optional<QString> _msgAttachmentUrl(qint64 messageId, bool poster = false) const;
    [[nodiscard]] std::optional<QString> _msgImageUrl(qint64 messageId) const;
    // ---- Attaching and information ----
    void loadPeople(const QJSValue &done) override;
    void openPerson(qint64 userId, const QString &name) override;
    // ---- end ----
    [[nodiscard]] bool choosing() const { return !_chosenIds.isEmpty(); }
    [[nodiscard]] const QList<qint64> &chosenIds() const { return _chosenIds; }
    [[nodiscard]] QVariantList chosenIdList() const;
    [[nodiscard]] QVariantMap chosenOffers() const;
    // The chosen messages in conversation order, and the rights all of them grant.
    [[nodiscard]] QList<ChatMessage> chosenMessages() const;
    [[nodiscard]] MessageRights chosenRights() const;
    Q_INVOKABLE void startChoosing(qint64 messageId);
    // A long press on a row of pictures sent together, and a tap on it while choosing.
    Q_INVOKABLE void startChoosingSend(const QVariantList &messageIds);
    Q_INVOKABLE void toggleChosen(qint64 messageId);
    Q_INVOKABLE void toggleChosenSend(const QVariantList &messageIds);
    Q_INVOKABLE void stopChoosing();
    Q_INVOKABLE bool isChosen(qint64 messageId) const { return _chosenIds.contains(messageId); }
    // The bars' buttons.
    Q_INVOKABLE void copyChosen();
    Q_INVOKABLE void deleteChosen();
    Q_INVOKABLE void forwardChosen();
    Q_INVOKABLE void replyToChosen();
    Q_INVOKABLE void moreAboutChosen(QRectF button, QQuickItem *context);
    // The delete dialog's answer, and the forward sheet's (an empty map: dismissed).
    Q_INVOKABLE void answerDelete(bool go, bool bothWays);
    Q_INVOKABLE void forwardTo(const QVariantMap &target);
    // The information sheet's loading: calls `done` with {readTotal, deliveredTotal,
    // recipientsTotal, recipients: [{userId, name, picture, read, delivered, readAgo,
    // deliveredAgo}]}, or null when it could not be had.
    Q_INVOKABLE void messageInfo(qint64 messageId, const QJSValue &done);
    // Where saved pictures and opened files are handed on (the desktop's program for them unless a
    // test says); set before the first is opened.
    void setOpenerLaunch(std::function<bool(const QString &)> launch) { _openerLaunch = std::move(launch); }
    QCoro::Task<> removeForEveryone(QList<qint64> ids);
    QCoro::Task<> hideForMe(QList<qint64> ids);
    QCoro::Task<> forwardOne(ChatMessage message, ForwardTarget target);
    QCoro::Task<> forwardSeveral(QList<ChatMessage> messages, ForwardTarget target);
    QCoro::Task<> pin(ChatMessage message, bool pinned);
    QCoro::Task<> readAloud(ChatMessage message);
    QCoro::Task<> saveImage(ChatMessage message);
    // A sender picture's address (the loader adds the session), and the path under the customer API
    // that a picture is fetched from when it is saved.
    [[nodiscard]] QString avatarUrl(qint64 userId) const;
    [[nodiscard]] QString msgImagePath(qint64 messageId) const;
    // The page's search field: matches and the cursor follow at once; the server is asked for
    // hits further back (one search at a time, asked again for the text typed meanwhile).
    Q_INVOKABLE void setSearchQuery(const QString &query);
    [[nodiscard]] bool askingServer() const { return _askingServer; }
    // The desktop's picker answered: local file addresses, for the kinds it was opened for.
    Q_INVOKABLE void picked(const QList<QUrl> &files, const QStringList &kinds);
    // The photo options sheet for `count` pictures: {title, subtitle, hint, showTimers,
    // timerNote, showSwitches, timers: [{seconds, label}], longestCaption, button, timedButton}.
    Q_INVOKABLE QVariantMap photoSheet(int count) const;
    // The sheet's answer {timerSeconds, allowScreenshots, allowSaving, caption}, or its dismissal.
    Q_INVOKABLE void photoOptionsChosen(const QVariantMap &answer);
    Q_INVOKABLE void photoOptionsDismissed();
    // A sent picture replaced by one picked in the picker; nothing while a batch is on its way.
    Q_INVOKABLE void replacePhoto(qint64 messageId);
    // Pictures that were not sent and are kept for "Try again".
    [[nodiscard]] const QList<PickedToSend> &keptToSendAgain() const { return _sendAgain.pictures; }
    [[nodiscard]] const QString &captionToSendAgain() const { return _sendAgain.caption; }
    QCoro::Task<> _sendThemTogether(QList<PickedToSend> pictures, QString caption, PhotoSendOptions options);
    QCoro::Task<> _sendOnePicture(QByteArray bytes, QString name);
    QCoro::Task<> _replacePickedPhoto(qint64 messageId, QString path);

signals:
    void stateChanged();
    void profileWanted(qint64 userId, const QString &name, const QString &avatarUrl);
    // Actions whose screens and work belong to the page around the thread.
    void attachmentWanted(qint64 messageId);
    void menuWanted(qint64 messageId);
    void saveWanted(qint64 messageId);
    // The desktop's picker for these kinds ("image", "video"), for several files or one.
    void picturePickerWanted(const QStringList &kinds, bool several);
    void choosingChanged();
    // The dialog before deleting, with DeleteQuestion::toMap; answered by answerDelete.
    void deleteAsked(const QVariantMap &question);
    // The forward sheet, with ForwardSheet::toMap; answered by forwardTo.
    void forwardAsked(const QVariantMap &sheet);
    // The information sheet of a message.
    void infoWanted(qint64 messageId);
    // The photo options sheet over the thread, for `count` pictures (photoSheet gives its texts).
    void photoOptionsWanted(int count);

protected:
    QCoro::Task<> _sendSpoken(SpokenMessage spoken) override;
    QCoro::Task<> _react(ChatMessage message, QString emoji) override;
    bool _isPrivateConversation() const override { return _config.scope == ChatScope::private_; }
    QCoro::Task<ChatSendResult> _sendWords(QString body, qint64 replyTo, QString quotedText) override;
    QCoro::Task<ChatSendResult> _saveEdit(qint64 messageId, QString body) override;
    void _sendPicture(QByteArray bytes, QString name) override;
    void _openPicturePicker(AttachmentOptions options) override;
    void _uploadFile(QString path, QString name, qint64 size) override;
    QCoro::Task<> _sendTheirCard(PeerCard person) override;

private:
    [[nodiscard]] ChatConversation conversation() const;
    [[nodiscard]] qint64 keyId() const;
    void show();
    void sayItWasRead(const QList<ChatMessage> &list, bool initial);
    void keepMyShares();
    void dropArrivedEchoes(const QList<ChatMessage> &list);
    void heldSendRefused(const QString &key);
    QCoro::Task<> stopSharingAsync(qint64 messageId);
    QCoro::Task<> sendThePlaceAsync(QVariantMap place);
    QCoro::Task<> whoReactedAsync(qint64 messageId, QJSValue done);
    QCoro::Task<> loadPeopleAsync(QJSValue done);
    // The account's upload size limit in megabytes.
    [[nodiscard]] int uploadLimitMb() const;
    QCoro::Task<> restoreDraft();
    void rememberDraft();
    void startPoll();
    QCoro::Task<> prime();

    ChatThreadConfig _config;
    ConversationThreadServices _services;
    std::shared_ptr<CustomerChatService> _chat;
    std::unique_ptr<SteadyPoll> _poll;
    std::optional<Shared<void>> _firstPaint;
    QSet<qint64> _refreshedFor;
    bool _shown = true;
    bool _primed = false;
    bool _locked = false;
    bool _loadingNow = true;
    bool _readUpToLoaded = false;
    qint64 _readUpTo = 0;
    qint64 _saidReadUpTo = 0;
    std::optional<qint64> _newMessagesFrom;
    QList<ChatMessage> _messages;
    // Echoes of sends on their way: the echo, its client key and the newest id known at the send.
    struct Echo
    {
        ChatMessage message;
        QString clientKey;
        qint64 newestAtSend = 0;
    };
    QList<Echo> _echoes;
    qint64 _nextLocalId = 0;
    QMap<qint64, QString> _heldMarks;
    QMap<qint64, QString> _heldEdits;
    bool _draftRestored = false;
    QMetaObject::Connection _heldRefused;
    void setChosen(QList<qint64> ids);
    void askAboutDeleting(QList<qint64> ids, bool offerBothWays);
    void askWhereToForward(QList<qint64> ids, bool chosen);
    [[nodiscard]] bool mayTakeItOut(const ChatMessage &message) const;
    void replaceReactions(qint64 messageId, const QList<MessageReaction> &reactions);
    QCoro::Task<HeldTry> sendTheMarkTheyChose(qint64 messageId);
    void heldMarkRefused(const QString &key);
    QCoro::Task<> infoAsync(qint64 messageId, QJSValue done);
    QList<qint64> _chosenIds;
    QList<qint64> _deleting;
    bool _offeredBothWays = false;
    QList<qint64> _forwarding;
    bool _forwardingChosen = false;
    // The reactions a message had before the user's held mark was guessed over them.
    QMap<qint64, QList<MessageReaction>> _marksBefore;
    std::function<bool(const QString &)> _openerLaunch;
    QCoro::Task<> askTheServerToSearch(QString text);
    bool _askingServer = false;
    struct SendAgain
    {
        QList<PickedToSend> pictures;
        PhotoSendOptions options;
        QString caption;
    };
    // Pasted pictures written here; whatever is left goes with the thread.
    struct TemporaryPictures
    {
        QStringList paths;
        TemporaryPictures() = default;
        TemporaryPictures(const TemporaryPictures &) = delete;
        TemporaryPictures &operator=(const TemporaryPictures &) = delete;
        ~TemporaryPictures();
        void drop(const PickedToSend &picture);
    };
    void _sendPickedPictures(QList<PickedToSend> files);
    QCoro::Task<> sendOne(int j, PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey);
    QCoro::Task<ImageSendOutcome> _sendOnePictureOfTheSend(
        PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey);
    QCoro::Task<ImageSendOutcome> _sendPickedImage(PickedToSend picture, PhotoSendOptions options, QString caption, QString groupKey);
    QCoro::Task<std::optional<QString>> _shrink(QString path);
    // Writes a pasted picture to the private folder; none (with the toast) when it cannot.
    std::optional<PickedToSend> writePasted(const QByteArray &bytes, const QString &name);
    [[nodiscard]] PendingAttachment pendingUpload(ChatAttachmentKind kind, const PickedToSend &file) const;
    std::optional<QList<PickedToSend>> _waitingForOptions;
    SendAgain _sendAgain;
    QList<PickedToSend> _refusedInBatch;
    QString _captionLeft;
    qint64 _newestBeforeBatch = 0;
    qint64 _replacing = 0;
    TemporaryPictures _temporaries;
    // The session token now, and the customer API base; none while either is unknown.
    [[nodiscard]] std::optional<std::pair<QString, QString>> baseAndToken() const;
    QCoro::Task<> viewPicture(ChatMessage message, QString address);
    QCoro::Task<> openOutside(ChatMessage message);
    std::unique_ptr<AttachmentOpener> _opener;
    // The one opener of saved pictures and files, and the toast for a file kept unopened.
    AttachmentOpener &attachmentOpener();
    void sayWhereItWasKept(const QString &path);
    // The session token as last read: every use reads it again for the next, so a renewed
    // session reaches the addresses (and the bubbles are redrawn when it moved).
    QCoro::Task<> readToken();
    mutable std::optional<QString> _token;
    mutable bool _readingToken = false;
};

} // namespace zelmor
