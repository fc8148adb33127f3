/*
 * Drives one chat page, either the joined channel's conversation or a private one with a single
 * participant, and the cooldown ring on its send button. The receiver is settled before
 * componentComplete(), which reads the session keys, subscribes to the message holder and starts
 * the room check. The shown rows are a filtered copy of the holder's lists, rebuilt after a holder
 * change, a send or a room change. Drafts and sends pass through the same workflow guard, and a
 * send starts a ticker that moves the time the guard is given.
 */
#include "application/presentation/screens/chat/chat_screen_controller.h"

#include "application/domain/entities/participant.h"
#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/async/async.h"
#include "core/chat/group_chats.h"
#include "core/chat/prepared_messages.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <algorithm>

namespace zelmor {
namespace {

// Collects the services for the constructor that QML uses; the other constructor takes them from
// its caller.
ChatScreenController::Dependencies registered()
{
    // The one socket chat of the channel session that the root view and the talk screen share.
    auto messages = std::dynamic_pointer_cast<MessageBloc>(sl().get<TalkChannelSession>()->messageHolder());
    // The cast gives null when the session's holder is of another type, so a wrong registration
    // stops here instead of at the first message.
    if (!messages)
        throw StateError(QStringLiteral("The channel session's socket chat is not a MessageBloc."));
    // The values are matched to the fields by position, so this list must keep the order in which
    // Dependencies declares them.
    return { std::move(messages), sl().get<SharedPrefsStorageService>(), &Clock::instance(), &AppNotifications::instance(),
        &PreparedMessagesSettings::instance(), &OperatorPreparedMessages::instance(), &GlobalPreparedMessages::instance(),
        &GroupChats::instance() };
}

// Makes a missing value and an empty one the same for the comparisons and guard calls below.
QString orEmpty(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

// A blank name falls back to the general private title: "  Ana " gives "Chat with Ana", while "
// " gives "Private chat".
QString chatScreenTitle(bool isPrivate, const QString &receiverName)
{
    if (!isPrivate)
        return QStringLiteral("Chat with others");
    const QString name = receiverName.trimmed();
    return name.isEmpty() ? QStringLiteral("Private chat") : QStringLiteral("Chat with ") + name;
}

// The ring shows what is left of the whole pause, not of its own run. With p = 0.25, a ring of
// 3000 ms and a pause of 4000 ms it is 0.75 * 0.75 = 0.5625. The divisor is at least 1, so a pause
// of zero cannot divide by zero, and a ring longer than the pause is cut to 1.
double composerRingValue(double p, qint64 ringLengthMs, qint64 cooldownOfMs)
{
    const double share = double(ringLengthMs) / double(std::max<qint64>(cooldownOfMs, 1));
    return std::clamp((1.0 - p) * share, 0.0, 1.0);
}

// --- ComposerSendButtonState -------------------------------------------------------------------

ComposerSendButtonState::ComposerSendButtonState(QObject *parent)
    : QObject(parent)
{
    // The animation carries elapsed progress from 0 to 1; composerRingValue() turns it round so
    // that the ring empties.
    _ring.setStartValue(0.0);
    _ring.setEndValue(1.0);
    connect(&_ring, &QVariantAnimation::valueChanged, this, &ComposerSendButtonState::ringChanged);
}

void ComposerSendButtonState::setCooldownLeft(int ms)
{
    if (ms == _cooldownLeft)
        return;
    _cooldownLeft = ms;
    // The ring is brought up to date first, so a listener to cooldownChanged already reads the new
    // state.
    _syncCooldown();
    Q_EMIT cooldownChanged();
}

void ComposerSendButtonState::setCooldownOf(int ms)
{
    if (ms == _cooldownOf)
        return;
    _cooldownOf = ms;
    Q_EMIT cooldownChanged();
    // The full pause is the divisor of the ring's share, so the ring's value changes with it even
    // when no animation runs.
    Q_EMIT ringChanged();
}

double ComposerSendButtonState::ring() const
{
    // A length of zero is the mark for "no pause running".
    if (_ringLength <= 0)
        return 0;
    return composerRingValue(_ring.currentValue().toDouble(), _ringLength, _cooldownOf);
}

void ComposerSendButtonState::_syncCooldown()
{
    if (_cooldownLeft <= 0) {
        // Signals only when there was a ring to take away, so an idle button stays quiet.
        if (ringRunning() || _ringLength != 0) {
            _ring.stop();
            _ringLength = 0;
            Q_EMIT ringChanged();
        }
    } else if (!ringRunning() || _cooldownLeft > _lastCooldownLeft) {
        // A new pause began: the ring starts full for the time it has.
        _ringLength = _cooldownLeft;
        // Stopping first makes start() begin again from 0 when the former ring is still running.
        // Going from 3000 to 2000 leaves the running animation alone, while going from 2000 back
        // to 3000 counts as a new pause and restarts it.
        _ring.stop();
        _ring.setDuration(_cooldownLeft);
        _ring.start();
        Q_EMIT ringChanged();
    }
    // Kept for zero as well, so the next call compares with the value just before it.
    _lastCooldownLeft = _cooldownLeft;
}

// --- ChatScreenController ----------------------------------------------------------------------

ChatScreenController::ChatScreenController(QObject *parent)
    : ChatScreenController(registered(), parent)
{ }

ChatScreenController::ChatScreenController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // The checks read _deps because the argument has already been moved from.
    if (!_deps.messages || !_deps.prefs || !_deps.clock || !_deps.notifications || !_deps.preparedSettings || !_deps.operatorPrepared
        || !_deps.globalPrepared || !_deps.groupChats)
        throw StateError(QStringLiteral("The chat screen is missing one of its services."));
    // Gives the guard a valid time before any ticker has run.
    _lastTick = _deps.clock->now();
}

// The connections are cut here, while the members still exist; QObject's own destructor would do
// it only after they are gone.
ChatScreenController::~ChatScreenController()
{
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
}

// Ignored once started, because the kind of conversation decides which holder list the row indices
// refer to. A value that is not a Participant selects the channel conversation.
void ChatScreenController::setReceiver(const QVariant &receiver)
{
    if (_started)
        return;
    _receiver = receiver;
    _receiverSet = false;
    _receiverName.clear();
    _receiverSocket.reset();
    if (receiver.metaType() == QMetaType::fromType<Participant>()) {
        const Participant person = receiver.value<Participant>();
        _receiverSet = true;
        _receiverName = person.name.value_or(QString());
        _receiverSocket = person.socketId;
    }
    Q_EMIT receiverChanged();
}

// Empty both for the channel and for a participant without a socket; _receiverSet tells the two
// apart.
std::optional<QString> ChatScreenController::receiverSocketId() const
{
    return _receiverSet ? _receiverSocket : std::nullopt;
}

QString ChatScreenController::title() const
{
    return chatScreenTitle(_receiverSet, _receiverName);
}

int ChatScreenController::cooldownOf() const
{
    return int((_receiverSet ? Cli008ChatWorkflowGuard::privatePause : Cli008ChatWorkflowGuard::channelPause).count());
}

// Only these two refusals lock the field; any other leaves the draft editable.
bool ChatScreenController::inputReadOnly() const
{
    return _decision.code == QLatin1String("protected_bot_identity") || _decision.code == QLatin1String("chat_identity_required");
}

// Asks the clock directly, while the guard's decision uses the time of the last tick, so the two
// can differ between ticks.
bool ChatScreenController::preparedEnabled() const
{
    return !Cli008ChatWorkflowGuard::cooldownRemaining(_receiverSet, _lastPrivateSendAt, _lastChannelSendAt, _deps.clock->now());
}

bool ChatScreenController::tickerRunning() const
{
    return _cooldownTicker && _cooldownTicker->isActive();
}

QString ChatScreenController::stored(const QString &key) const
{
    return orEmpty(_deps.prefs->getStringValue(key));
}

void ChatScreenController::componentComplete()
{
    if (_started)
        return;
    _started = true;
    _socketId = _deps.prefs->getStringValue(PttSessionKeys::socketId);
    _roomName = _deps.prefs->getStringValue(PttSessionKeys::roomName);
    _syncMessagesFromBloc();

    // The subscriptions come before the loads below, so a change signalled during loading is not
    // missed. The explicit rebuild after them covers loads that signal nothing.
    _subscriptions << _deps.messages->listen(this, [this](const MessageState &) { _onHolderState(); });
    _subscriptions << connect(_deps.preparedSettings, &PreparedMessagesSettings::changed, this, &ChatScreenController::_rebuildPrepared);
    _subscriptions << connect(
        _deps.operatorPrepared, &OperatorPreparedMessages::generalChanged, this, &ChatScreenController::_rebuildPrepared);
    _subscriptions << connect(_deps.globalPrepared, &GlobalPreparedMessages::changed, this, &ChatScreenController::_rebuildPrepared);
    _deps.preparedSettings->load();
    _deps.operatorPrepared->start();
    _deps.groupChats->start();
    _deps.globalPrepared->load();
    _rebuildPrepared();
    _reevaluate();
    // The joined channel can change under the screen (a switch on the talk screen): looked at
    // a few times a second, as a frame would.
    _roomCheck = std::make_unique<Ticker>(*_deps.clock, roomCheckMs, this, [this] { _handleRoomChangeIfNeeded(); });
}

void ChatScreenController::setComposerText(const QString &text)
{
    if (text == _composerText)
        return;
    _composerText = text;
    Q_EMIT composerTextChanged();
    _reevaluate();
}

void ChatScreenController::_onHolderState()
{
    // _resent holds positions in the holder's list. After a reset the same positions belong to new
    // messages, which would be hidden if the old marks stayed.
    const MessageState &state = _deps.messages->state();
    // A cleared holder (sign-out, account switch) starts its lists again: earlier rows are gone.
    if (state.as<MessageEmptyState>())
        _resent.clear();
    _syncMessagesFromBloc();
}

// Each row keeps its position in the holder's list through _rowIndices. If positions 2 and 4 match
// the conversation, the indices are [2, 4] and row 1 on screen is message 4.
void ChatScreenController::_syncMessagesFromBloc()
{
    // The holder's own lists are shown, with its marks: the user's send is there at once, and a
    // send that did not go out says so instead of looking sent.
    const QString room = orEmpty(_roomName).trimmed();
    const QString me = orEmpty(_socketId);
    QVariantList rows;
    QList<int> indices;
    auto addRow = [&](int index, const std::optional<QString> &name, const std::optional<QString> &text, const std::optional<QString> &from,
                      bool notSent) {
        // A failed message that was sent again is represented by its newer copy.
        if (notSent && _resent.contains(index))
            return;
        // Without a socket id of our own nothing is ours; otherwise a message lacking a sender
        // would match the empty id.
        const bool mine = !me.isEmpty() && orEmpty(from) == me;
        rows << QVariantMap { { QStringLiteral("name"), orEmpty(name) }, { QStringLiteral("text"), orEmpty(text) },
            { QStringLiteral("mine"), mine },
            { QStringLiteral("reserved"), !mine && Cli008ChatWorkflowGuard::isProtectedIdentity(orEmpty(name)) },
            { QStringLiteral("notSent"), mine && notSent } };
        indices << index;
    };
    if (!_receiverSet) {
        if (!room.isEmpty()) {
            const QList<PttMessage> all = _deps.messages->messages();
            for (int i = 0; i < all.size(); ++i) {
                if (orEmpty(all[i].room) == room)
                    addRow(i, all[i].name, all[i].message, all[i].socketId, _deps.messages->notSent(i, false));
            }
        }
    } else if (_socketId && _receiverSocket) {
        const QString them = *_receiverSocket;
        const QList<PrivatePttMessage> all = _deps.messages->privateMessages();
        for (int i = 0; i < all.size(); ++i) {
            const PrivatePttMessage &m = all[i];
            const QString from = orEmpty(m.socketId);
            const QString to = orEmpty(m.receiver);
            const bool between = (from == me && to == them) || (from == them && to == me);
            // With no room joined, the private messages between the two are shown whatever their
            // room.
            if (between && (room.isEmpty() || orEmpty(m.room) == room))
                addRow(i, m.name, m.message, m.socketId, _deps.messages->notSent(i, true));
        }
    }
    // Stored even when the rows look the same, since equal rows can come from other positions and
    // sendAgain() relies on them.
    _rowIndices = indices;
    if (rows != _rows) {
        _rows = rows;
        Q_EMIT messagesChanged();
    }
}

// The old channel's rows are emptied and signalled before the new ones are collected. The send
// times stay, so changing channel does not end a pause, and _resent stays because its positions
// span all rooms.
void ChatScreenController::_handleRoomChangeIfNeeded()
{
    const std::optional<QString> room = _deps.prefs->getStringValue(PttSessionKeys::roomName);
    if (room == _roomName)
        return;
    _roomName = room;
    if (!_rows.isEmpty()) {
        _rows.clear();
        _rowIndices.clear();
        Q_EMIT messagesChanged();
    }
    _syncMessagesFromBloc();
    _reevaluate();
}

void ChatScreenController::_reevaluate()
{
    _reevaluate(CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs));
}

// Judges the draft at _lastTick, so the remaining pause moves on with the ticker and not with
// typing. This overload lets a caller reuse a policy it has already read.
void ChatScreenController::_reevaluate(const CustomerFeaturePolicySnapshot &policy)
{
    const Cli008ChatWorkflowDecision next = Cli008ChatWorkflowGuard::evaluate(stored(PttSessionKeys::displayName), _receiverSet,
        _lastPrivateSendAt, _lastChannelSendAt, _composerText, _lastTick, policy, orEmpty(receiverSocketId()),
        stored(PttSessionKeys::roomName), stored(PttSessionKeys::socketId));
    if (next == _decision)
        return;
    _decision = next;
    Q_EMIT guardChanged();
}

void ChatScreenController::_rebuildPrepared()
{
    const auto policy = CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs);
    const PreparedMessagesChoices &choices = _deps.preparedSettings->choices();
    // Four conditions must hold: the policy allows prepared messages and this kind of chat, the
    // user has them switched on, and they are on for this kind. If one fails, the list becomes
    // empty and earlier suggestions disappear.
    const bool offered = policy.allows(CustomerFeature::preparedMessages)
        && policy.allows(_receiverSet ? CustomerFeature::privateChat : CustomerFeature::channelChat) && choices.on
        && (_receiverSet ? choices.inPrivate : choices.inGroups);
    QVariantList prepared;
    if (offered) {
        for (const PreparedMessage &m :
            mergePreparedMessages(_deps.operatorPrepared->general(), choices.mineToo, _deps.globalPrepared->texts()))
            prepared << QVariantMap { { QStringLiteral("text"), m.text }, { QStringLiteral("operator"), m.operator_ } };
    }
    if (prepared != _prepared) {
        _prepared = prepared;
        Q_EMIT preparedChanged();
    }
}

void ChatScreenController::sendMessage()
{
    const QString text = _composerText.trimmed();
    // The draft is cleared only after a successful send, so a refused text stays in the field.
    if (!text.isEmpty() && sendText(text))
        setComposerText(QString());
}

bool ChatScreenController::sendText(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    // The text is judged afresh instead of using _decision, which belongs to the draft; prepared
    // messages and repeats arrive here with other text.
    const auto policy = CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs);
    const Cli008ChatWorkflowDecision decision
        = Cli008ChatWorkflowGuard::evaluate(stored(PttSessionKeys::displayName), _receiverSet, _lastPrivateSendAt, _lastChannelSendAt, text,
            _lastTick, policy, orEmpty(receiverSocketId()), stored(PttSessionKeys::roomName), stored(PttSessionKeys::socketId));
    if (!decision.allowed) {
        _showGuardMessage(decision);
        return false;
    }
    const QString room = stored(PttSessionKeys::roomName);
    const QString name = stored(PttSessionKeys::displayName);
    const QString socketId = stored(PttSessionKeys::socketId);
    // These checks, like the receiver check below, come before the send time is set, so a send
    // that cannot go out starts no pause.
    if (room.trimmed().isEmpty() || name.trimmed().isEmpty() || socketId.trimmed().isEmpty())
        return false;
    if (!_receiverSet) {
        // The send time and the ticker are set before the message is handed over, so the pause is
        // already in force if the holder reports back during add().
        _lastChannelSendAt = _deps.clock->now();
        _startCooldownTicker();
        _deps.messages->add(SendMessage { room, name, socketId, text });
    } else {
        const QString receiver = orEmpty(_receiverSocket).trimmed();
        if (receiver.isEmpty())
            return false;
        _lastPrivateSendAt = _deps.clock->now();
        _startCooldownTicker();
        _deps.messages->add(SendPrivateMessage { room, name, socketId, receiver, text });
    }
    // The holder has taken it into its list (or will at its turn): shown from there. The policy
    // just read serves again: reading it costs about 11 ms in a sanitized build.
    _syncMessagesFromBloc();
    _reevaluate(policy);
    return true;
}

// Repeats a failed message under the normal send rules: during a pause it is refused and the
// failed row stays.
bool ChatScreenController::sendAgain(int row)
{
    if (row < 0 || row >= _rows.size() || row >= _rowIndices.size())
        return false;
    const QVariantMap shown = _rows.at(row).toMap();
    if (!shown.value(QStringLiteral("notSent")).toBool())
        return false;
    // Read before sending, because sendText() rebuilds the rows and their indices.
    const int index = _rowIndices.at(row);
    if (!sendText(shown.value(QStringLiteral("text")).toString()))
        return false;
    // Marked only once the new copy is accepted, then the rows are rebuilt so the old one drops
    // out.
    _resent.insert(index);
    _syncMessagesFromBloc();
    return true;
}

void ChatScreenController::_startCooldownTicker()
{
    // Set even when the ticker already runs; otherwise the evaluation after a send would use a
    // time before that send.
    _lastTick = _deps.clock->now();
    if (tickerRunning())
        return;
    _cooldownTicker = std::make_unique<Ticker>(*_deps.clock, 1000, this, [this] { _onTick(); });
}

// Stops the ticker once neither the channel nor the private pause is left, then evaluates with the
// new time.
void ChatScreenController::_onTick()
{
    const QDateTime t = _deps.clock->now();
    // Both kinds are looked at, whatever this screen's kind.
    const bool running = Cli008ChatWorkflowGuard::cooldownRemaining(false, _lastPrivateSendAt, _lastChannelSendAt, t)
        || Cli008ChatWorkflowGuard::cooldownRemaining(true, _lastPrivateSendAt, _lastChannelSendAt, t);
    if (!running && _cooldownTicker)
        _cooldownTicker->stop();
    _lastTick = t;
    _reevaluate();
    // Signalled even if the decision is unchanged, because preparedEnabled() depends on the clock
    // and can change by itself.
    Q_EMIT guardChanged();
}

// Used for refused sends only; a refusal of the draft while typing shows no notification.
void ChatScreenController::_showGuardMessage(const Cli008ChatWorkflowDecision &decision)
{
    _deps.notifications->error(Cli008ChatWorkflowGuard::refusalText(decision, LocalizationScope::instance().localizations()));
}

} // namespace zelmor
