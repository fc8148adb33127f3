#pragma once

// Posts the device's position for each of the user's own live place messages every 10 s, until
// the server says the share is over. Each share is kept for the account that started it and for
// its own conversation: a switch of account ends it without a post, and a conversation reconciles
// only its own shares.
#include "core/chat/chat_cache.h"
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <map>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;
class Ticker;

class LivePlaceKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 periodMs = 10'000;

    static LivePlaceKeeper &instance();
    ~LivePlaceKeeper() override;

    // Starts posting for the message (first tick 10 s from now). An id of 0 or less, an id that
    // is kept already, or nobody signed in does nothing.
    void keep(qint64 messageId, const ChatConversation &conversation, std::shared_ptr<SharedPrefsStorageService> prefs);
    void stopKeeping(qint64 messageId);
    // Sign-out and account switch: nothing of the old account goes on posting.
    void stopAll();
    // The ids kept, in the order they were kept.
    [[nodiscard]] const QList<qint64> &keeping() const { return _order; }
    [[nodiscard]] QList<qint64> keptFor(const ChatConversation &conversation) const;

    // After a refresh of the conversation: keep its own sharing messages, stop its own others and
    // every share of it that the refresh no longer lists. Other conversations' shares are left.
    void reconcile(
        const ChatConversation &conversation, const QList<ChatMessage> &messages, std::shared_ptr<SharedPrefsStorageService> prefs);

signals:
    void keepingChanged();

private:
    LivePlaceKeeper() = default;
    struct Kept
    {
        ChatConversation conversation;
        QString account;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::unique_ptr<Ticker> ticker;
        quint64 generation = 0;
    };
    QCoro::Task<> _tick(qint64 messageId, quint64 generation);
    [[nodiscard]] bool _stillKept(qint64 messageId, quint64 generation) const;

    std::map<qint64, Kept> _kept;
    QList<qint64> _order;
    quint64 _generations = 0;
};

} // namespace zelmor
