/*
 * Runs one open conversation: it loads and polls the messages, sends, edits and quotes, and
 * carries out what the message list asks through the port. The constructor restores the draft and
 * starts prime(), which paints the cached messages, awaits the first refresh() and then starts the
 * poll. A refresh() lays held marks and edits over the server's answer, stores it, drops the
 * echoes it answers and hands the rest to show(). Sends made without a line go to the shared
 * waiting store, which outlives the page. Since the page can close during a request, the
 * coroutines hold a QPointer to the thread and test it after a wait before using members again.
 */
#include "conversation_thread.h"

#include "application/presentation/screens/chat/widgets/attachment_sheet.h"
#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "application/presentation/screens/chat/widgets/place_views.h"
#include "core/account/my_account.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/chat/attachment_opener.h"
#include "core/chat/chat_drafts.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/place_messages.h"
#include "core/chat/waiting_to_send.h"
#include "core/media/person_picture_store.h"
#include "core/members/directory_names.h"
#include "core/network/steady_poll.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QtQml/qqmlengine.h>

namespace zelmor {

namespace {
const QString notSentWords = QStringLiteral("That message was not sent. Try again.");
const QString waitingForALine = QStringLiteral("No connection. This will be sent when there is one.");
// Held texts are named by this prefix and their client key, held edits by "edit:" and the message
// id. heldSendRefused() uses the prefix to tell them apart.
const QString sendPrefix = QStringLiteral("send:");
// An action whose work belongs to the page around the thread: nothing listening is a fault.
void handledBy(int receivers, const char *what)
{
    if (receivers < 1)
        qCritical("chat thread: nothing carries out %s", what);
}
} // namespace

ConversationThreadServices ConversationThreadServices::processWide(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    // The members are filled by position, so this order must follow the order in which the struct
    // declares them.
    return ConversationThreadServices { std::move(prefs), &Clock::instance(), &ChatCache::instance(), &ChatDrafts::instance(),
        &ChatUnreadStore::instance(), &WaitingToSend::instance(), &SendsInFlight::instance(), &LivePlaceKeeper::instance(),
        &AppNotifications::instance() };
}

QString chatClientKey(qint64 nowUtcUs, qint64 sendNumber, const QString &text)
{
    // The seed is fixed at 0, since a varying seed would give the same text another number. Time
    // 1000 and send number -5 give "1000-5-" followed by the hash of the text; abs() keeps a
    // second dash out.
    return QStringLiteral("%1-%2-%3").arg(nowUtcUs).arg(std::abs(sendNumber)).arg(quint32(qHash(text, 0)));
}

QList<MessageReaction> guessReactions(const QList<MessageReaction> &reactions, const QString &mark, const ReactionPerson &me)
{
    // An id of 0 or less means the own account is not known, and then nobody in the list is taken
    // for the user.
    const auto isMe = [&me](const ReactionPerson &p) { return me.id > 0 && p.id == me.id; };
    QList<MessageReaction> out;
    for (MessageReaction r : reactions) {
        if (!r.mine) {
            out << r;
            continue;
        }
        // The user was the only one behind this mark, so it goes altogether instead of staying
        // with a count of 0.
        if (r.count < 2)
            continue;
        r.count -= 1;
        r.mine = false;
        r.people.removeIf(isMe);
        out << r;
    }
    // An empty mark means the reaction was taken back, and removing the old one above was all
    // there was to do.
    if (mark.isEmpty())
        return out;
    const auto same = std::find_if(out.begin(), out.end(), [&mark](const MessageReaction &r) { return r.emoji == mark; });
    if (same == out.end()) {
        out << MessageReaction { mark, 1, true, { me } };
        return out;
    }
    // The own reaction was taken off above, so adding one is right even when the server already
    // counted it: 3 with mine becomes 2 and then 3 again. With a heart of 1 that is mine and a
    // thumb of 3 that is not, choosing the thumb drops the heart and gives a thumb of 4.
    same->count += 1;
    same->mine = true;
    // The user comes first, followed by at most two of the others. The list is only a sample of
    // who reacted, so the count may be larger than its size.
    QList<ReactionPerson> people { me };
    for (const ReactionPerson &p : std::as_const(same->people))
        if (people.size() < 3 && !isMe(p))
            people << p;
    same->people = people;
    return out;
}

QString quotedPassage(const QString &body, int units)
{
    const QString text = body.trimmed();
    if (text.size() <= units)
        return text;
    // The last character boundary at or before the limit: an emoji or a letter with its marks
    // is kept whole or left out whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The limit counts UTF-16 units. For "abcd" and an emoji of two units with a limit of 5,
    // position 5 falls inside the emoji, the finder steps back to 4 and "abcd" is left.
    finder.setPosition(units);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(finder.position(), 0));
}

ConversationThread::ConversationThread(ChatThreadConfig config, ConversationThreadServices services, QObject *parent)
    : ChatThreadPort(parent)
    , _config(std::move(config))
    , _services(std::move(services))
    , _chat(std::make_shared<CustomerChatService>(_services.prefs))
{
    // A missing service stops the thread here, before the lines below use the pointers without
    // further tests.
    if (!_services.prefs || !_services.clock || !_services.cache || !_services.drafts || !_services.unread || !_services.waiting
        || !_services.sends || !_services.keeper || !_services.toasts)
        throw ArgumentError(QStringLiteral("The conversation thread needs all of its services."));
    setAccount(_services.prefs);
    setComposerClock(*_services.clock);
    // The notifier keeps quiet about this person's messages while they are on screen.
    if (_config.scope == ChatScope::private_ && _config.recipientId) {
        ChatViewingMarks::instance().viewingScope = ChatScope::private_;
        ChatViewingMarks::instance().viewingPeerId = *_config.recipientId;
    }
    connect(
        _services.sends, &SendsInFlight::changed, this, [this] { setUploads(_services.sends->inConversation(_config.scope, keyId())); });
    // A landed upload may belong to another conversation, since the uploads are shared by the
    // whole process. Without the right to read there is no list for it to appear in, so a short
    // notice tells the user instead.
    connect(_services.sends, &SendsInFlight::landedChanged, this, [this] {
        const auto &landed = _services.sends->landed();
        if (!landed || !landed->isIn(_config.scope, keyId()))
            return;
        if (_config.canRead)
            startDetached(refresh(), QStringLiteral("chat thread refresh after an upload"));
        else
            _services.toasts->success(chatAttachmentLabel(landed->kind) + QStringLiteral(" sent"));
    });
    _heldRefused = connect(_services.waiting, &WaitingToSend::refused, this, &ConversationThread::heldSendRefused);
    connect(this, &ChatThreadPort::composerTextChanged, this, &ConversationThread::rememberDraft);
    setUploads(_services.sends->inConversation(_config.scope, keyId()));
    // A text the page already held matches at once; the server is asked when it next changes.
    setSearchText(_config.searchQuery);
    startDetached(restoreDraft(), QStringLiteral("chat thread draft"));
    // Kept as a shared task so that firstPaint() can wait for this same run rather than start a
    // second load.
    _firstPaint = Shared<void>::start(prime());
}

ConversationThread::~ConversationThread()
{
    _poll.reset();
    // The mark is cleared only if it still names this person: another thread may have been opened
    // before this one went, and its mark must stay.
    if (_config.scope == ChatScope::private_ && _config.recipientId && ChatViewingMarks::instance().viewingPeerId == _config.recipientId)
        ChatViewingMarks::instance().viewingPeerId.reset();
}

QCoro::Task<> ConversationThread::firstPaint()
{
    co_await *_firstPaint;
}

ChatConversation ConversationThread::conversation() const
{
    return ChatConversation::of(*_services.prefs, _config.scope, keyId());
}

qint64 ConversationThread::keyId() const
{
    // A scope that is neither group nor private normally has no recipient and gets 0, which then
    // stands for the whole scope in the cache, the drafts and the uploads.
    return (_config.scope == ChatScope::group ? _config.groupId : _config.recipientId).value_or(0);
}

QList<ChatMessage> ConversationThread::notYetThere() const
{
    QList<ChatMessage> out;
    for (const Echo &echo : _echoes)
        out << echo.message;
    return out;
}

qint64 ConversationThread::newestMessageId() const
{
    // Only the server's messages are looked at, not the echoes, whose ids are local numbers. The
    // result is 0 for an empty thread.
    qint64 newest = 0;
    for (const ChatMessage &m : _messages)
        newest = std::max(newest, m.id);
    return newest;
}

void ConversationThread::show()
{
    // The list view reads the rights and the first load's state through the port.
    setAccess(_config.canRead, _config.canWrite, false);
    setLoading(_loadingNow);
    // The echoes follow the loaded messages, so a text on its way stands at the end until a
    // refresh brings the real one.
    setMessages(_messages + notYetThere(), _services.clock->now(), _newMessagesFrom);
    emit stateChanged();
}

QCoro::Task<> ConversationThread::prime()
{
    QPointer<ConversationThread> self(this);
    // Until the first answer the view shows placeholders, not the "reading off" note of a port
    // that was told no rights yet.
    setAccess(_config.canRead, _config.canWrite, false);
    setLoading(_loadingNow);
    if (!_config.canRead) {
        _loadingNow = false;
        show();
        co_return;
    }
    // The cached messages end the placeholders at once. The request below is made all the same,
    // since the cache may be old.
    if (const auto cached = _services.cache->read(conversation()); cached && !cached->isEmpty()) {
        _messages = *cached;
        _loadingNow = false;
        show();
    }
    co_await refresh(true);
    if (!self || _locked)
        co_return;
    // Set only after the first load, so that setShown() does not start a second refresh while that
    // one is still running.
    _primed = true;
    startPoll();
}

void ConversationThread::startPoll()
{
    QPointer<ConversationThread> self(this);
    _poll = std::make_unique<SteadyPoll>(
        pollMs,
        [self]() -> QCoro::Task<> {
            if (self)
                co_await self->refresh();
        },
        [self] { return self && self->_shown; }, false, *_services.clock);
    _poll->start();
}

void ConversationThread::setShown(bool shown)
{
    if (shown == _shown)
        return;
    _shown = shown;
    // Back on screen: what came meanwhile is read at once rather than at the next tick.
    if (shown && _primed && _config.canRead && !_locked)
        startDetached(refresh(), QStringLiteral("chat thread shown again"));
}

QCoro::Task<> ConversationThread::refresh(bool initial)
{
    QPointer<ConversationThread> self(this);
    // A service of its own per request: the answer's flags are this request's, and it outlives
    // a thread closed meanwhile.
    auto chat = std::make_shared<CustomerChatService>(_services.prefs);
    QList<ChatMessage> answer;
    try {
        answer = co_await chat->history(_config.scope, _config.groupId, false, _config.recipientId);
    } catch (const ChatMenuClosed &) {
        if (!self)
            co_return;
        // Chat switched off: the first load shows the locked note; a poll tries again later.
        if (initial) {
            _locked = true;
            _loadingNow = false;
            show();
        }
        co_return;
    }
    if (!self)
        co_return;
    // A failed request is told by a flag and not by an exception, so it has to be asked before the
    // answer is used. Otherwise the cache and the screen would be overwritten with the result of a
    // failure.
    if (chat->historyFailed()) {
        // What is shown and cached stays; only a first load still waiting ends its placeholders.
        if (_loadingNow) {
            _loadingNow = false;
            show();
        }
        co_return;
    }
    if (_locked) {
        _locked = false;
    }
    // Done before the cache is written and the list is shown, so a mark or an edit still waiting
    // for a line does not jump back to the server's older state at each poll.
    QList<ChatMessage> list = whatIDidToThem(answer);
    startDetached(_services.waiting->flush(), QStringLiteral("chat held work"));
    sayItWasRead(list, initial);
    const ChatConversation here = conversation();
    _services.cache->write(here, list);
    QList<qint64> ids;
    QSet<qint64> mine;
    qint64 newest = 0;
    for (const ChatMessage &m : std::as_const(list)) {
        ids << m.id;
        newest = std::max(newest, m.id);
        if (m.mine)
            mine.insert(m.id);
    }
    // Read once per thread, and before the write below moves the stored mark on; read afterwards,
    // it would already cover the new messages. Whoever wrote has also seen what came before: a
    // stored mark of 40 and an own message 45 give 45.
    if (!_readUpToLoaded) {
        _readUpToLoaded = true;
        _readUpTo = ChatOpenedUpTo::read(*_services.prefs, here);
        for (const qint64 id : std::as_const(mine))
            _readUpTo = std::max(_readUpTo, id);
    }
    _newMessagesFrom = NewMessageDivider::settle(_newMessagesFrom, _readUpTo, ids, mine);
    startDetached(ChatOpenedUpTo::write(_services.prefs, here, newest), QStringLiteral("chat opened up to"));
    _services.sends->seen(ids);
    // Taken before the list changes: a reader further back stays where they are.
    const bool wasNearBottom = isNearBottom();
    _messages = list;
    _loadingNow = false;
    // This must come before show(), or a message just sent would stand there twice, once as the
    // echo and once as the server's copy.
    dropArrivedEchoes(list);
    keepMyShares();
    show();
    // The first load starts at the newest message. Later ones follow it only if the reader was
    // already near the end.
    if (initial || wasNearBottom)
        jumpToBottom();
}

void ConversationThread::dropArrivedEchoes(const QList<ChatMessage> &list)
{
    if (_echoes.isEmpty())
        return;
    QSet<QString> keys;
    for (const ChatMessage &m : list)
        if (m.mine && !m.clientKey.isEmpty())
            keys.insert(m.clientKey);
    // Own messages newer than the newest known at a send, by text, for servers that do not name
    // the key; each arrival answers one echo.
    QList<const ChatMessage *> unclaimed;
    for (const ChatMessage &m : list)
        if (m.mine && m.clientKey.isEmpty())
            unclaimed << &m;
    // With two echoes "ok" sent when the newest id was 10, an own message 11 saying "ok" without a
    // key answers the first and is then struck off, so the second stays. An "ok" with id 9 answers
    // neither, being older than both. The pointers refer to the list given in, which must not
    // change meanwhile.
    _echoes.removeIf([&](const Echo &echo) {
        if (keys.contains(echo.clientKey))
            return true;
        const QString text = echo.message.body.trimmed();
        const auto found = std::find_if(unclaimed.begin(), unclaimed.end(),
            [&](const ChatMessage *m) { return m->id > echo.newestAtSend && m->body.trimmed() == text; });
        if (found == unclaimed.end())
            return false;
        unclaimed.erase(found);
        return true;
    });
}

QList<ChatMessage> ConversationThread::whatIDidToThem(QList<ChatMessage> list)
{
    // Without held work the answer is passed on as it came.
    if (_heldMarks.isEmpty() && _heldEdits.isEmpty())
        return list;
    ReactionPerson me { MyAccount::instance().userId(), MyAccount::instance().displayName(), false, {} };
    me.hasAvatar = std::any_of(_messages.cbegin(), _messages.cend(), [](const ChatMessage &m) { return m.mine && m.hasAvatar; });
    for (ChatMessage &m : list) {
        // guessReactions() first takes off the own reaction, so laying the same mark over an
        // answer that already holds it does not count it twice.
        if (const auto mark = _heldMarks.constFind(m.id); mark != _heldMarks.cend())
            m = m.copyWithReactions(guessReactions(m.reactions, *mark, me));
        if (const auto edit = _heldEdits.constFind(m.id); edit != _heldEdits.cend()) {
            // The hold ends as soon as the server returns the edited text. Until then each answer
            // with the older body is covered by the edit.
            if (*edit != m.body)
                m = m.copyWith(*edit);
            else
                _heldEdits.remove(m.id);
        }
    }
    return list;
}

void ConversationThread::sayItWasRead(const QList<ChatMessage> &list, bool initial)
{
    qint64 newest = 0;
    for (const ChatMessage &m : list)
        newest = std::max(newest, m.id);
    // A poll that brought nothing newer does not report again: with 50 already told, an answer
    // whose newest id is 50 stops here. The first load always reports, even for an empty thread.
    if (!initial && _saidReadUpTo >= newest)
        return;
    _saidReadUpTo = newest;
    if (_config.scope == ChatScope::private_)
        _services.unread->read(_config.unreadAtOpen);
    else
        _services.unread->readAll(_config.scope);
}

void ConversationThread::keepMyShares()
{
    // Compares the own live places among the current messages with those being kept up to date, so
    // it has to run after the message list was replaced.
    _services.keeper->reconcile(conversation(), _messages, _services.prefs);
}

// ---- Writing ----

QCoro::Task<ChatSendResult> ConversationThread::_sendWords(QString body, qint64 replyTo, QString quotedText)
{
    QPointer<ConversationThread> self(this);
    // The key is made before the counter moves and the echo after it: with the counter at -5 the
    // key holds 5 and the echo gets id -6. What ties the echo to the server's message is the key,
    // not the id.
    const QString key = chatClientKey(_services.clock->nowUtcUs(), _nextLocalId, body);
    --_nextLocalId;
    _echoes << Echo { ChatMessage::optimistic(body, _nextLocalId, *_services.clock), key, newestMessageId() };
    show();
    jumpToBottom();
    HeldText held { key, _config.scope, _config.groupId.value_or(0), _config.recipientId.value_or(0), body, quotedText, replyTo };
    // Everything the outcome needs is taken now: the thread may be closed before the answer.
    const auto prefs = _services.prefs;
    WaitingToSend *waiting = _services.waiting;
    AppNotifications *toasts = _services.toasts;
    const auto chat = _chat;
    const bool canRead = _config.canRead;
    const ChatSendResult result = co_await chat->send(held.scope, body, key, _config.groupId, quotedText, _config.recipientId,
        replyTo > 0 ? std::optional<qint64>(replyTo) : std::nullopt);
    // Not a failure: the text is held under the same key and its echo stays in the list. The
    // notice is for a thread already closed, where no echo can show that the text is waiting.
    if (result.offline) {
        waiting->holdText(prefs, held);
        if (!self)
            toasts->info(waitingForALine, QStringLiteral("chat-waiting-for-a-line"));
        co_return result;
    }
    if (!self) {
        if (!result.ok)
            toasts->warning(notSentWords, QStringLiteral("chat-not-sent"));
        co_return result;
    }
    // The server refused the text, so the echo goes and the caller gets the result to act on.
    if (!result.ok) {
        _echoes.removeIf([&key](const Echo &e) { return e.clientKey == key; });
        show();
        co_return result;
    }
    // The echo is left in place for refresh() to replace. If that refresh fails, the echo stays
    // until a later answer brings the message.
    if (canRead) {
        co_await refresh();
        if (!self)
            co_return result;
    } else {
        // No list will ever answer this echo when reading is not allowed, so it is removed by hand
        // and a notice confirms the send.
        _echoes.removeIf([&key](const Echo &e) { return e.clientKey == key; });
        show();
        toasts->success(QStringLiteral("Message sent"));
    }
    if (_config.onSent)
        _config.onSent();
    co_return result;
}

void ConversationThread::heldSendRefused(const QString &key)
{
    if (!key.startsWith(sendPrefix))
        return;
    const QString clientKey = key.mid(sendPrefix.size());
    // The signal reaches every open thread, so a key without an echo here belongs to another
    // conversation or to a thread opened since.
    const auto echo = std::find_if(_echoes.cbegin(), _echoes.cend(), [&](const Echo &e) { return e.clientKey == clientKey; });
    if (echo == _echoes.cend())
        return;
    // Copied before the erase, which destroys the echo holding them.
    const QString words = echo->message.body;
    _echoes.erase(echo);
    show();
    // Words typed since then are not overwritten; the refused text comes back only into an empty
    // field.
    if (composerText().trimmed().isEmpty())
        giveBackWords(words, notSentWords);
}

QCoro::Task<ChatSendResult> ConversationThread::_saveEdit(qint64 messageId, QString body)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const ChatSendResult result = co_await chat->editForOutcome(messageId, body);
    if (!self)
        co_return result;
    if (result.ok) {
        if (_config.canRead)
            co_await refresh();
        if (self && _config.onSent)
            _config.onSent();
    } else if (result.offline) {
        // The edit shows at once and is remembered, so the next refresh() does not put the old
        // text back while it waits.
        _heldEdits.insert(messageId, body);
        if (const auto at = std::find_if(_messages.begin(), _messages.end(), [&](const ChatMessage &m) { return m.id == messageId; });
            at != _messages.end()) {
            *at = at->copyWith(body);
            show();
        }
        // The retry holds the chat service itself and only a weak pointer to the thread, so the
        // edit can still be sent after the page was closed.
        _services.waiting->hold(QStringLiteral("edit:%1").arg(messageId), [self, chat, messageId, body]() -> QCoro::Task<HeldTry> {
            const ChatSendResult again = co_await chat->editForOutcome(messageId, body);
            const HeldTry judged = WaitingToSend::judge(again);
            // Both a sent and a refused edit end the hold. It is removed before the refresh, so
            // that the server's own text shows; an answer of "later" keeps it for the next try.
            if (self && judged.answer != HeldAnswer::later) {
                self->_heldEdits.remove(messageId);
                if (judged.answer == HeldAnswer::sent && self->_config.canRead)
                    co_await self->refresh();
            }
            co_return judged;
        });
    }
    co_return result;
}

QCoro::Task<> ConversationThread::sendPrepared(QString text)
{
    // Checked before the field is touched, so a send that cannot start leaves the typed words
    // where they are.
    if (composerBusy() || cooldownLeft() >= 1)
        co_return;
    QPointer<ConversationThread> self(this);
    // The words being typed are the user's: they come back whether the canned text went or not.
    const QString kept = composerText();
    giveBackWords(text, {});
    co_await _send();
    // The typed words return only if the field is empty or still holds the canned text. Anything
    // else was written during the send and stays.
    if (self && (composerText().isEmpty() || composerText() == text))
        giveBackWords(kept, {});
}

void ConversationThread::startQuote(const ChatMessage &message)
{
    if (message.deleted)
        return;
    const QString passage = quotedPassage(message.body);
    // An edit in progress is ended first, since the field can serve either an edit or a reply.
    _cancelEdit();
    startReplying(message);
    setQuote(passage);
}

QCoro::Task<> ConversationThread::restoreDraft()
{
    QPointer<ConversationThread> self(this);
    co_await _services.drafts->load(_services.prefs);
    if (!self)
        co_return;
    // Set before the words are given back, so rememberDraft() takes part from here on.
    _draftRestored = true;
    const QString draft = _services.drafts->read(conversation());
    // Typing may have begun while the drafts were being read, and what is already in the field
    // wins over the stored draft.
    if (composerText().isEmpty() && !draft.isEmpty())
        giveBackWords(draft, {});
}

void ConversationThread::rememberDraft()
{
    // Texts shown while editing are the message's, not a draft; before the stored drafts are
    // read, a write would replace them.
    if (editing() || !_draftRestored)
        return;
    _services.drafts->write(conversation(), composerText());
}

// ---- The port's other actions ----

void ConversationThread::jumpTo(qint64 messageId)
{
    showQuoted(messageId);
}

void ConversationThread::showInThread(qint64 messageId)
{
    showQuoted(messageId);
}

void ConversationThread::pictureRefused(qint64 messageId)
{
    // Once per picture, so a refusal the server keeps giving does not refresh without end.
    if (_refreshedFor.contains(messageId) || !_config.canRead)
        return;
    _refreshedFor.insert(messageId);
    startDetached(refresh(), QStringLiteral("chat thread refresh after a refused picture"));
}

bool maySaveMessage(const ChatMessage *m)
{
    // An unknown message and a timed one may not be saved, whatever their other flags say.
    if (!m || m->isTimed)
        return false;
    // Where there is media, its own rules decide: saving must be allowed and the protection
    // normal. The message's download flag counts only without media.
    return m->media ? m->media->allowSave && m->media->protection == MediaProtection::normal : m->allowDownload;
}

bool ConversationThread::maySave(qint64 messageId) const
{
    return maySaveMessage(messageById(messageId));
}

QVariantMap placePageArgs(const ChatThreadPort &port, qint64 messageId, bool fromLiveCard)
{
    const ChatMessage *m = port.messageById(messageId);
    // An empty map is the sign for an unknown message, and openPlace() then opens nothing.
    if (!m)
        return {};
    QVariantMap args { { QStringLiteral("name"), m->mine ? QStringLiteral("You") : m->sender },
        { QStringLiteral("handle"), m->mine ? QString() : DirectoryNames::handleOf(m->senderId).value_or(QString()) },
        { QStringLiteral("avatar"), QString() }, { QStringLiteral("live"), QVariant() } };
    // The sender's picture only when the message says there is one; a call for help goes without.
    if (m->hasAvatar && !m->sos)
        args.insert(QStringLiteral("avatar"), port.reactionPicture(m->senderId, true));
    // The position is taken from the first source that fits: the live card if it was the one
    // tapped, then a call for help, then the place in the message. A live card lacking either
    // coordinate falls through to the next.
    if (fromLiveCard && m->liveLocation && m->liveLocation->latitude && m->liveLocation->longitude) {
        args.insert(QStringLiteral("latitude"), *m->liveLocation->latitude);
        args.insert(QStringLiteral("longitude"), *m->liveLocation->longitude);
        args.insert(QStringLiteral("live"), port.liveOf(messageId));
    } else if (m->sos && m->sos->latitude && m->sos->longitude) {
        args.insert(QStringLiteral("latitude"), *m->sos->latitude);
        args.insert(QStringLiteral("longitude"), *m->sos->longitude);
    } else {
        // Merged into the map, so a key that placeOf() also gives replaces the value set above.
        args.insert(port.placeOf(messageId));
    }
    return args;
}

void ConversationThread::openPlace(qint64 messageId, bool fromLiveCard)
{
    const QVariantMap args = placePageArgs(*this, messageId, fromLiveCard);
    if (!args.isEmpty())
        openPlaceScreen(args);
}

void ConversationThread::stopSharing(qint64 messageId)
{
    startDetached(stopSharingAsync(messageId), QStringLiteral("chat thread stop sharing"));
}

QCoro::Task<> ConversationThread::stopSharingAsync(qint64 messageId)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const bool stopped = co_await chat->stopSharing(messageId);
    if (!self)
        co_return;
    // The keeper is told only once the server has agreed. After a refusal the share is still
    // running, so its position must go on being kept up.
    if (!stopped) {
        _services.toasts->warning(QStringLiteral("That could not be stopped. Try again in a moment."));
        co_return;
    }
    _services.keeper->stopKeeping(messageId);
    co_await refresh();
}

void ConversationThread::sendThePlace(const QVariantMap &place)
{
    startDetached(sendThePlaceAsync(place), QStringLiteral("chat thread send a place"));
}

QCoro::Task<> ConversationThread::sendThePlaceAsync(QVariantMap place)
{
    QPointer<ConversationThread> self(this);
    const double latitude = place.value(QStringLiteral("latitude")).toDouble();
    const double longitude = place.value(QStringLiteral("longitude")).toDouble();
    const int forSeconds = place.value(QStringLiteral("forSeconds")).toInt();
    // A missing or zero duration makes it a single place, while 900, for example, makes it a live
    // share of 900 seconds.
    const bool live = forSeconds >= 1;
    _showComposerError({});
    const auto chat = _chat;
    const ChatSendResult sent = co_await chat->sendKind(_config.scope, live ? QStringLiteral("live_location") : QStringLiteral("location"),
        ChatLocationMessage(latitude, longitude).wire(), chatClientKey(_services.clock->nowUtcUs(), _nextLocalId, QString()),
        _config.groupId, _config.recipientId, forSeconds, latitude, longitude);
    if (!self)
        co_return;
    if (!sent.ok) {
        // A 403 means the account lacks the right, and trying again would not help, so the text
        // names what is turned off. Other failures invite another try.
        if (sent.status != 403)
            _showComposerError(QStringLiteral("That could not be sent. Try again in a moment."));
        else if (live)
            _showComposerError(QStringLiteral("Sharing where you are is turned off for your account."));
        else
            _showComposerError(QStringLiteral("Sending a place is turned off for your account."));
        co_return;
    }
    if (_config.canRead)
        co_await refresh();
    if (self)
        keepMyShares();
}

void ConversationThread::stopUpload(const QString &id)
{
    _services.sends->stop(id);
}

void ConversationThread::retryUpload(const QString &id)
{
    startDetached(_services.sends->again(_services.prefs, id, uploadLimitMb()), QStringLiteral("chat thread upload again"));
}

void ConversationThread::removeUpload(const QString &id)
{
    _services.sends->forget(id);
}

QJSValue whoReactedAnswer(QJSEngine &engine, const std::optional<QList<ReactionPerson>> &people)
{
    // Null tells the page that the answer could not be had, which is different from an empty
    // array, where nobody has reacted.
    if (!people)
        return QJSValue(QJSValue::NullValue);
    QVariantList list;
    for (const ReactionPerson &person : *people)
        list << QVariantMap { { QStringLiteral("id"), person.id }, { QStringLiteral("name"), person.name },
            { QStringLiteral("hasAvatar"), person.hasAvatar }, { QStringLiteral("emoji"), person.emoji } };
    return engine.toScriptValue(list);
}

void ConversationThread::whoReacted(qint64 messageId, const QJSValue &done)
{
    startDetached(whoReactedAsync(messageId, done), QStringLiteral("who reacted"));
}

QCoro::Task<> ConversationThread::whoReactedAsync(qint64 messageId, QJSValue done)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const std::optional<QList<ReactionPerson>> people = co_await chat->whoReacted(messageId);
    // The engine is looked up after the wait, because the page may have gone meanwhile. Without
    // one the callback is not called at all.
    QJSEngine *engine = self ? qjsEngine(self.data()) : nullptr;
    if (!engine)
        co_return;
    done.call({ whoReactedAnswer(*engine, people) });
}

QString ConversationThread::reactionPicture(qint64 personId, bool hasAvatar) const
{
    return hasAvatar ? memberAvatarAddress(*_services.prefs, personId, PersonPictureStore::instance()) : QString();
}

bool ConversationThread::speechAllowed() const
{
    return CustomerFeaturePolicySnapshot::fromPrefs(*_services.prefs).allows(CustomerFeature::textToSpeech);
}

QCoro::Task<> ConversationThread::_sendSpoken(SpokenMessage spoken)
{
    // Only the destination is filled in here; the recording itself travels in the spoken message.
    PendingAttachment to;
    to.scope = _config.scope;
    to.peerId = _config.recipientId.value_or(0);
    to.groupId = _config.groupId.value_or(0);
    co_await uploadSpoken(_services.prefs, *_services.sends, to, spoken, 0);
}

// ---- Attaching and information ----
int ConversationThread::uploadLimitMb() const
{
    // Sign-in stores the server's limit; before it ever did, the server's usual 100 MB.
    return int(_services.prefs->getIntValue(SessionKeys::uploadLimitMb, 100));
}

void ConversationThread::loadPeople(const QJSValue &done)
{
    startDetached(loadPeopleAsync(done), QStringLiteral("chat thread people to send"));
}

QCoro::Task<> ConversationThread::loadPeopleAsync(QJSValue done)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    // An empty search text asks for the people who can be offered before anything is typed.
    const QList<PeerCard> people = co_await chat->searchRecipients(QString {});
    QJSEngine *engine = self ? qjsEngine(self.data()) : nullptr;
    if (!engine)
        co_return;
    QVariantList list;
    for (const PeerCard &person : people)
        list << peerCardToMap(person);
    done.call({ engine->toScriptValue(list) });
}

void ConversationThread::openPerson(qint64 userId, const QString &name)
{
    // The page around the thread opens the profile. The receivers are counted here because
    // QObject::receivers() is protected and the free helper could not call it.
    emit profileWanted(userId, name, QString());
    handledBy(receivers(SIGNAL(profileWanted(qint64, QString, QString))), "profile");
}

void ConversationThread::_uploadFile(QString path, QString name, qint64 size)
{
    PendingAttachment file;
    // The id is made from the clock in microseconds, so files picked one after the other get
    // different names for stopping, retrying or removing them.
    file.id = QStringLiteral("file-%1").arg(_services.clock->nowUtcUs());
    file.kind = ChatAttachmentKind::file;
    file.name = name;
    file.path = path;
    file.totalBytes = size;
    file.scope = _config.scope;
    file.peerId = _config.recipientId.value_or(0);
    file.groupId = _config.groupId.value_or(0);
    // Runs on its own, apart from this call; its progress comes back through the changed signal
    // connected in the constructor.
    startDetached(_services.sends->begin(_services.prefs, std::move(file), uploadLimitMb()), QStringLiteral("chat thread file upload"));
}

QCoro::Task<> ConversationThread::_sendTheirCard(PeerCard person)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const ChatSendResult sent = co_await chat->sendKind(_config.scope, QStringLiteral("contact"), ContactCard::bodyFor(person),
        QString::number(_services.clock->nowUtcUs()), _config.groupId, _config.recipientId);
    if (!self)
        co_return;
    if (!sent.ok) {
        _services.toasts->error(QStringLiteral("That card was not sent. Try again."));
        co_return;
    }
    // A card has no echo, so it appears in the list only with this refresh.
    co_await refresh();
}
// ---- end ----

} // namespace zelmor
