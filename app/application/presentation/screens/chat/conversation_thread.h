#pragma once

// One conversation of any scope on screen: it shows the cached messages at once, reads the
// history again every 5 s while it is shown, lays the user's held edits and reactions over what
// the server answered, reports the conversation read, and writes: sends with a local echo, edits,
// drafts and prepared messages. The views reach it through its port.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/chat/chat_cache.h"
#include "core/chat/customer_chat_service.h"

#include <QJSEngine>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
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
    // ---- Attaching and information ----
    void loadPeople(const QJSValue &done) override;
    void openPerson(qint64 userId, const QString &name) override;
    // ---- end ----

signals:
    void stateChanged();
    void profileWanted(qint64 userId, const QString &name, const QString &avatarUrl);
    // Actions whose screens and work belong to the page around the thread.
    void placeWanted(const QVariantMap &args);
    void menuWanted(qint64 messageId);
    void attachmentWanted(qint64 messageId);
    void saveWanted(qint64 messageId);
    void picturesAgainWanted(bool again);
    void actionWanted(qint64 messageId, int action);
    void pictureWanted(const QByteArray &bytes, const QString &name);
    // The desktop's picker for these kinds ("image", "video").
    void picturePickerWanted(const QStringList &kinds);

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
};

} // namespace zelmor
