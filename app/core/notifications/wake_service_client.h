#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelmor {

class AlertCentre;
class SharedPrefsStorageService;

// Writes the text to the developer log under the tag, and to the console.
void traceOnDevice(const QString &tag, const QString &text);

// The server's numbered list of wake events for this user, and the wake cursor: the highest event
// id this device answered for the signed-in server and account. Holds only the store it is given.
class WakeServiceClient
{
public:
    static inline const QString cursorKey = QStringLiteral("wake_cursor");
    static constexpr qint64 answerLimitMs = 12'000;

    explicit WakeServiceClient(SharedPrefsStorageService &prefs);

    // The events after `since` (the cursor when absent); empty on any failure or without a session.
    QCoro::Task<QList<QVariantMap>> pending(std::optional<qint64> since = std::nullopt);
    // Failures are swallowed.
    QCoro::Task<> markSeen(QList<qint64> ids);
    [[nodiscard]] qint64 lastAnswered() const;
    // Moves the cursor up to `id`; it never moves down.
    QCoro::Task<> rememberUpTo(qint64 id);
    QCoro::Task<> startAgainFrom(qint64 id);
    // Raises the missed events through the alert centre; the number the server listed.
    QCoro::Task<int> catchUp(std::reference_wrapper<AlertCentre> centre);

    // The cursor's key in the store for the signed-in server and account.
    [[nodiscard]] QString scopedCursorKey() const;
    // Moves the cursor under `key` (an account's, taken before a wait) up to `id`; never down.
    QCoro::Task<> raiseCursor(QString key, qint64 id);

private:
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
