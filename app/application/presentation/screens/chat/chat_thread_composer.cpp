// The composer's side of the thread: the words being written, replying and editing, the send
// pause, the emoji panel's keys and pictures from the keyboard or the clipboard.
#include "chat_thread_port.h"

#include "core/chat/composer_rules.h"
#include "core/notifications/app_notifications.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

namespace zelmor {

// The selection is stored before the text is compared, so a caret move with unchanged words still
// counts. Unchanged text then stops here, which keeps the composer error standing when the field
// reports back words that replaceWords put there.
void ChatThreadPort::typed(const QString &text, int selectionStart, int selectionEnd)
{
    _selectionStart = selectionStart;
    _selectionEnd = selectionEnd;
    if (text == _composerText)
        return;
    _composerText = text;
    emit composerTextChanged();
    _clearComposerErrorOnEdit();
}

void ChatThreadPort::selected(int selectionStart, int selectionEnd)
{
    _selectionStart = selectionStart;
    _selectionEnd = selectionEnd;
}

// composerReplaced goes out even for equal text, because the caret may still have to move. The new
// words are stored before the signal, so a field that answers through typed() finds nothing
// changed. A real change also clears the composer error, so a caller that wants to show one must
// set it afterwards.
void ChatThreadPort::replaceWords(const QString &text, int caret)
{
    const bool changed = text != _composerText;
    _composerText = text;
    _selectionStart = _selectionEnd = caret;
    emit composerReplaced(text, caret);
    if (changed) {
        emit composerTextChanged();
        _clearComposerErrorOnEdit();
    }
}

void ChatThreadPort::setComposerBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    emit composerChanged();
}

// Starting a reply drops the passage of an earlier one, so setQuote has to come after this call.
void ChatThreadPort::startReplying(const ChatMessage &message)
{
    _replyTo = message.id;
    _replyingTo = message.mine ? QStringLiteral("You") : message.sender;
    _replyingText = message.body;
    _quotedText.clear();
    emit composerChanged();
    emit composerFocusWanted();
}

// Without an open reply the passage is emptied, as there is nothing for it to quote.
void ChatThreadPort::setQuote(const QString &passage)
{
    _quotedText = _replyTo > 0 ? passage : QString {};
}

void ChatThreadPort::giveBackWords(const QString &text, const QString &error)
{
    // The words go first: replaceWords clears the error when the text changes, and would wipe one
    // set before it.
    replaceWords(text, int(text.size()));
    if (error != _composerError) {
        _composerError = error;
        emit composerChanged();
    }
}

void ChatThreadPort::startEditing(const ChatMessage &message)
{
    // The draft is saved only when no edit is open yet. With the draft "hi", editing message 5 and
    // then message 9 keeps "hi", not the body of message 5, for _cancelEdit to bring back.
    if (_editId <= 0)
        _wordsBeforeEdit = _composerText;
    _editId = message.id;
    _editingText = message.body;
    emit composerChanged();
    replaceWords(message.body, int(message.body.size()));
    emit composerFocusWanted();
}

// Saves the open edit if there is one, otherwise sends the words as a new message. Both ways wait
// on a coroutine during which the thread may be destroyed, so members are touched after a wait
// only once `self` is found alive.
QCoro::Task<> ChatThreadPort::_send()
{
    const QString words = _composerText.trimmed();
    if (words.isEmpty() || _busy || _cooldownLeft >= 1)
        co_return;
    QPointer<ChatThreadPort> self { this };
    if (_editId > 0) {
        // An edit that changes nothing but outer spaces is closed without asking the server.
        if (words == _editingText.trimmed()) {
            _cancelEdit();
            co_return;
        }
        // Busy stops a second _send while the edit is being saved; it is lifted before the result
        // is looked at, whatever that is.
        setComposerBusy(true);
        const ChatSendResult result = co_await _saveEdit(_editId, words);
        if (!self)
            co_return;
        setComposerBusy(false);
        // An edit waiting for a connection counts as done: the edit closes and the earlier draft
        // returns.
        if (result.ok || result.offline) {
            if (result.offline)
                AppNotifications::instance().info(QStringLiteral("No connection. This will be sent when there is one."));
            _cancelEdit();
        } else {
            // A refused edit stays open with its words in the field, so pressing send tries it
            // again.
            _composerError = QStringLiteral("That change was not saved. Try again.");
            emit composerChanged();
        }
        co_return;
    }
    const bool isPrivate = _isPrivateConversation();
    // The repeat check is for non-private conversations, and compares with the last message that
    // was accepted, since _lastSent is set only after an ok result.
    if (!isPrivate && words == _lastSent) {
        AppNotifications::instance().warning(QStringLiteral("You just sent that — try something new."), QStringLiteral("chat-duplicate"));
        co_return;
    }
    // Optimistic: the field empties and the reply is dropped before the server answers.
    const qint64 replyTo = _replyTo;
    // A plain reply quotes nothing; a quote carries the passage chosen when it began.
    const QString quoted = replyTo > 0 ? _quotedText : QString {};
    // The reply id and the passage are copied above because this call clears both.
    _cancelReply();
    replaceWords({}, 0);
    // Busy is not set for a new message, so the user can write on during the wait. A second press
    // at once finds an empty field and stops at the top.
    const ChatSendResult result = co_await _sendWords(words, replyTo, quoted);
    if (!self)
        co_return;
    if (result.ok) {
        if (!isPrivate) {
            _lastSent = words;
            _startCooldown(3);
        }
        co_return;
    }
    // An offline send is not an error: the words are not put back, which would invite sending them
    // twice.
    if (result.offline) {
        AppNotifications::instance().info(
            QStringLiteral("No connection. This will be sent when there is one."), QStringLiteral("chat-waiting-for-a-line"));
        co_return;
    }
    // Refused words are not lost: they come back to the field unless the user wrote on meanwhile.
    if (_composerText.trimmed().isEmpty())
        replaceWords(words, int(words.size()));
    // Set after the words are back, since replaceWords clears the error. A restriction is named
    // first, even if a wait came with it.
    _composerError = result.restricted
        ? QStringLiteral("You cannot send messages while your warning is in force. Open Me to see what it says.")
        : result.waitSeconds > 0 ? QStringLiteral("Sending too quickly. Wait a moment and try again.")
                                 : QStringLiteral("That message was not sent. Try again.");
    emit composerChanged();
    // A wait set by the answer holds in private conversations too, unlike the 3 second pause after
    // a good send.
    if (result.waitSeconds > 0)
        _startCooldown(result.waitSeconds);
}

// Counts whole seconds down, one for each 1000 ms tick: 3, 2, 1, 0. A new pause replaces the
// ticker, so two never count at once; zero or negative seconds leave a running pause as it is.
void ChatThreadPort::_startCooldown(int seconds)
{
    if (seconds <= 0)
        return;
    _cooldownLeft = seconds;
    _cooldownTotal = seconds;
    emit composerChanged();
    // The ticker lives in the port: it stops with the thread.
    _cooldownTicker = std::make_unique<Ticker>(_composerClock ? *_composerClock : Clock::instance(), 1000, this, [this] {
        _cooldownLeft = std::max(0, _cooldownLeft - 1);
        if (_cooldownLeft == 0) {
            _cooldownTotal = 0;
            // Stopped, not destroyed: freeing the ticker here would free the callback that is
            // still running.
            _cooldownTicker->stop();
        }
        emit composerChanged();
    });
}

void ChatThreadPort::_cancelReply()
{
    if (_replyTo <= 0 && _replyingText.isEmpty())
        return;
    _replyTo = 0;
    _replyingTo.clear();
    _replyingText.clear();
    _quotedText.clear();
    emit composerChanged();
}

void ChatThreadPort::_cancelEdit()
{
    if (_editId <= 0)
        return;
    _editId = 0;
    _editingText.clear();
    // The draft is taken out and emptied in one step, so it cannot come back a second time.
    // _editId is already 0 by then, so listeners to the signals below see no open edit.
    const QString before = std::exchange(_wordsBeforeEdit, {});
    emit composerChanged();
    replaceWords(before, int(before.size()));
}

void ChatThreadPort::_clearComposerErrorOnEdit()
{
    if (_composerError.isEmpty())
        return;
    _composerError.clear();
    emit composerChanged();
}

void ChatThreadPort::_showComposerError(const QString &error)
{
    if (error == _composerError)
        return;
    _composerError = error;
    emit composerChanged();
}

void ChatThreadPort::_writeEmoji(const QString &text)
{
    const auto edited = composer::writeEmoji(_composerText, _selectionStart, _selectionEnd, text);
    replaceWords(edited.text, edited.caret);
}

void ChatThreadPort::_backspace()
{
    // A negative start means no caret is known, and the end of the text is used.
    const int caret = _selectionStart < 0 ? int(_composerText.size()) : std::min(_selectionStart, _selectionEnd);
    const auto edited = composer::backspace(_composerText, caret);
    // At the start of the text there is nothing to remove, and the field is left alone.
    if (edited.text != _composerText)
        replaceWords(edited.text, edited.caret);
}

void ChatThreadPort::_sendWhatTheKeyboardGave(const QByteArray &bytes, const QString &mime)
{
    if (bytes.isEmpty())
        return;
    _sendPicture(bytes, composer::keyboardPictureName(mime));
}

// False leaves the paste to the caller, for plain text or when there is no clipboard data; true
// means it was dealt with here, even if only by refusing it.
bool ChatThreadPort::pasteFromClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    // A picture in one of the kinds the field takes goes out as it is.
    for (const QString &type : composer::pictureTypes) {
        // The first kind in the order of pictureTypes wins, and its bytes are passed on without
        // being encoded again.
        if (data->hasFormat(type)) {
            _sendWhatTheKeyboardGave(data->data(type), type);
            return true;
        }
    }
    // Text is tested before the general image case, so a clipboard holding both, with none of the
    // kinds above, is pasted as words.
    if (data->hasText())
        return false;
    if (data->hasImage()) {
        // Another picture kind the system can read: sent as a PNG.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A null or unreadable image fails to save and falls through to the refusal below.
        if (qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG")) {
            _sendWhatTheKeyboardGave(png, QStringLiteral("image/png"));
            return true;
        }
    }
    // An empty clipboard gets no warning, as nothing was refused.
    if (!data->formats().isEmpty())
        AppNotifications::instance().warning(QStringLiteral("That cannot be pasted here."), QStringLiteral("chat-paste-refused"));
    return true;
}

} // namespace zelmor
