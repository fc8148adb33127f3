/*
 * Repeatedly sends the device's position for live-location messages until the share ends.
 * reconcile compares a conversation's messages with the entries kept and calls keep or
 * stopKeeping; each entry owns a ticker whose callback runs _tick, which reads the position and
 * passes it to the chat service. _kept holds the entries and _order the sequence in which they
 * began, and the two must change together. An entry also ends when the signed-in account is no
 * longer the one it began under.
 */
#include "core/chat/live_place_keeper.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/place_messages.h"
#include "core/time/clock.h"

#include <QSet>

namespace zelmor {

LivePlaceKeeper &LivePlaceKeeper::instance()
{
    static LivePlaceKeeper *keeper = new LivePlaceKeeper();
    return *keeper;
}

LivePlaceKeeper::~LivePlaceKeeper() = default;

void LivePlaceKeeper::keep(qint64 messageId, const ChatConversation &conversation, std::shared_ptr<SharedPrefsStorageService> prefs)
{
    // A message already kept is left alone, so repeated calls from reconcile do not restart its
    // ticker.
    if (messageId <= 0 || _kept.contains(messageId) || !prefs)
        return;
    const auto account = CustomerAccountScope::activeScopeId(*prefs);
    if (!account)
        return;
    // The account is stored so that later ticks can detect a switch, and the generation number
    // tells this entry from an earlier one for the same message.
    Kept kept { conversation, *account, std::move(prefs), nullptr, ++_generations };
    const quint64 generation = kept.generation;
    kept.ticker = std::make_unique<Ticker>(Clock::instance(), periodMs, this,
        [this, messageId, generation] { startDetached(_tick(messageId, generation), QStringLiteral("live place")); });
    _kept.emplace(messageId, std::move(kept));
    _order.append(messageId);
    Q_EMIT keepingChanged();
}

void LivePlaceKeeper::stopKeeping(qint64 messageId)
{
    const auto found = _kept.find(messageId);
    if (found == _kept.end())
        return;
    // Erasing the entry destroys its ticker too; a tick already waiting notices through
    // _stillKept.
    _kept.erase(found);
    _order.removeOne(messageId);
    Q_EMIT keepingChanged();
}

void LivePlaceKeeper::stopAll()
{
    if (_kept.empty())
        return;
    _kept.clear();
    _order.clear();
    Q_EMIT keepingChanged();
}

QList<qint64> LivePlaceKeeper::keptFor(const ChatConversation &conversation) const
{
    QList<qint64> ids;
    // at() throws for an id missing from _kept, which is why both containers are always updated
    // together.
    for (const qint64 id : _order)
        if (_kept.at(id).conversation == conversation)
            ids.append(id);
    return ids;
}

void LivePlaceKeeper::reconcile(
    const ChatConversation &conversation, const QList<ChatMessage> &messages, std::shared_ptr<SharedPrefsStorageService> prefs)
{
    QSet<qint64> sharing;
    for (const ChatMessage &message : messages) {
        if (!message.mine || !message.liveLocation)
            continue;
        if (message.liveLocation->sharing) {
            sharing.insert(message.id);
            keep(message.id, conversation, prefs);
        } else {
            stopKeeping(message.id);
        }
    }
    // A kept share that the given messages do not show as sharing is stopped, so the list must
    // include the conversation's running shares. keptFor returns its own list, so stopKeeping may
    // change _order meanwhile.
    for (const qint64 id : keptFor(conversation))
        if (!sharing.contains(id))
            stopKeeping(id);
}

// If message 7 is kept as generation 1, stopped and kept again as generation 2, a tick still
// carrying 1 gets false here.
bool LivePlaceKeeper::_stillKept(qint64 messageId, quint64 generation) const
{
    const auto found = _kept.find(messageId);
    return found != _kept.end() && found->second.generation == generation;
}

QCoro::Task<> LivePlaceKeeper::_tick(qint64 messageId, quint64 generation)
{
    // The entry is looked up again after every wait: it may have been stopped (and kept anew)
    // meanwhile, and then this tick's answers belong to nobody.
    const auto signedInAs = [this, messageId] {
        // at() requires the entry to exist, so _stillKept has to be checked before each call of
        // this lambda.
        const Kept &kept = _kept.at(messageId);
        return CustomerAccountScope::activeScopeId(*kept.prefs) == kept.account;
    };
    if (!_stillKept(messageId, generation))
        co_return;
    if (!signedInAs()) {
        stopKeeping(messageId);
        co_return;
    }
    const CurrentPlace place = co_await CurrentPlace::read();
    // A failed reading only skips this round; the entry stays and the next tick tries again.
    if (!_stillKept(messageId, generation) || place.outcome != PlaceOutcome::ok)
        co_return;
    // The read may take 15 s; another account may be signed in by now.
    if (!signedInAs()) {
        stopKeeping(messageId);
        co_return;
    }
    CustomerChatService chat(_kept.at(messageId).prefs);
    // The coordinates may be dereferenced only because the outcome was checked to be ok above.
    const bool stillSharing = co_await chat.stillSharing(messageId, *place.latitude, *place.longitude);
    // The generation is checked once more so that a late answer does not stop a share that was
    // started anew.
    if (!stillSharing && _stillKept(messageId, generation))
        stopKeeping(messageId);
}

} // namespace zelmor
