#pragma once

// Whom the user has blocked: asked by every action towards a person and by the channel session,
// which does not play a blocked person's whisper.
#include "core/chat/chat_send_results.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace zelmor {

struct PeerCard;
class SharedPrefsStorageService;

// What the safety sheet can do about a person.
enum class ChatSafetyAction { report, blockAndReport, block };

class BlockedUsers : public QObject
{
    Q_OBJECT
public:
    explicit BlockedUsers(QObject *parent = nullptr);
    static BlockedUsers &instance();

    [[nodiscard]] const QSet<qint64> &ids() const { return _ids; }
    [[nodiscard]] bool isBlocked(qint64 userId) const { return _ids.contains(userId); }

    // Only an answer replaces the set: while the server cannot be reached the last one stays, so
    // a blocked person's whisper is not let through by a failed read.
    QCoro::Task<> refresh();
    QCoro::Task<BlockOutcome> block(qint64 userId);
    QCoro::Task<BlockOutcome> unblock(qint64 userId);
    // Sign-out and account switch: nobody is blocked until the next refresh.
    void clear();

signals:
    void changed();

protected:
    // The server's blocked people; none when it gave no answer.
    virtual QCoro::Task<std::optional<QList<PeerCard>>> fetch(std::shared_ptr<SharedPrefsStorageService> prefs);
    virtual QCoro::Task<BlockOutcome> send(std::shared_ptr<SharedPrefsStorageService> prefs, qint64 userId, bool block);

private:
    void replace(QSet<qint64> ids);

    QSet<qint64> _ids;
    // Raised by clear(): an answer to a read sent before it belongs to the outgoing account.
    quint64 _generation = 0;
};

} // namespace zelmor
