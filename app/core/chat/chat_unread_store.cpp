#include "core/chat/chat_unread_store.h"

#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

ChatUnreadStore::ChatUnreadStore(QObject *parent)
    : QObject(parent)
{ }

ChatUnreadStore &ChatUnreadStore::instance()
{
    static auto *store = new ChatUnreadStore(nullptr);
    return *store;
}

bool ChatUnreadStore::hasAny() const
{
    return std::any_of(_counts.cbegin(), _counts.cend(), [](qint64 n) { return n > 0; });
}

QCoro::Task<> ChatUnreadStore::refresh()
{
    if (!_inFlight) {
        _inFlight = Shared<void>::start(run());
        // A refresh that ended at once is already done: forget it now, not later.
        if (_inFlight->isDone())
            _inFlight.reset();
        else
            _inFlight->whenDone([self = QPointer<ChatUnreadStore>(this)] {
                if (self)
                    self->_inFlight.reset();
            });
    }
    if (!_inFlight)
        co_return;
    const Shared<void> flight = *_inFlight;
    co_await flight;
}

QCoro::Task<> ChatUnreadStore::run()
{
    try {
        auto prefs = sl().get<SharedPrefsStorageService>();
        if (!AppPermissions::of(*prefs).chatTab()) {
            apply({});
            co_return;
        }
        const quint64 before = _generation;
        const QPointer<ChatUnreadStore> self(this);
        auto counts = co_await fetch(prefs);
        if (!self)
            co_return;
        // An empty answer is every failure's; a lowering while the request was out may be newer
        // than the answer, and the next refresh asks again.
        if (counts.isEmpty() || _generation != before)
            co_return;
        apply(std::move(counts));
    } catch (const std::exception &) {
        // The counts stay as they were.
    }
}

QCoro::Task<QMap<ChatScope, qint64>> ChatUnreadStore::fetch(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    CustomerChatService chat(prefs);
    co_return co_await chat.unreadCounts(prefs->getStringValue(PttSessionKeys::activeChannelId));
}

void ChatUnreadStore::read(qint64 n)
{
    lower(ChatScope::private_, n);
    startDetached(refresh(), QStringLiteral("chat unread"));
}

void ChatUnreadStore::readAll(ChatScope scope)
{
    lower(scope, _counts.value(scope, 0));
    startDetached(refresh(), QStringLiteral("chat unread"));
}

void ChatUnreadStore::clear()
{
    // An answer still out belongs to the outgoing account.
    ++_generation;
    apply({});
}

void ChatUnreadStore::lower(ChatScope scope, qint64 n)
{
    const qint64 count = _counts.value(scope, 0);
    if (n <= 0 || count <= 0)
        return;
    auto lowered = _counts;
    lowered.insert(scope, std::max<qint64>(count - n, 0));
    ++_generation;
    apply(std::move(lowered));
}

void ChatUnreadStore::apply(QMap<ChatScope, qint64> counts)
{
    if (counts == _counts)
        return;
    _counts = std::move(counts);
    // The system notice facade's "nothing unread" has nothing to clear on a desktop build.
    Q_EMIT changed();
}

ChatPendingTargets &ChatPendingTargets::instance()
{
    static auto *targets = new ChatPendingTargets();
    return *targets;
}

void ChatPendingTargets::setChatScope(std::optional<ChatScope> scope)
{
    _scope = scope;
    Q_EMIT chatScopeChanged();
}

void ChatPendingTargets::setChatPeer(std::optional<ChatPeer> peer)
{
    _peer = std::move(peer);
    Q_EMIT chatPeerChanged();
}

void ChatPendingTargets::setPeopleTab(std::optional<PeopleTab> tab)
{
    _tab = tab;
    Q_EMIT peopleTabChanged();
}

std::optional<ChatScope> ChatPendingTargets::takeChatScope()
{
    auto scope = std::exchange(_scope, std::nullopt);
    if (scope)
        Q_EMIT chatScopeChanged();
    return scope;
}

std::optional<ChatPeer> ChatPendingTargets::takeChatPeer()
{
    auto peer = std::exchange(_peer, std::nullopt);
    if (peer)
        Q_EMIT chatPeerChanged();
    return peer;
}

std::optional<PeopleTab> ChatPendingTargets::takePeopleTab()
{
    auto tab = std::exchange(_tab, std::nullopt);
    if (tab)
        Q_EMIT peopleTabChanged();
    return tab;
}

} // namespace zelmor
