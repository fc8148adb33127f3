/*
 * Turns new chat messages, roster changes, raised hands and invitation events into toasts, sound
 * cues and speech. After attach() and start(), a steady poll runs pollRound(), which compares the
 * channel, team, branch and private chats with remembered baselines, while the live state feed
 * delivers invitation events straight to onInviteMoved(). Hands and rosters are pushed in through
 * onHand() and onRoster(). The first look at a source sets its baseline silently, so old content
 * is not announced. Invitations and the roster share the keys of firstTimeSaying(), which keeps
 * one happening from being told twice.
 */
#include "core/notifications/live_event_notifier.h"

#include "core/members/directory_names.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/live_state_feed.h"
#include "core/network/steady_poll.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcNotifier, "zelmor.notifier")

int statusRank(const QString &status)
{
    static const QStringList order { QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("declined"),
        QStringLiteral("expired") };
    const auto index = order.indexOf(status);
    return index < 0 ? 5 : int(index) + 1;
}

// Accepts numbers sent as text, so " 42 " gives 42. Missing or unreadable values give 0, which the
// callers treat as no id.
qint64 integerOf(const QVariant &value)
{
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

QString trimmedPref(const SharedPrefsStorageService &prefs, const QString &key)
{
    return prefs.getStringValue(key).value_or(QString()).trimmed();
}

// An attachment of kind image does not count by itself; images are recognised through hasImage.
bool carriesMore(const ChatMessage &message)
{
    return message.hasImage || (message.attachment && message.attachment->kind != ChatAttachmentKind::image);
}
} // namespace

NotifierNeighbours::~NotifierNeighbours() = default;

void ProductionNotifierNeighbours::play(NotifierCue cue)
{
    AudioPlayerHelper::play(cue);
}

bool ProductionNotifierNeighbours::appOnScreen() const
{
    // Without a GUI application there is no application state to ask, so the app counts as visible
    // and notices still go out.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    // An unfocused window the user can still see counts, as it does for the alerts.
    return QGuiApplication::applicationState() == Qt::ApplicationActive || ProductionWindowPresence().windowSeen();
}

QString ProductionNotifierNeighbours::label(qint64 accountId, const QString &fallback) const
{
    return DirectoryNames::instance().label(accountId, fallback);
}

ChatViewingMarks &ChatViewingMarks::instance()
{
    static ChatViewingMarks marks;
    return marks;
}

// The toasts and the clock are kept as references and have to outlive the notifier; the neighbours
// are shared.
LiveEventNotifier::LiveEventNotifier(
    AppNotifications &toasts, std::shared_ptr<NotifierNeighbours> neighbours, Clock &clock, QObject *parent)
    : QObject(parent)
    , _toasts(toasts)
    , _neighbours(std::move(neighbours))
    , _clock(clock)
{ }

LiveEventNotifier::~LiveEventNotifier() = default;

LiveEventNotifier &LiveEventNotifier::instance()
{
    static LiveEventNotifier notifier(AppNotifications::instance(), std::make_shared<ProductionNotifierNeighbours>());
    return notifier;
}

void LiveEventNotifier::attach(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<ChatNeighbours> chat,
    std::shared_ptr<LiveStateFeed> live, std::shared_ptr<TtsService> speech)
{
    // Speech may be null, in which case nothing is read aloud. It is held weakly and locked at
    // each use, so attaching does not keep the service alive.
    if (!prefs || !chat || !live)
        throw ArgumentError(QStringLiteral("The live event notifier needs the preferences, the chat and the live state feed."));
    _prefs = std::move(prefs);
    _chat = std::move(chat);
    _live = std::move(live);
    _speech = std::move(speech);
    // A running notifier has to move its subscription to the new feed; before start() there is
    // none to move.
    if (_started)
        follow();
}

void LiveEventNotifier::requireAttached() const
{
    // Checking the preferences is enough, because attach() sets them together with the chat and
    // the feed after testing all three.
    if (!_prefs)
        throw StateError(QStringLiteral("The live event notifier was used before its services were attached."));
}

void LiveEventNotifier::follow()
{
    // The old connection goes first; otherwise attaching again would leave the earlier feed
    // connected, or connect the same one twice.
    disconnect(_following);
    _following = connect(_live.get(), &LiveStateFeed::changes, this, [this](const LiveStateChange &change) { onInviteMoved(change); });
}

void LiveEventNotifier::start()
{
    if (_started)
        return;
    // Checked before _started is set, so a call that came too early throws and start() can be
    // tried again after attach().
    requireAttached();
    _started = true;
    follow();
    _poll = std::make_unique<SteadyPoll>(
        pollMs, [this] { return pollRound(); }, [this] { return _neighbours->appOnScreen(); }, true, _clock);
    _poll->start();
}

void LiveEventNotifier::resetForTests()
{
    // Stops polling and allows another start(). Baselines, said keys and the feed connection are
    // kept.
    _poll.reset();
    _started = false;
}

// Tells whether this person's invitation may be announced now, and marks it as said. The key is
// the one onInviteMoved() uses for pending, so after asked(7) a pending event for invitee 7 stays
// silent until the key expires.
bool LiveEventNotifier::asked(qint64 userId)
{
    return firstTimeSaying(QStringLiteral("asked:") + QString::number(userId));
}

QCoro::Task<> LiveEventNotifier::pollRound()
{
    requireAttached();
    // The notifier can be destroyed while a poll is suspended. The guard is tested after each step
    // that is followed by another, before this is touched again.
    QPointer<LiveEventNotifier> self(this);
    co_await pollChannel();
    if (!self)
        co_return;
    co_await pollGroup(ChatScope::team);
    if (!self)
        co_return;
    co_await pollGroup(ChatScope::branch);
    if (!self)
        co_return;
    co_await pollPrivate();
}

QCoro::Task<> LiveEventNotifier::pollChannel()
{
    const QString room = trimmedPref(*_prefs, PttSessionKeys::roomName);
    const QString channel = trimmedPref(*_prefs, PttSessionKeys::activeChannelId);
    // Outside a channel everything is forgotten, so joining again, even the same channel, starts
    // with a silent baseline instead of announcing what was written meanwhile.
    if (room.isEmpty() || channel.isEmpty()) {
        _channelKey.reset();
        _channelPrimed = false;
        _channelBaseline = 0;
        co_return;
    }
    const QString key = room + QLatin1Char('|') + channel;
    QPointer<LiveEventNotifier> self(this);
    QList<ChatMessage> messages;
    try {
        messages = co_await _chat->history(ChatScope::channel, true);
    } catch (const std::exception &error) {
        // The baseline is left alone on failure, so messages missed in this round can still count
        // as fresh in the next one.
        qCWarning(lcNotifier) << "channel chat not polled:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    if (messages.isEmpty()) {
        _channelKey = key;
        co_return;
    }
    qint64 newest = 0;
    for (const auto &m : messages)
        newest = std::max(newest, m.id);
    // Compares only when this same room and channel already has a baseline. With baseline 10 and
    // messages 9, 11 and an own 12, message 11 is fresh and the baseline moves to 12: own and
    // deleted messages advance it without being announced.
    if (_channelKey == key && _channelPrimed) {
        QList<ChatMessage> fresh;
        for (const auto &m : messages) {
            if (m.id > _channelBaseline && !m.mine && !m.deleted)
                fresh << m;
        }
        _channelBaseline = newest;
        if (fresh.isEmpty())
            co_return;
        // Each fresh message is spoken, but just the last one gets a toast and a cue, so a burst
        // does not flood the screen.
        for (const auto &m : fresh)
            readAloud(m, ChatScope::channel);
        const QString name = trimmedPref(*_prefs, PttSessionKeys::activeChannelName);
        // A name that was not stored is passed as none, which keeps it apart from one stored as
        // blank.
        announce(fresh.last(), ChatScope::channel, ChatViewingMarks::instance().viewingChannelChat,
            _prefs->getStringValue(PttSessionKeys::activeChannelName) ? std::optional<QString>(name) : std::nullopt);
        co_return;
    }
    _channelKey = key;
    _channelBaseline = newest;
    _channelPrimed = true;
}

QCoro::Task<> LiveEventNotifier::pollGroup(ChatScope scope)
{
    // Without permission the server is not asked at all, and the baseline stays where it was.
    if (!mayRead(scope))
        co_return;
    QPointer<LiveEventNotifier> self(this);
    QList<ChatMessage> messages;
    try {
        messages = co_await _chat->history(scope, true);
    } catch (const std::exception &error) {
        qCWarning(lcNotifier) << chatScopeWord(scope) << "chat not polled:" << error.what();
        co_return;
    }
    if (!self || messages.isEmpty())
        co_return;
    qint64 newest = 0;
    for (const auto &m : messages)
        newest = std::max(newest, m.id);
    // The first non-empty history sets the baseline without announcing anything. An empty one
    // returned above and leaves the scope unseen.
    if (!_seenScopes.contains(int(scope))) {
        _seenScopes.insert(int(scope));
        _groupBaselines[scope] = newest;
        co_return;
    }
    const qint64 baseline = _groupBaselines.count(scope) ? _groupBaselines[scope] : 0;
    QList<ChatMessage> fresh;
    for (const auto &m : messages) {
        if (m.id > baseline && !m.mine && !m.deleted)
            fresh << m;
    }
    _groupBaselines[scope] = newest;
    if (fresh.isEmpty())
        co_return;
    for (const auto &m : fresh)
        readAloud(m, scope);
    announce(fresh.last(), scope, isViewing(scope));
}

QCoro::Task<> LiveEventNotifier::pollPrivate()
{
    if (!AppPermissions::of(*_prefs).allows(QStringLiteral("chat_private")))
        co_return;
    QPointer<LiveEventNotifier> self(this);
    QList<PrivateConversation> conversations;
    try {
        conversations = co_await _chat->conversations();
    } catch (const std::exception &error) {
        qCWarning(lcNotifier) << "private chats not polled:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    // Taken before the scope is marked as seen, and then valid for the whole round: the first list
    // fills the baselines of its conversations silently. A conversation that appears later starts
    // from 0, so its first unread message is announced.
    const bool first = !_seenScopes.contains(int(ChatScope::private_));
    _seenScopes.insert(int(ChatScope::private_));
    for (const auto &c : conversations) {
        const qint64 at = c.lastMessageAt ? c.lastMessageAt->toMSecsSinceEpoch() : 0;
        const qint64 before = _privateBaselines.value(c.userId, 0);
        // Updated before the skips below, so a message passed over now does not come up again
        // later. The maximum keeps a baseline from moving back when a conversation reports an
        // earlier time or none.
        _privateBaselines.insert(c.userId, std::max(at, before));
        if (first || at <= before || c.lastMessageFromMe || c.unread < 1)
            continue;
        const QString text = c.lastMessageHasImage ? QString() : c.lastMessage;
        // Speech comes before the notice is judged, so a message can be read aloud while its chat
        // is open or the app is off screen. A hold count above 0 silences it.
        if (const auto speaker = _speech.lock(); ChatViewingMarks::instance().readAloudHolds == 0 && speaker) {
            ChatSpeechMessage speech { ChatScope::private_, c.displayName, text, false, false, c.lastMessageHasImage };
            startDetachedIgnoringErrors(speaker->speakChatMessage(speech));
        }
        const auto &marks = ChatViewingMarks::instance();
        const bool viewing = marks.viewingScope == ChatScope::private_ && marks.viewingPeerId == c.userId;
        const bool allowed = mayRead(ChatScope::private_);
        const auto notice
            = ChatNotice::forMessage(*_chat, text, viewing, allowed, allowed, false, ChatScope::private_, c.userId, c.displayName);
        if (!notice || !_neighbours->appOnScreen())
            continue;
        _neighbours->play(NotifierCue::privateMessage);
        toast(notice->line, QStringLiteral("chat_bubble"), QStringLiteral("chat:private:") + QString::number(c.userId), notice);
    }
}

// Own and deleted messages are passed on with their flags. The speech runs detached and its errors
// are dropped, so it neither delays nor breaks the poll.
void LiveEventNotifier::readAloud(const ChatMessage &message, ChatScope scope)
{
    const auto speaker = _speech.lock();
    if (ChatViewingMarks::instance().readAloudHolds >= 1 || !speaker)
        return;
    ChatSpeechMessage speech { scope, _neighbours->label(message.senderId, message.sender), message.body, message.mine, message.deleted,
        carriesMore(message) };
    startDetachedIgnoringErrors(speaker->speakChatMessage(speech));
}

void LiveEventNotifier::announce(const ChatMessage &message, ChatScope scope, bool viewing, const std::optional<QString> &channelName)
{
    // The body is withheld when the message carries an image or a file, so the notice is built
    // from an empty text.
    const QString text = carriesMore(message) ? QString() : message.body;
    const bool allowed = mayRead(scope);
    const auto notice = ChatNotice::forMessage(
        *_chat, text, viewing, allowed, allowed, message.mine, scope, message.senderId, message.sender, channelName);
    // Both conditions come before the cue, so no sound plays without its toast.
    if (!notice || !_neighbours->appOnScreen())
        return;
    switch (scope) {
    case ChatScope::channel:
        _neighbours->play(NotifierCue::channelMessage);
        break;
    case ChatScope::private_:
        _neighbours->play(NotifierCue::privateMessage);
        break;
    case ChatScope::team:
        _neighbours->play(NotifierCue::teamMessage);
        break;
    case ChatScope::branch:
    // Group messages share the branch cue.
    case ChatScope::group:
        _neighbours->play(NotifierCue::branchMessage);
        break;
    }
    toast(notice->line, QStringLiteral("forum"), notice->dedupeKey(), notice);
}

void LiveEventNotifier::toast(const QString &text, const QString &icon, const QString &key, std::optional<ChatNotice> openWith)
{
    AppNotifications::Options options;
    options.type = AppToastType::info;
    options.icon = icon;
    options.dedupeKey = key;
    if (openWith) {
        options.actionLabel = QStringLiteral("Open");
        // The notice is copied into the action, since the button may be pressed long after the
        // caller's notice is gone.
        options.onAction = [this, notice = *openWith] { open(notice); };
    }
    _toasts.show(text, std::move(options));
}

void LiveEventNotifier::open(const ChatNotice &notice)
{
    // A private notice without a person cannot name a conversation and falls back to opening the
    // scope.
    if (notice.scope == ChatScope::private_ && notice.personId)
        _chat->openPrivateChat(*notice.personId, notice.who);
    else
        _chat->openScope(notice.scope);
}

// The channel chat has a flag of its own; the other scopes share one mark. A private chat counts
// as viewed only if the peer matches as well.
bool LiveEventNotifier::isViewing(ChatScope scope, std::optional<qint64> recipientId) const
{
    const auto &marks = ChatViewingMarks::instance();
    if (scope == ChatScope::channel)
        return marks.viewingChannelChat;
    if (marks.viewingScope != scope)
        return false;
    return scope != ChatScope::private_ || marks.viewingPeerId == recipientId;
}

bool LiveEventNotifier::mayRead(ChatScope scope) const
{
    static const QHash<int, QString> keys { { int(ChatScope::channel), QStringLiteral("chat_channel") },
        { int(ChatScope::private_), QStringLiteral("chat_private") }, { int(ChatScope::team), QStringLiteral("chat_team") },
        { int(ChatScope::branch), QStringLiteral("chat_branch") }, { int(ChatScope::group), QStringLiteral("chat_tab") } };
    return AppPermissions::of(*_prefs).allows(keys.value(int(scope)));
}

void LiveEventNotifier::onHand(const QString &name, const QString &socketId, bool raised)
{
    if (!raised)
        return;
    const QString who = name.trimmed().isEmpty() ? QStringLiteral("Someone") : name.trimmed();
    _neighbours->play(NotifierCue::handRaised);
    // Keyed by socket, so two people with the same name get separate toasts; without a socket id
    // the shown name has to serve.
    toast(who + QStringLiteral(" raised their hand"), QStringLiteral("back_hand"),
        QStringLiteral("hand:") + (socketId.isEmpty() ? who : socketId));
}

void LiveEventNotifier::onRoster(const QList<RosterEntry> &participants, const QString &ownSocketId, const QString &room)
{
    std::map<QString, RosterEntry> now;
    // With no socket id of our own we cannot be looked for, so presence is assumed. Otherwise our
    // entry has to be in the list, and it is left out of the comparison so that we are not
    // announced to ourselves.
    bool userThere = ownSocketId.isEmpty();
    for (const auto &p : participants) {
        if (!ownSocketId.isEmpty() && p.socketId == ownSocketId) {
            userThere = true;
            continue;
        }
        // Entries without a socket id cannot be matched between two rosters and are skipped.
        if (!p.socketId.isEmpty())
            now.emplace(p.socketId, p);
    }
    const bool otherChannel = _rosterPrimed && room != _rosterRoom;
    // A first roster, another room or a list without us is taken over silently, since comparing it
    // would report people who did not just come or go. While we are absent the roster stays
    // unprimed, so the list in which we reappear is silent too.
    if (!_rosterPrimed || otherChannel || !userThere) {
        _roster = std::move(now);
        _rosterRoom = room;
        _rosterPrimed = userThere;
        return;
    }
    QList<RosterEntry> joined, left;
    // Going from {a, b} to {b, c} reports c as joined and a as left.
    for (const auto &[id, p] : now) {
        if (!_roster.count(id))
            joined << p;
    }
    for (const auto &[id, p] : _roster) {
        if (!now.count(id))
            left << p;
    }
    _roster = std::move(now);
    for (const auto &p : joined)
        announcePresence(p, true);
    for (const auto &p : left)
        announcePresence(p, false);
}

void LiveEventNotifier::announcePresence(const RosterEntry &participant, bool joined)
{
    const qint64 id = participant.accountId.value_or(0);
    // "here:" is shared with accepted invitations, so accepting and then appearing in the roster
    // gives one toast. Participants without an account id have no key and are announced without
    // this check.
    if (id > 0 && !firstTimeSaying((joined ? QStringLiteral("here:") : QStringLiteral("gone:")) + QString::number(id)))
        return;
    const QString label = _neighbours->label(id, participant.name);
    _neighbours->play(NotifierCue::channelPresence);
    toast(label + (joined ? QStringLiteral(" joined the channel") : QStringLiteral(" left the channel")),
        joined ? QStringLiteral("login") : QStringLiteral("logout"),
        QStringLiteral("presence:") + (joined ? QStringLiteral("in") : QStringLiteral("out")) + QLatin1Char(':') + participant.socketId);
}

void LiveEventNotifier::onInviteMoved(const LiveStateChange &change)
{
    if (change.action != LiveStateAction::channelInviteMoved)
        return;
    const QVariantMap &data = change.event.data;
    const qint64 invitation = integerOf(data.value(QStringLiteral("invitation_id")));
    const QString status = data.value(QStringLiteral("status")).toString();
    const QString invitee = data.value(QStringLiteral("invitee_name")).toString().trimmed();
    const QString inviter = data.value(QStringLiteral("inviter_name")).toString().trimmed();
    const qint64 inviteeId = integerOf(data.value(QStringLiteral("invitee_id")));
    if (invitation <= 0 || invitee.isEmpty())
        return;
    QString key;
    if (status == QLatin1String("pending"))
        key = QStringLiteral("asked:");
    else if (status == QLatin1String("accepted"))
        key = QStringLiteral("here:");
    // Only pending and accepted have a key, as those are the events asked() and the roster can
    // report too. Declined and expired rely on the mark below.
    if (!key.isEmpty() && inviteeId > 0 && !firstTimeSaying(key + QString::number(inviteeId)))
        return;
    QString text;
    QString icon;
    if (status == QLatin1String("pending")) {
        text = inviter.isEmpty() ? invitee + QStringLiteral(" has been asked to join")
                                 : inviter + QStringLiteral(" asked ") + invitee + QStringLiteral(" to join");
        icon = QStringLiteral("person_add");
    } else if (status == QLatin1String("accepted")) {
        text = invitee + QStringLiteral(" joined the channel");
        icon = QStringLiteral("podcasts");
    } else if (status == QLatin1String("declined")) {
        text = invitee + QStringLiteral(" said no to the invitation");
        icon = QStringLiteral("person_off");
    } else if (status == QLatin1String("expired")) {
        text = invitee + QStringLiteral(" did not answer — they can be asked again");
        icon = QStringLiteral("schedule");
    } else {
        return;
    }
    // Invitation 42 accepted gives 422 and declined gives 423, so each state of an invitation is
    // told once, however often the event is repeated.
    const qint64 mark = invitation * 10 + statusRank(status);
    if (_announcedInvitations.contains(mark))
        return;
    _announcedInvitations.insert(mark);
    _toasts.info(text, QStringLiteral("channel-invite-") + QString::number(invitation) + QLatin1Char('-') + status, icon);
}

// Marks the key as said when it returns true, so call it only when the announcement is about to
// follow. A repeat does not renew the time: a key said at 1000 blocks until the clock passes 1000
// + sayOnceMs.
bool LiveEventNotifier::firstTimeSaying(const QString &key)
{
    const qint64 now = _clock.monotonicMs();
    // Clearing out expired keys first lets the plain lookup below decide, and keeps the map from
    // growing with each person seen.
    for (auto it = _saidAt.begin(); it != _saidAt.end();) {
        if (now - it.value() > sayOnceMs)
            it = _saidAt.erase(it);
        else
            ++it;
    }
    if (_saidAt.contains(key))
        return false;
    _saidAt.insert(key, now);
    return true;
}

} // namespace zelmor
