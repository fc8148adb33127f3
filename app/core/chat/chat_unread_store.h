#pragma once

// Unread messages per chat scope for the whole application, and the one-slot requests by which
// any screen asks the chats tab (or the people screen) to open a conversation (or a tab).
#include "core/async/async.h"
#include "core/chat/chat_speech.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

class ChatUnreadStore : public QObject
{
    Q_OBJECT
public:
    explicit ChatUnreadStore(QObject *parent = nullptr);
    static ChatUnreadStore &instance();

    [[nodiscard]] const QMap<ChatScope, qint64> &counts() const { return _counts; }
    [[nodiscard]] quint64 generation() const { return _generation; }
    [[nodiscard]] qint64 howMany(ChatScope scope) const { return _counts.value(scope, 0); }
    [[nodiscard]] bool hasAny() const;

    // Concurrent callers share the one refresh under way; it completes however it ends.
    QCoro::Task<> refresh();
    // The user has seen n private messages: lowered at once, then the server asked.
    void read(qint64 n);
    void readAll(ChatScope scope);
    // Sign-out and account switch: nothing of the outgoing account is counted.
    void clear();

signals:
    void changed();

protected:
    // The server's counts; an empty map for every failure.
    virtual QCoro::Task<QMap<ChatScope, qint64>> fetch(std::shared_ptr<SharedPrefsStorageService> prefs);

private:
    QCoro::Task<> run();
    void lower(ChatScope scope, qint64 n);
    void apply(QMap<ChatScope, qint64> counts);

    QMap<ChatScope, qint64> _counts;
    quint64 _generation = 0;
    std::optional<Shared<void>> _inFlight;
};

// The person whose private conversation the chats tab should open.
struct ChatPeer
{
    qint64 id = 0;
    QString name;
    bool operator==(const ChatPeer &) const = default;
};

// The people screen's tab to show: the roster of the joined channel.
enum class PeopleTab { channel };

// The pending targets. A requester sets one; the screen that acts on it takes it (it is none
// again at once), so every request is acted on once.
class ChatPendingTargets : public QObject
{
    Q_OBJECT
public:
    static ChatPendingTargets &instance();

    [[nodiscard]] std::optional<ChatScope> chatScope() const { return _scope; }
    [[nodiscard]] std::optional<ChatPeer> chatPeer() const { return _peer; }
    [[nodiscard]] std::optional<PeopleTab> peopleTab() const { return _tab; }
    void setChatScope(std::optional<ChatScope> scope);
    void setChatPeer(std::optional<ChatPeer> peer);
    void setPeopleTab(std::optional<PeopleTab> tab);
    std::optional<ChatScope> takeChatScope();
    std::optional<ChatPeer> takeChatPeer();
    std::optional<PeopleTab> takePeopleTab();

signals:
    void chatScopeChanged();
    void chatPeerChanged();
    void peopleTabChanged();

private:
    std::optional<ChatScope> _scope;
    std::optional<ChatPeer> _peer;
    std::optional<PeopleTab> _tab;
};

} // namespace zelmor
