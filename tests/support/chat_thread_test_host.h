#pragma once

// A conversation thread for the picture, file and bubble views: it implements the thread's port
// over the real chat service, loads a panel conversation, sends pictures together, and draws the
// conversation with those views and nothing more. Actions the thread owns elsewhere are recorded.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/prepared_messages.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

namespace zelmor::testing {

class ChatThreadTestHost : public ChatThreadPort
{
    Q_OBJECT
    // Moves with every refresh, for views that read the messages again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    [[nodiscard]] int revision() const { return _revision; }
    ChatThreadTestHost(std::shared_ptr<SharedPrefsStorageService> prefs, CustomerChatService &chat, Clock &clock);

    // Reads the conversation; the divider marks what came after `lastReadId`.
    QCoro::Task<> load(ChatScope scope, std::optional<qint64> groupId = {}, qint64 lastReadId = 0);
    // Hands over messages as they are (a conversation that never touched the server).
    void show(QList<ChatMessage> messages, std::optional<qint64> divider = std::nullopt);
    // Sends the pictures one after another, as pictures sent together, with the caption.
    QCoro::Task<> sendTogether(QStringList paths, QString caption);
    // Between sends (so the panel can refuse the later ones).
    std::function<void(int sent)> betweenSends;

    // Every action the views handed over, in order ("openPicture:12", "refused:12", ...).
    QStringList calls;
    int refreshes = 0;

    void openPicture(qint64 messageId) override;
    void holdMessage(qint64 messageId) override { calls << QStringLiteral("hold:%1").arg(messageId); }
    void openAttachment(qint64 messageId) override { calls << QStringLiteral("openAttachment:%1").arg(messageId); }
    void timedPictureRanOut(qint64 messageId) override { calls << QStringLiteral("timedRanOut:%1").arg(messageId); }
    void pictureRefused(qint64 messageId) override;
    QString pictureAddress(qint64) const override { return {}; }
    QString posterAddress(qint64) const override { return {}; }
    bool maySave(qint64 messageId) const override;
    void savePicture(qint64 messageId) override { calls << QStringLiteral("save:%1").arg(messageId); }
    void sendTheRestAgain() override;
    void forgetWhatDidNotGo() override;
    void openPlace(qint64 messageId, bool fromLiveCard) override;
    void stopSharing(qint64 messageId) override;
    void sendThePlace(const QVariantMap &place) override;
    // After every refresh: the keeper follows this conversation's own live shares.
    void keepMyShares();
    void jumpTo(qint64 messageId) override;
    // Uploads a recording as the microphone's hand-over does, and completes when it has landed
    // and the thread was read again.
    QCoro::Task<> sendSpokenNow(SpokenMessage spoken) { return _sendSpoken(std::move(spoken)); }

    // Videos and uploads in the background: attachments go through the real sends in flight,
    // whose list is the thread's upload bubbles.
    SendsInFlight &sends() { return _sends; }
    QCoro::Task<> upload(PendingAttachment attachment, int limitMb = 100);
    void stopUpload(const QString &id) override;
    void retryUpload(const QString &id) override;
    void removeUpload(const QString &id) override;
    std::shared_ptr<SharedPrefsStorageService> videoPrefs() const override { return _prefs; }
    void showInThread(qint64 messageId) override { calls << QStringLiteral("showInThread:%1").arg(messageId); }

    // The message menu and reactions: actions are recorded ("do:7:12" for the action's number
    // and the message); "Who reacted" opens the sheet; a reaction shows a local guess at once,
    // then what the panel answered.
    void doWithMessage(const ChatMessage &message, MessageAction action) override;
    void whoReacted(qint64 messageId, const QJSValue &done) override;
    QString reactionPicture(qint64 personId, bool hasAvatar) const override;
    bool speechAllowed() const override;
    // The sheet of who reacted handed over a person: the thread opens their profile.
    Q_INVOKABLE void openProfile(qint64 personId, const QString &name) { calls << QStringLiteral("profile:%1:%2").arg(personId).arg(name); }
    // Shows this message with these reactions, the rest as they are.
    void showReactions(qint64 messageId, QList<MessageReaction> reactions);
    // Completes when the panel has answered and the thread shows its reactions.
    QCoro::Task<> reactNow(qint64 messageId, QString emoji);
    // The prepared messages bar, on its own above the thread's foot: [{text, operator}] from
    // the stores for this conversation; a pick is recorded ("prepared:<text>").
    Q_INVOKABLE QVariantList preparedMessages() const;
    // The operator's texts; the process-wide store when not set.
    OperatorPreparedMessages *operatorTexts = nullptr;
    Q_INVOKABLE void pickPrepared(const QVariantMap &message)
    {
        calls << QStringLiteral("prepared:") + message.value(QStringLiteral("text")).toString();
    }

    // ---- Attaching and information ----
    // The people come from the panel's recipients; a card opens the profile (recorded
    // "profile:<id>:<name>"); the gallery's picker is recorded ("picker:<kinds>"); a file goes
    // up through the sends in flight; a card goes out as a contact message.
    void loadPeople(const QJSValue &done) override;
    void openPerson(qint64 userId, const QString &name) override { openProfile(userId, name); }
    // Set while the card is on its way.
    std::optional<QCoro::Task<>> cardSend;
    // ---- end ----

    // The window drawing the conversation (nullptr when the QML did not load).
    QQuickWindow *openWindow(int width = 420, int height = 760);
    QQuickWindow *window() const { return _window; }

    // ---- Composer ----
    // The pictures the keyboard or the clipboard gave, by name, once they were sent.
    QStringList sentPictures;
    // Set while the picture send is on its way.
    std::optional<QCoro::Task<>> pictureSend;
    // A private conversation (no repeat check, no pause after a send).
    bool privateConversation = false;
    using ChatThreadPort::setComposerBusy;
    // ---- List ----
    using ChatThreadPort::setAccess;
    using ChatThreadPort::setLoading;
    // The search text as the page hands it over.
    using ChatThreadPort::setSearchText;

protected:
    QCoro::Task<> _sendSpoken(SpokenMessage spoken) override;
    QCoro::Task<> _react(ChatMessage message, QString emoji) override;
    // ---- Composer ----
    bool _isPrivateConversation() const override { return privateConversation; }
    QCoro::Task<ChatSendResult> _sendWords(QString body, qint64 replyTo, QString quotedText) override;
    QCoro::Task<ChatSendResult> _saveEdit(qint64 messageId, QString body) override;
    void _sendPicture(QByteArray bytes, QString name) override;
    // ---- Attaching and information ----
    void _openPicturePicker(AttachmentOptions options) override;
    void _uploadFile(QString path, QString name, qint64 size) override;
    QCoro::Task<> _sendTheirCard(PeerCard person) override;
    // ---- end ----

private:
    QCoro::Task<> refreshOnce();
    QCoro::Task<> whoReactedAsync(qint64 messageId, QJSValue done);
    QCoro::Task<> loadPeopleAsync(QJSValue done);

private:
    QCoro::Task<> stopSharingAsync(qint64 messageId);
    QCoro::Task<> sendThePlaceAsync(QVariantMap place);
    QCoro::Task<> sendAll(SendOnItsWay sending, QStringList paths);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    CustomerChatService &_chat;
    Clock &_clock;
    ChatScope _scope = ChatScope::branch;
    std::optional<qint64> _groupId;
    qint64 _lastReadId = 0;
    std::optional<qint64> _divider;
    QSet<qint64> _refreshedFor;
    QStringList _refusedPaths;
    SendsInFlight _sends;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    int _revision = 0;

signals:
    void revisionChanged();
    // The place page, opened over the thread: {name, handle, avatar, latitude, longitude, live}.
    void placeWanted(const QVariantMap &args);
};

} // namespace zelmor::testing
