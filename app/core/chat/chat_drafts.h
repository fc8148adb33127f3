#pragma once

// The unsent text of each conversation's composer, kept across openings and restarts, and the
// newest message each conversation has shown the user (the thread's "new messages" divider).
#include "core/chat/chat_cache.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

class ChatDrafts : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("chat_drafts");
    static constexpr qint64 keptForSeconds = 1209600; // 14 days
    static constexpr int maxDrafts = 50;
    static constexpr qint64 saveAfterMs = 400;

    explicit ChatDrafts(Clock &clock, QObject *parent = nullptr);
    static ChatDrafts &instance();

    // Reads the stored drafts the first time after start or after clearAll; later calls do
    // nothing. A broken stored value gives no drafts and is overwritten by the next save.
    QCoro::Task<> load(std::shared_ptr<SharedPrefsStorageService> prefs);
    [[nodiscard]] QString read(const ChatConversation &conversation) const;
    // A text blank after trimming removes the draft; any other is kept as typed. Saved 400 ms
    // after the last change (never before the first load).
    void write(const ChatConversation &conversation, const QString &text);
    // Sign-out and account switch: forgets every draft and removes the stored ones.
    QCoro::Task<> clearAll();

    [[nodiscard]] int size() const { return int(_drafts.size()); }
    [[nodiscard]] bool isLoaded() const { return _loaded; }

private:
    struct Draft
    {
        QString text;
        QDateTime at;
    };
    void dropStale();
    void scheduleSave();
    QCoro::Task<> save();

    Clock &_clock;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    QHash<QString, Draft> _drafts;
    TimerId _saveTimer = 0;
    bool _loaded = false;
};

// The newest message id a conversation has had in front of the user, kept per account.
class ChatOpenedUpTo
{
public:
    // "chat_opened_up_to_" + scope word + "_" + id, under the account's scope.
    static QString keyOf(const SharedPrefsStorageService &prefs, const ChatConversation &conversation);
    static qint64 read(const SharedPrefsStorageService &prefs, const ChatConversation &conversation);
    // Only ever rises: an id not above 0 or not above the stored one changes nothing.
    static QCoro::Task<> write(std::shared_ptr<SharedPrefsStorageService> prefs, ChatConversation conversation, qint64 messageId);
};

} // namespace zelmor
