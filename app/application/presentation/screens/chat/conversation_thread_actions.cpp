// What the thread does with messages already in the conversation: the menu's actions, choosing
// several, copying, deleting, passing on, reactions held while offline, pins, the information
// sheet, reading aloud and saving a picture.
#include "conversation_thread.h"

#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/chat/attachment_opener.h"
#include "core/chat/group_chats.h"
#include "core/chat/message_bodies.h"
#include "core/di/service_locator.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlengine.h>

namespace zelmor {

namespace {
// Carries the actions on loaded messages from the tap to the server and back. Questions go out as
// signals: the ids wait in _deleting or _forwarding until answerDelete or forwardTo takes them,
// and those start the work as detached coroutines. After each awaited server call a QPointer tells
// whether the thread still lives before its members are touched. Reactions are drawn as a guess
// first, with _heldMarks keeping what the user wants and _marksBefore what to go back to, and a
// reaction made offline is handed to WaitingToSend. Changes to the choice pass through setChosen,
// which tells the bars.
const QString markPrefix = QStringLiteral("mark:");
const QString notSaved = QStringLiteral("That could not be saved.");
const QString forwardKey = QStringLiteral("chat-forward");

// One key per message whatever the emoji: id 42 gives "mark:42". heldMarkRefused cuts the same
// prefix off to get the id back, so the two must change together.
QString markWaitKey(qint64 id)
{
    return markPrefix + QString::number(id);
}

// The time is part of the key, so passing the same message on again later travels under another
// key. Message 42 at 1000 gives "fwd-42-1000".
QString forwardClientKey(qint64 nowUtcUs, qint64 id)
{
    return QStringLiteral("fwd-%1-%2").arg(id).arg(nowUtcUs);
}

// An entry that is no number becomes 0 and is not dropped here; the callers look each id up and
// leave out what they do not find.
QList<qint64> idsOf(const QVariantList &list)
{
    QList<qint64> out;
    for (const QVariant &v : list)
        out << v.toLongLong();
    return out;
}

// A groupId of 0 means the choice is no group; ForwardTarget::fromMap takes only ids above 0.
QVariantMap choice(const QString &key, const QString &title, const QString &subtitle, const QString &icon, const QString &scope,
    const QString &label, qint64 groupId = 0)
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("title"), title }, { QStringLiteral("subtitle"), subtitle },
        { QStringLiteral("icon"), icon }, { QStringLiteral("scope"), scope }, { QStringLiteral("label"), label },
        { QStringLiteral("groupId"), groupId } };
}
} // namespace

QVariantMap DeleteQuestion::toMap() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("text"), text }, { QStringLiteral("bothWaysLabel"), bothWaysLabel } };
}

// The singular is used for exactly one message. In a private conversation a peer name " Peer " is
// trimmed and gives "Delete for Peer too"; a blank name falls back to "both of us", and the other
// scopes speak of everyone.
DeleteQuestion deleteQuestion(qsizetype count, bool offerBothWays, ChatScope scope, const QString &peerName)
{
    DeleteQuestion q;
    q.title = count == 1 ? QStringLiteral("Delete message") : QStringLiteral("Delete %1 messages").arg(count);
    q.text = count == 1 ? QStringLiteral("It goes from your copy of this conversation.")
                        : QStringLiteral("They go from your copy of this conversation.");
    // The label stays empty on this path, which is how the dialog learns that the box is not
    // offered.
    if (!offerBothWays)
        return q;
    if (scope != ChatScope::private_)
        q.bothWaysLabel = QStringLiteral("Delete for everyone");
    else if (peerName.trimmed().isEmpty())
        q.bothWaysLabel = QStringLiteral("Delete for both of us");
    else
        q.bothWaysLabel = QStringLiteral("Delete for ") + peerName.trimmed() + QStringLiteral(" too");
    return q;
}

// Turns the sheet's answer back into a target, or into none when the scope word is unknown or an
// id that the scope needs is absent. The "person" choice carries no personId of its own, so it has
// to be added before the answer comes here.
std::optional<ForwardTarget> ForwardTarget::fromMap(const QVariantMap &map)
{
    const auto scope = chatScopeOfWord(map.value(QStringLiteral("scope")).toString());
    if (!scope)
        return std::nullopt;
    ForwardTarget t;
    t.scope = *scope;
    t.label = map.value(QStringLiteral("label")).toString();
    // A missing or unreadable id converts to 0, so the test for above 0 covers absent and invalid
    // values alike.
    if (const qint64 group = map.value(QStringLiteral("groupId")).toLongLong(); group > 0)
        t.groupId = group;
    if (const qint64 person = map.value(QStringLiteral("personId")).toLongLong(); person > 0)
        t.personId = person;
    // A target the thread cannot send to: a group without its id, a person without theirs.
    if ((t.scope == ChatScope::group && !t.groupId) || (t.scope == ChatScope::private_ && !t.personId))
        return std::nullopt;
    return t;
}

QVariantMap ForwardSheet::toMap() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("subtitle"), subtitle }, { QStringLiteral("choices"), choices },
        { QStringLiteral("nothingNote"), nothingNote } };
}

// The choices stand in a fixed order: person, channel, team, the groups as given, branch. Each one
// depends on its own permission, so the list can end up empty even without the note.
ForwardSheet forwardSheet(const AppPermissions &permissions, bool inChannel, qsizetype howMany, const QList<GroupChat> &groups)
{
    ForwardSheet sheet;
    sheet.title = howMany < 2 ? QStringLiteral("Send this to") : QStringLiteral("Send %1 messages to").arg(howMany);
    if (howMany >= 2)
        sheet.subtitle = QStringLiteral("They go in the order they were said.");
    const auto allows = [&permissions](const char *key) { return permissions.allows(QString::fromLatin1(key)); };
    // The right to send text comes before all other rights: without it the sheet returns with only
    // the note and no choices, whatever else the account may do.
    if (!allows("chat_send_text")) {
        sheet.nothingNote = QStringLiteral("This account cannot write messages, so there is nowhere to send it.");
        return sheet;
    }
    if (allows("chat_private"))
        sheet.choices << choice(QStringLiteral("forward-to-person"), QStringLiteral("One person"),
            QStringLiteral("Anybody you may write to"), QStringLiteral("person"), QStringLiteral("private"), {});
    // The channel needs both the permission and the user being in one at the moment.
    if (inChannel && allows("chat_channel"))
        sheet.choices << choice(QStringLiteral("forward-to-channel"), QStringLiteral("The channel"),
            QStringLiteral("Everybody standing in it"), QStringLiteral("broadcast"), QStringLiteral("channel"),
            QStringLiteral("the channel"));
    if (allows("chat_team"))
        sheet.choices << choice(QStringLiteral("forward-to-team"), QStringLiteral("The team"), {}, QStringLiteral("group"),
            QStringLiteral("team"), QStringLiteral("the team"));
    // Groups are judged by their own mayWrite and not by a permission key. Group 7 gets the key
    // "forward-to-group-7" and carries 7 as its groupId, which fromMap requires for this scope.
    for (const GroupChat &group : groups) {
        if (!group.mayWrite)
            continue;
        sheet.choices << choice(QStringLiteral("forward-to-group-%1").arg(group.id), group.name, {},
            chatSymbolFor(group.icon).value_or(QStringLiteral("group")), QStringLiteral("group"), group.name, group.id);
    }
    if (allows("chat_branch"))
        sheet.choices << choice(QStringLiteral("forward-to-branch"), QStringLiteral("The branch"), {}, QStringLiteral("building"),
            QStringLiteral("branch"), QStringLiteral("the branch"));
    return sheet;
}

// A refusal outweighs other failures: with two sent, one refused and one lost, the text is the one
// that says some cannot be passed on. "Try again" appears only when no failure was a refusal.
QString forwardFailureText(bool anyRefused, qsizetype succeeded)
{
    if (anyRefused)
        return succeeded == 0 ? QStringLiteral("That cannot be passed on: the person who sent it asked for it not to be kept.")
                              : QStringLiteral("Some of them cannot be passed on: the person who sent them asked for them not to be kept.");
    return succeeded == 0 ? QStringLiteral("They were not passed on. Try again.")
                          : QStringLiteral("Some of them were not passed on. Try again.");
}

// ---- The menu's actions ----

void ConversationThread::holdMessage(qint64 messageId)
{
    startChoosing(messageId);
}

// Work that needs the server is started detached and gets its own copy of the message, so the
// caller's reference need not outlive this call.
void ConversationThread::doWithMessage(const ChatMessage &message, MessageAction action)
{
    switch (action) {
    case MessageAction::reply:
        _cancelEdit();
        startReplying(message);
        return;
    case MessageAction::quote:
        _cancelEdit();
        startQuote(message);
        return;
    case MessageAction::copy:
        QGuiApplication::clipboard()->setText(message.body);
        _services.toasts->success(QStringLiteral("Copied"), {}, QStringLiteral("copy"));
        return;
    case MessageAction::forward:
        askWhereToForward({ message.id }, false);
        return;
    // The media record decides whether this is a picture when there is one; the hasImage flag
    // counts only without it.
    case MessageAction::edit:
        // A picture is edited by replacing it.
        if (message.media ? message.media->isImage() : message.hasImage)
            replacePhoto(message.id);
        else
            startEditing(message);
        return;
    // The menu offers the wider deletion for this one message by the same test that deleteChosen
    // applies to each chosen one.
    case MessageAction::delete_:
        askAboutDeleting({ message.id }, mayTakeItOut(message));
        return;
    case MessageAction::select:
        startChoosing(message.id);
        return;
    case MessageAction::whoReacted:
        showWhoReacted(message.id);
        return;
    case MessageAction::pin:
    case MessageAction::unpin:
        startDetached(pin(message, action == MessageAction::pin), QStringLiteral("chat thread pin"));
        return;
    case MessageAction::save:
        startDetached(saveImage(message), QStringLiteral("chat thread save picture"));
        return;
    case MessageAction::info:
        emit infoWanted(message.id);
        // The signal is the action's only effect, so without a connected receiver the tap would do
        // nothing at all; the log line makes that visible.
        if (receivers(SIGNAL(infoWanted(qint64))) < 1)
            qCritical("chat thread: nothing shows the message information");
        return;
    case MessageAction::speak:
        startDetached(readAloud(message), QStringLiteral("chat thread read aloud"));
        return;
    case MessageAction::showInChat:
        showQuoted(message.id);
        return;
    }
}

// ---- Choosing ----

void ConversationThread::setChosen(QList<qint64> ids)
{
    // The comparison includes the order, so the same ids in another order count as a change. An
    // unchanged list stays silent, which lets stopChoosing be called freely when nothing is
    // chosen.
    if (ids == _chosenIds)
        return;
    _chosenIds = std::move(ids);
    emit choosingChanged();
}

QVariantList ConversationThread::chosenIdList() const
{
    QVariantList out;
    for (qint64 id : _chosenIds)
        out << id;
    return out;
}

// Walks the loaded list and not the chosen ids, which gives conversation order. An id that is no
// longer loaded drops out, so the result can be shorter than _chosenIds.
QList<ChatMessage> ConversationThread::chosenMessages() const
{
    QList<ChatMessage> out;
    for (const ChatMessage &m : _messages)
        if (_chosenIds.contains(m.id))
            out << m;
    return out;
}

MessageRights ConversationThread::chosenRights() const
{
    QList<MessageRights> rights;
    for (const ChatMessage &m : chosenMessages())
        rights << m.rights;
    return MessageRights::across(rights);
}

// Deleting is offered when either kind is granted, since the dialog settles which one is meant.
// Reply needs exactly one chosen id, the message's own right, and a conversation the user may
// write in.
QVariantMap ConversationThread::chosenOffers() const
{
    const MessageRights rights = chosenRights();
    const bool reply = _chosenIds.size() == 1 && rights.reply && _config.canWrite;
    return { { QStringLiteral("copy"), rights.copy }, { QStringLiteral("delete"), rights.deleteForMe || rights.delete_ },
        { QStringLiteral("more"), _chosenIds.size() == 1 }, { QStringLiteral("reply"), reply },
        { QStringLiteral("forward"), rights.forward } };
}

// Replaces whatever was chosen with this one message. Unknown, deleted and unselectable messages
// leave the current choice as it was.
void ConversationThread::startChoosing(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    if (!m || m->deleted || !m->rights.select)
        return;
    setChosen({ messageId });
}

// Pictures of the row that cannot be chosen are left out one by one; when none remains, the
// earlier choice stays.
void ConversationThread::startChoosingSend(const QVariantList &messageIds)
{
    QList<qint64> ids;
    for (qint64 id : idsOf(messageIds))
        if (const ChatMessage *m = messageById(id); m && !m->deleted && m->rights.select)
            ids << id;
    if (!ids.isEmpty())
        setChosen(ids);
}

// A newly chosen id goes to the end, which keeps the order of choosing. Taking out the last one
// ends choosing, because choosing() is just whether the list has anything in it.
void ConversationThread::toggleChosen(qint64 messageId)
{
    QList<qint64> ids = _chosenIds;
    if (!ids.removeOne(messageId))
        ids << messageId;
    setChosen(ids);
}

// The row acts as one: it is taken out only when all of it is chosen, otherwise it is completed.
// With 5 and 7 chosen, toggling the row 7, 8 gives 5, 7, 8; toggling it again finds both chosen
// and leaves 5.
void ConversationThread::toggleChosenSend(const QVariantList &messageIds)
{
    QList<qint64> row;
    for (qint64 id : idsOf(messageIds))
        if (const ChatMessage *m = messageById(id); m && !m->deleted && m->rights.select)
            row << id;
    if (row.isEmpty())
        return;
    QList<qint64> ids = _chosenIds;
    const bool all = std::all_of(row.begin(), row.end(), [&ids](qint64 id) { return ids.contains(id); });
    for (qint64 id : row) {
        // Removing first even when the id is added again keeps it from being listed twice; it also
        // moves the row together to the end.
        ids.removeOne(id);
        if (!all)
            ids << id;
    }
    setChosen(ids);
}

void ConversationThread::stopChoosing()
{
    setChosen({});
}

// Messages without words are skipped, and the rest are joined with line breaks in conversation
// order. When nothing has words, the clipboard and the choice both stay untouched.
void ConversationThread::copyChosen()
{
    QStringList bodies;
    for (const ChatMessage &m : chosenMessages())
        if (!m.body.trimmed().isEmpty())
            bodies << m.body;
    if (bodies.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(bodies.join(QLatin1Char('\n')));
    _services.toasts->success(QStringLiteral("Copied"), {}, QStringLiteral("copy"));
    stopChoosing();
}

void ConversationThread::replyToChosen()
{
    const QList<ChatMessage> chosen = chosenMessages();
    if (chosen.size() != 1)
        return;
    // The message was copied out before this call empties the choice; asking chosenMessages
    // afterwards would give nothing.
    stopChoosing();
    _cancelEdit();
    startReplying(chosen.first());
}

// Needs exactly one message that is still loaded. The choice ends before the menu opens, and the
// id comes from the copy taken beforehand.
void ConversationThread::moreAboutChosen(QRectF button, QQuickItem *context)
{
    const QList<ChatMessage> chosen = chosenMessages();
    if (chosen.size() != 1)
        return;
    stopChoosing();
    openMessageMenu(chosen.first().id, button, context);
}

// ---- Deleting ----

bool ConversationThread::mayTakeItOut(const ChatMessage &message) const
{
    // In a private conversation the right alone is not enough: the message must also be the user's
    // own. In any other scope the delete right decides by itself.
    return message.rights.delete_ && (_config.scope != ChatScope::private_ || message.mine);
}

void ConversationThread::deleteChosen()
{
    const QList<ChatMessage> chosen = chosenMessages();
    const MessageRights rights = chosenRights();
    if (!rights.deleteForMe && !rights.delete_)
        return;
    // One message that fails the test takes the box away for the whole choice: in a private
    // conversation, two of the user's own and one of the peer's can only be removed from the
    // user's copy.
    const bool everyOne = std::all_of(chosen.begin(), chosen.end(), [this](const ChatMessage &m) { return mayTakeItOut(m); });
    askAboutDeleting(_chosenIds, everyOne && rights.delete_);
}

void ConversationThread::askAboutDeleting(QList<qint64> ids, bool offerBothWays)
{
    if (ids.isEmpty())
        return;
    // The ids and the offer are stored before the signal goes out, because a directly connected
    // receiver may call answerDelete before emit returns. A later question replaces one still
    // unanswered.
    _deleting = std::move(ids);
    _offeredBothWays = offerBothWays;
    emit deleteAsked(deleteQuestion(_deleting.size(), offerBothWays, _config.scope, _config.peerName).toMap());
    if (receivers(SIGNAL(deleteAsked(QVariantMap))) < 1)
        qCritical("chat thread: nothing asks before deleting");
}

void ConversationThread::answerDelete(bool go, bool bothWays)
{
    // Taking the ids out with the answer means a second answer finds none and does nothing.
    // Cancelling clears them too.
    QList<qint64> ids = std::exchange(_deleting, {});
    if (!go || ids.isEmpty())
        return;
    // The box counts only if it was offered for this question; otherwise the answer falls back to
    // the user's own copy.
    if (bothWays && _offeredBothWays)
        startDetached(removeForEveryone(ids), QStringLiteral("chat thread remove for everyone"));
    else
        startDetached(hideForMe(ids), QStringLiteral("chat thread hide for me"));
}

QCoro::Task<> ConversationThread::removeForEveryone(QList<qint64> ids)
{
    QPointer<ConversationThread> self(this);
    // A local share of the chat service keeps it alive through the wait even if the thread is
    // destroyed meanwhile.
    const auto chat = _chat;
    const bool removed = co_await chat->removeForEveryone(ids);
    if (!self)
        co_return;
    if (!removed) {
        _services.toasts->warning(QStringLiteral("Those could not be removed."), {}, QStringLiteral("error"));
        co_return;
    }
    // The choice ends only after success, so a failed removal leaves the messages chosen for
    // another try. The list itself is corrected by reading the history again.
    stopChoosing();
    co_await refresh();
}

QCoro::Task<> ConversationThread::hideForMe(QList<qint64> ids)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const bool hidden = co_await chat->hideForMe(ids);
    if (!self)
        co_return;
    if (!hidden) {
        _services.toasts->warning(QStringLiteral("Those could not be removed from your copy."), {}, QStringLiteral("error"));
        co_return;
    }
    // The rows leave over 220 ms before the list lets them go.
    co_await _services.clock->delay(220);
    if (!self)
        co_return;
    // The rows are taken out of the loaded list here, without reading the history again. The
    // choice is cleared as well, so that it does not keep ids that are gone.
    _messages.removeIf([&ids](const ChatMessage &m) { return ids.contains(m.id); });
    stopChoosing();
    show();
}

// ---- Passing on ----

void ConversationThread::forwardChosen()
{
    if (_chosenIds.isEmpty())
        return;
    askWhereToForward(_chosenIds, true);
}

void ConversationThread::askWhereToForward(QList<qint64> ids, bool chosen)
{
    // _forwardingChosen records where the request came from, not how many there are: a single
    // chosen message still goes through forwardSeveral, which ends the choice.
    _forwarding = std::move(ids);
    _forwardingChosen = chosen;
    // Being in a channel is read from the stored room name; a missing or blank one hides the
    // channel from the sheet.
    const bool inChannel = !_services.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
    emit forwardAsked(
        forwardSheet(AppPermissions::of(*_services.prefs), inChannel, _forwarding.size(), GroupChats::instance().groups()).toMap());
    if (receivers(SIGNAL(forwardAsked(QVariantMap))) < 1)
        qCritical("chat thread: nothing asks where to pass messages on");
}

void ConversationThread::forwardTo(const QVariantMap &answer)
{
    // The ids are taken out before the answer is examined, so a dismissed sheet, which gives no
    // target, also clears the request.
    const QList<qint64> ids = std::exchange(_forwarding, {});
    const auto target = ForwardTarget::fromMap(answer);
    if (!target || ids.isEmpty())
        return;
    // The message is looked up again because the list may have changed while the sheet was open;
    // if it is no longer loaded, nothing is sent.
    if (!_forwardingChosen) {
        if (const ChatMessage *m = messageById(ids.first()))
            startDetached(forwardOne(*m, *target), QStringLiteral("chat thread forward"));
        return;
    }
    // Collecting from the loaded list puts the messages in the order they were said, whatever
    // order they were chosen in, as the sheet promises.
    QList<ChatMessage> messages;
    for (const ChatMessage &m : _messages)
        if (ids.contains(m.id))
            messages << m;
    startDetached(forwardSeveral(messages, *target), QStringLiteral("chat thread forward chosen"));
}

// A status of 403 is told as the sender's wish that the message not be kept; other failures invite
// another try.
QCoro::Task<> ConversationThread::forwardOne(ChatMessage message, ForwardTarget target)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const ChatSendResult sent = co_await chat->forward(
        forwardClientKey(_services.clock->nowUtcUs(), message.id), message.id, target.personId, target.scope, target.groupId);
    if (!self)
        co_return;
    if (!sent.ok) {
        _services.toasts->error(sent.status == 403
                ? QStringLiteral("This one cannot be passed on: the person who sent it asked for it not to be kept.")
                : QStringLiteral("That message was not passed on. Try again."),
            forwardKey);
        co_return;
    }
    _services.toasts->success(QStringLiteral("Sent to ") + target.label, {}, QStringLiteral("forward"));
    // The history is read again when the target matches this thread, so the new message appears at
    // once. A private thread compares the person; any other scope expects a target without one.
    if (target.scope == _config.scope && target.personId == (_config.scope == ChatScope::private_ ? _config.recipientId : std::nullopt))
        co_await refresh();
}

QCoro::Task<> ConversationThread::forwardSeveral(QList<ChatMessage> messages, ForwardTarget target)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    qsizetype succeeded = 0;
    bool failed = false;
    bool refused = false;
    // Each message is awaited before the next is sent, which keeps their order. A failure is noted
    // and the rest still go.
    for (const ChatMessage &m : messages) {
        const ChatSendResult sent = co_await chat->forward(
            forwardClientKey(_services.clock->nowUtcUs(), m.id), m.id, target.personId, target.scope, target.groupId);
        if (!self)
            co_return;
        if (sent.ok) {
            ++succeeded;
        } else {
            failed = true;
            refused = refused || sent.status == 403;
        }
    }
    // The choice ends whatever the result. If two of three went to the team and one was refused,
    // the user sees "2 sent to the team" and then the failure text.
    stopChoosing();
    if (succeeded > 0) {
        _services.toasts->success(
            succeeded == 1 ? QStringLiteral("Sent to ") + target.label : QStringLiteral("%1 sent to %2").arg(succeeded).arg(target.label),
            {}, QStringLiteral("forward"));
        if (target.scope == _config.scope
            && target.personId == (_config.scope == ChatScope::private_ ? _config.recipientId : std::nullopt)) {
            co_await refresh();
            // The refresh is another wait in which the thread can go away, so it is checked again
            // before the failure toast uses its services.
            if (!self)
                co_return;
        }
    }
    if (failed)
        _services.toasts->error(forwardFailureText(refused, succeeded), forwardKey);
}

// ---- Reactions ----

void ConversationThread::replaceReactions(qint64 messageId, const QList<MessageReaction> &reactions)
{
    // The loaded list gets the reactions as well as the view through setReactionsOf; otherwise the
    // next redraw from _messages would bring the old ones back.
    for (ChatMessage &m : _messages)
        if (m.id == messageId)
            m = m.copyWithReactions(reactions);
    setReactionsOf(messageId, reactions);
}

// Draws the guess first and then asks the server. An answer replaces the guess, being offline
// leaves it standing and holds the send, and a refusal puts the earlier reactions back with a
// toast.
QCoro::Task<> ConversationThread::_react(ChatMessage message, QString emoji)
{
    QPointer<ConversationThread> self(this);
    // Recorded only for the first unsettled mark. On a second tap before the answer,
    // message.reactions may already contain the guess, and saving that would lose the state to go
    // back to.
    if (!_heldMarks.contains(message.id))
        _marksBefore.insert(message.id, message.reactions);
    _heldMarks.insert(message.id, emoji);
    // A held mark refused later: the thread hears it once, whichever reaction held it.
    connect(_services.waiting, &WaitingToSend::refused, this, &ConversationThread::heldMarkRefused, Qt::UniqueConnection);
    ReactionPerson me { MyAccount::instance().userId(), MyAccount::instance().displayName(), false, {} };
    // Guessing from the saved state and not from what is drawn keeps a quick second choice from
    // being laid over the first guess.
    const auto before = _marksBefore.value(message.id, message.reactions);
    replaceReactions(message.id, guessReactions(before, emoji, me));
    const auto chat = _chat;
    const std::optional<QList<MessageReaction>> answered = co_await chat->react(message.id, emoji);
    // A newer tap has replaced the mark when the values differ, and then this answer is out of
    // date and is ignored. The odd default stands for no entry: an empty mark is a real value,
    // taking the reaction away, and must not be mistaken for a missing one.
    if (!self || _heldMarks.value(message.id, QStringLiteral("\x01")) != emoji)
        co_return;
    if (answered) {
        _heldMarks.remove(message.id);
        _marksBefore.remove(message.id);
        // An earlier attempt for this message may still be waiting from an offline moment; this
        // answer settles the mark, so that attempt must not be sent any more.
        _services.waiting->drop(markWaitKey(message.id));
        replaceReactions(message.id, *answered);
        co_return;
    }
    if (chat->reactionWasOffline()) {
        // Only the id is captured, not the emoji: the mark is read when the send finally runs. The
        // captured QPointer lets the entry finish quietly if the thread has gone by then.
        const qint64 id = message.id;
        _services.waiting->hold(markWaitKey(id), [self, id]() -> QCoro::Task<HeldTry> {
            if (!self)
                co_return HeldTry { HeldAnswer::sent };
            co_return co_await self->sendTheMarkTheyChose(id);
        });
        co_return;
    }
    _heldMarks.remove(message.id);
    // take hands back the saved reactions and forgets them in one step, so the next reaction
    // records a fresh starting state.
    replaceReactions(message.id, _marksBefore.take(message.id));
    _services.toasts->warning(notSaved, {}, QStringLiteral("error"));
}

// Runs when the held send gets its turn and sends the mark as it stands then, so several changes
// made offline reach the server as the last one only. With no mark left it reports the entry as
// done.
QCoro::Task<HeldTry> ConversationThread::sendTheMarkTheyChose(qint64 messageId)
{
    QPointer<ConversationThread> self(this);
    if (!_heldMarks.contains(messageId))
        co_return HeldTry { HeldAnswer::sent };
    const QString emoji = _heldMarks.value(messageId);
    const auto chat = _chat;
    const std::optional<QList<MessageReaction>> answered = co_await chat->react(messageId, emoji);
    if (!answered)
        // No line: it waits. An answer that says no (the message is gone) would block every later
        // held send for ever: it is dropped and the holder is told.
        co_return HeldTry { chat->reactionWasOffline() ? HeldAnswer::later : HeldAnswer::refused };
    // If the user chose another mark during the wait, the answer is for the old one: the newer
    // mark stays held and its guess stays drawn.
    if (self && _heldMarks.value(messageId) == emoji) {
        _heldMarks.remove(messageId);
        _marksBefore.remove(messageId);
        replaceReactions(messageId, *answered);
    }
    co_return HeldTry { HeldAnswer::sent };
}

// The refused signal also brings keys that are not reactions, so the prefix is tested first;
// "mark:42" then yields 42. A mark settled in the meantime is no longer in _heldMarks, and no
// toast is shown for it.
void ConversationThread::heldMarkRefused(const QString &key)
{
    if (!key.startsWith(markPrefix))
        return;
    const qint64 id = key.mid(markPrefix.size()).toLongLong();
    if (!_heldMarks.contains(id))
        return;
    _heldMarks.remove(id);
    replaceReactions(id, _marksBefore.take(id));
    _services.toasts->warning(notSaved, {}, QStringLiteral("error"));
}

// ---- Pins, information, reading aloud, saving ----

QCoro::Task<> ConversationThread::pin(ChatMessage message, bool pinned)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const bool done = co_await chat->pin(message.id, pinned);
    if (!self)
        co_return;
    if (!done) {
        _services.toasts->warning(pinned ? QStringLiteral("That could not be pinned.") : QStringLiteral("That could not be unpinned."), {},
            QStringLiteral("pin"));
        co_return;
    }
    // The pinned state is not changed locally; it shows once the history has been read again.
    co_await refresh();
}

void ConversationThread::messageInfo(qint64 messageId, const QJSValue &done)
{
    startDetached(infoAsync(messageId, done), QStringLiteral("chat thread message info"));
}

QCoro::Task<> ConversationThread::infoAsync(qint64 messageId, QJSValue done)
{
    QPointer<ConversationThread> self(this);
    const auto chat = _chat;
    const std::optional<MessageInfo> info = co_await chat->info(messageId);
    // The callback's argument is built with the thread's own QML engine. When the thread or its
    // engine is gone, `done` is not called at all.
    QJSEngine *engine = self ? qjsEngine(self.data()) : nullptr;
    if (!engine)
        co_return;
    if (!info) {
        // Null tells the sheet that the loading failed, as distinct from a message with an empty
        // list of recipients.
        done.call({ QJSValue(QJSValue::NullValue) });
        co_return;
    }
    QVariantList people;
    // Absent times and pictures are passed as empty strings, so each recipient has the same fields
    // for the sheet to read.
    for (const MessageReceipt &r : info->receipts)
        people << QVariantMap { { QStringLiteral("userId"), r.userId }, { QStringLiteral("name"), r.name },
            { QStringLiteral("picture"), r.hasAvatar ? avatarUrl(r.userId) : QString() }, { QStringLiteral("read"), r.read },
            { QStringLiteral("delivered"), r.delivered }, { QStringLiteral("readAgo"), r.readAgo.value_or(QString()) },
            { QStringLiteral("deliveredAgo"), r.deliveredAgo.value_or(QString()) } };
    done.call({ engine->toScriptValue(
        QVariantMap { { QStringLiteral("readTotal"), info->readTotal }, { QStringLiteral("deliveredTotal"), info->deliveredTotal },
            { QStringLiteral("recipientsTotal"), info->recipientsTotal }, { QStringLiteral("recipients"), people } }) });
}

QCoro::Task<> ConversationThread::readAloud(ChatMessage message)
{
    if (!sl().isRegistered<TtsService>())
        co_return;
    const auto tts = sl().get<TtsService>();
    // The settings are a local copy: narrowing them to this scope and to every message makes this
    // one reading pass the filter without changing what the user has set for incoming messages.
    ChatSpeechSettings settings = tts->chatSpeechSettings();
    settings.scopes = { _config.scope };
    settings.filter = ChatSpeechFilter::everyMessage;
    const ChatSpeechMessage spoken { _config.scope, message.mine ? QString() : message.sender, message.body, false, false,
        !isOnlyWords(message) };
    // There may be nothing to say for a message, and then it ends in silence without a toast.
    const auto sentence = ChatSpeech::whatToSay(spoken, settings);
    if (sentence)
        co_await tts->speak(*sentence);
}

QString ConversationThread::avatarUrl(qint64 userId) const
{
    // No session in the address: the picture loader adds the current one to each request, so a
    // renewed session never leaves an open thread's pictures behind.
    return memberAvatarAddress(*_services.prefs, userId, PersonPictureStore::instance());
}

QString ConversationThread::msgImagePath(qint64 messageId) const
{
    // Message 42 gives "/chat/image/42"; an id of 0 or below has no path.
    return messageId > 0 ? QStringLiteral("/chat/image/") + QString::number(messageId) : QString();
}

void ConversationThread::savePicture(qint64 messageId)
{
    // The message is passed by value, since the pointer leads into data that may change while the
    // picture is being fetched.
    if (const ChatMessage *m = messageById(messageId))
        startDetached(saveImage(*m), QStringLiteral("chat thread save picture"));
}

QCoro::Task<> ConversationThread::saveImage(ChatMessage message)
{
    QPointer<ConversationThread> self(this);
    // Only what its sender lets be kept.
    if (!maySaveMessage(&message))
        co_return;
    // The made-up name is the last resort: the media's name wins, then the attachment's, and a
    // blank one counts as missing. Message 42 without either is saved as "picture-42.jpg".
    QString name = QStringLiteral("picture-%1.jpg").arg(message.id);
    if (message.media && !message.media->name.trimmed().isEmpty())
        name = message.media->name;
    else if (message.attachment && !message.attachment->name.trimmed().isEmpty())
        name = message.attachment->name;
    const AttachmentOpened opened = co_await attachmentOpener().open(name, message.id, msgImagePath(message.id));
    if (!self)
        co_return;
    // There are three endings: opened, kept on disk but not opened, in which case the user is told
    // where it lies, and neither, which is the only one shown as an error.
    if (opened)
        _services.toasts->info(QStringLiteral("Saved and opened the picture"));
    else if (opened.how == AttachmentOpened::How::keptUnopened)
        sayWhereItWasKept(opened.path);
    else
        _services.toasts->error(QStringLiteral("Could not open the picture"));
}

} // namespace zelmor
