#pragma once

// Chat actions held while the server gave no answer: a text send, an edit, a reaction. They go
// out oldest first, one at a time, the next time a conversation's history was read. Text sends
// are also kept in the account's preferences, so a restart holds them again.
#include "core/chat/chat_message.h"
#include "core/chat/chat_send_results.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace zelmor {

class Clock;
class SharedPrefsStorageService;

// What one try of a held action came to.
enum class HeldAnswer {
    sent, // it reached the server: forget it
    later, // no answer, 408, 429 or a 5xx: try again at the next flush
    refused, // the server said no for good: drop it and tell its holder
};

struct HeldTry
{
    HeldAnswer answer = HeldAnswer::later;
    int waitSeconds = 0; // a 429's wait before the next try
};

using HeldAction = std::function<QCoro::Task<HeldTry>()>;

// A text send held for later: all it takes to send it again with the same client key.
struct HeldText
{
    QString clientKey;
    ChatScope scope = ChatScope::branch;
    qint64 groupId = 0;
    qint64 recipientId = 0;
    QString body;
    QString quotedText;
    qint64 replyTo = 0;

    [[nodiscard]] QVariantMap toJson() const;
    static std::optional<HeldText> fromJson(const QVariant &value);
    bool operator==(const HeldText &) const = default;
};

class WaitingToSend : public QObject
{
    Q_OBJECT
public:
    // The held text sends of an account, under its scope.
    static inline const QString heldTextsKey = QStringLiteral("chat_held_texts");

    explicit WaitingToSend(Clock &clock, QObject *parent = nullptr);
    static WaitingToSend &instance();

    // How an answer of a send or edit counts for a held action.
    static HeldTry judge(const ChatSendResult &result);
    static HeldTry judgeStatus(bool gotAnswer, int status, int waitSeconds = 0);

    // Replaces every entry under the key and adds the new one at the end.
    void hold(const QString &key, HeldAction action);
    // A text send ("send:" + client key), kept in the account's preferences until it goes or is
    // refused.
    void holdText(std::shared_ptr<SharedPrefsStorageService> prefs, HeldText text);
    void drop(const QString &key);
    // Empties the list and the kept texts of every account it knows of (sign-out, switch).
    void clear();
    // Holds the kept text sends of the account now signed in (after start or a switch).
    QCoro::Task<> restore(std::shared_ptr<SharedPrefsStorageService> prefs);
    // Runs the held actions in order until one does not go through.
    QCoro::Task<> flush();

    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] bool isFlushing() const { return _flushing; }

signals:
    void changed();
    // A held action was refused for good and dropped; the thread shows it as not sent.
    void refused(const QString &key);

private:
    struct Waiting
    {
        quint64 serial = 0;
        QString key;
        HeldAction action;
    };
    QCoro::Task<> keepTexts(std::shared_ptr<SharedPrefsStorageService> prefs, QString scope);
    void forgetKept(const QString &key);

    Clock &_clock;
    QList<Waiting> _held;
    quint64 _serial = 0;
    bool _flushing = false;
    qint64 _notBeforeMs = 0;
    // Text sends kept per account scope, in the order held.
    QHash<QString, QList<HeldText>> _keptTexts;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

} // namespace zelmor
