/*
 * Lets a view or the composer run on the thread's port with no chat service behind it. Text sends
 * and edits each write a line to one log, then take the front of one shared queue of results, so a
 * test queues answers in the order the calls will come. Pictures go into the same log but use up
 * no answer. None of the coroutines here ever suspends, so their tasks are finished when the
 * caller gets them.
 */
#pragma once

// A conversation thread without a server: the views' actions do nothing, and the composer's sends
// and edits take scripted answers (success when none is left) and are written down.
#include "application/presentation/screens/chat/chat_thread_port.h"

#include <QStringList>

namespace zelmor::testing {

class FakeChatThread : public ChatThreadPort
{
public:
    // The clock is handed on during construction, so composer timing follows the given clock from
    // the start.
    explicit FakeChatThread(Clock &clock = Clock::instance()) { setComposerClock(clock); }
    using ChatThreadPort::setComposerBusy;
    using ChatThreadPort::setMessages;

    void openPicture(qint64) override { }
    void holdMessage(qint64) override { }
    void openAttachment(qint64) override { }
    void pictureRefused(qint64) override { }
    void timedPictureRanOut(qint64) override { }
    QString pictureAddress(qint64) const override { return {}; }
    QString posterAddress(qint64) const override { return {}; }
    bool maySave(qint64) const override { return true; }
    void savePicture(qint64) override { }
    void sendTheRestAgain() override { }
    void forgetWhatDidNotGo() override { }
    void stopUpload(const QString &) override { }
    void retryUpload(const QString &) override { }
    void removeUpload(const QString &) override { }
    std::shared_ptr<SharedPrefsStorageService> videoPrefs() const override { return {}; }
    void showInThread(qint64) override { }
    void openPlace(qint64, bool) override { }
    void stopSharing(qint64) override { }
    void sendThePlace(const QVariantMap &) override { }
    void jumpTo(qint64) override { }
    // The message menu and reactions.
    void doWithMessage(const ChatMessage &, MessageAction) override { }
    // The `co_return` makes this a coroutine that hands back a finished task; an empty body would
    // return nothing where a task is due.
    QCoro::Task<> _react(ChatMessage, QString) override { co_return; }
    void whoReacted(qint64, const QJSValue &) override { }
    QString reactionPicture(qint64, bool) const override { return {}; }
    bool speechAllowed() const override { return false; }
    // ---- Attaching and information ----
    void loadPeople(const QJSValue &) override { }
    void openPerson(qint64, const QString &) override { }
    // ---- end ----

    bool isPrivate = false;
    // With two queued, a send takes the first, an edit after it the second, and a further send
    // falls back to success(201).
    QList<ChatSendResult> answers;
    // "send:words:replyTo:quoted", "edit:id:words", "picture:name:bytes", in order.
    QStringList sent;

protected:
    QCoro::Task<> _sendSpoken(SpokenMessage) override { co_return; }
    // ---- Attaching and information ----
    void _openPicturePicker(AttachmentOptions) override { }
    void _uploadFile(QString, QString, qint64) override { }
    QCoro::Task<> _sendTheirCard(PeerCard) override { co_return; }
    // ---- end ----
    bool _isPrivateConversation() const override { return isPrivate; }
    QCoro::Task<ChatSendResult> _sendWords(QString body, qint64 replyTo, QString quoted) override
    {
        // Logged before the answer is taken, so a send that is answered with a failure still shows
        // up.
        sent << QStringLiteral("send:%1:%2:%3").arg(body).arg(replyTo).arg(quoted);
        co_return answers.isEmpty() ? ChatSendResult::success(201) : answers.takeFirst();
    }
    QCoro::Task<ChatSendResult> _saveEdit(qint64 id, QString body) override
    {
        sent << QStringLiteral("edit:%1:%2").arg(id).arg(body);
        co_return answers.isEmpty() ? ChatSendResult::success(200) : answers.takeFirst();
    }
    void _sendPicture(QByteArray bytes, QString name) override
    {
        sent << QStringLiteral("picture:%1:%2").arg(name, QString::fromLatin1(bytes));
    }
};

} // namespace zelmor::testing
