#pragma once

// Short ready-made texts sent with one tap: the operator's (from the server, per account) and
// the user's own (at most five), with the switches that decide where they are offered.
#include "core/chat/account_chat_list.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace zelmor {

struct PreparedMessage
{
    QString text;
    bool operator_ = false; // from the operator
    [[nodiscard]] QString toString() const;
    bool operator==(const PreparedMessage &) const = default;
};

struct PreparedMessagesChoices
{
    bool on = true;
    bool inPrivate = true;
    bool inGroups = true; // channel and group conversations
    bool mineToo = true;
    [[nodiscard]] PreparedMessagesChoices copyWith(
        std::optional<bool> on, std::optional<bool> inPrivate, std::optional<bool> inGroups, std::optional<bool> mineToo) const;
    bool operator==(const PreparedMessagesChoices &) const = default;
};

struct PreparedMessagesKeys
{
    // Under the account's scope.
    static inline const QString operatorTexts = QStringLiteral("prepared_messages_operator");
    static inline const QString revision = QStringLiteral("prepared_messages_revision");
    // The user's own, not per account.
    static inline const QString global = QStringLiteral("prepared_messages_global");
    static inline const QString on = QStringLiteral("prepared_messages_on");
    static inline const QString inPrivate = QStringLiteral("prepared_messages_private");
    static inline const QString inGroups = QStringLiteral("prepared_messages_groups");
    static inline const QString mineToo = QStringLiteral("prepared_messages_mine_too");
};

class OperatorPreparedMessages : public AccountChatList
{
    Q_OBJECT
public:
    static constexpr qint64 freshForMs = 300'000;

    explicit OperatorPreparedMessages(Clock &clock, QObject *parent = nullptr);
    static OperatorPreparedMessages &instance();

    [[nodiscard]] const QStringList &general() const { return _general; }
    [[nodiscard]] const QHash<qint64, QStringList> &byGroup() const { return _byGroup; }
    [[nodiscard]] qint64 revision() const { return _revision; }

    QCoro::Task<> forget() override;
    // The group's texts (none outside group chats) followed by the general ones.
    [[nodiscard]] QStringList forConversation(std::optional<qint64> groupId) const;

signals:
    void generalChanged();
    void byGroupChanged();

protected:
    // The revision and general texts stored for the signed-in account.
    void load() override;
    void drop() override;
    QCoro::Task<> take(QVariantMap data, std::shared_ptr<SharedPrefsStorageService> store) override;
    [[nodiscard]] bool movedBy(LiveStateAction action) const override { return action == LiveStateAction::preparedMessagesMoved; }

private:
    void setGeneral(QStringList general);
    void setByGroup(QHash<qint64, QStringList> byGroup);

    QStringList _general;
    QHash<qint64, QStringList> _byGroup;
    qint64 _revision = 0;
};

class GlobalPreparedMessages : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxTexts = 5;
    static constexpr int maxLength = 160; // UTF-16 code units

    using QObject::QObject;
    static GlobalPreparedMessages &instance();

    [[nodiscard]] const QStringList &texts() const { return _texts; }
    void load();
    QCoro::Task<> add(QString text);
    QCoro::Task<> removeAt(int index);
    QCoro::Task<> reorder(int from, int to);
    // One space for every run of white space, trimmed; "" below 2 characters; at most 160 UTF-16
    // units, cut before a character that would not fit whole.
    static QString sanitize(const QString &text);
    // The saving rules: each sanitised, empty ones and later case-only duplicates dropped, at
    // most five.
    static QStringList kept(const QStringList &texts);

signals:
    void changed();

private:
    QCoro::Task<> save(QStringList texts);
    QStringList _texts;
};

class PreparedMessagesSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static PreparedMessagesSettings &instance();

    [[nodiscard]] const PreparedMessagesChoices &choices() const { return _choices; }
    void load();
    QCoro::Task<> setOn(bool value);
    QCoro::Task<> setInPrivate(bool value);
    QCoro::Task<> setInGroups(bool value);
    QCoro::Task<> setMineToo(bool value);

signals:
    void changed();

private:
    QCoro::Task<> publish(PreparedMessagesChoices choices);
    PreparedMessagesChoices _choices;
};

QList<PreparedMessage> mergePreparedMessages(const QStringList &operatorTexts, bool mineToo, const QStringList &mineTexts);
QList<PreparedMessage> searchPreparedMessages(const QList<PreparedMessage> &messages, const QString &query);
std::pair<QList<PreparedMessage>, QList<PreparedMessage>> splitPreparedMessages(const QList<PreparedMessage> &messages);

} // namespace zelmor
