#pragma once

// The named group conversations the signed-in user belongs to, and the server's names for the
// user's team chat and branch chat. The last answer is kept under the account's scope, so the
// chats tab lists groups at once after a restart.
#include "core/chat/account_chat_list.h"

#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

struct GroupChat
{
    qint64 id = 0; // only a JSON whole number counts
    QString name;
    QString icon = QStringLiteral("group");
    qint64 people = 0;
    bool mayWrite = true; // false only for the boolean false

    static GroupChat fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const GroupChat &) const = default;
};

// The server's description of the team chat or the branch chat.
struct NamedChat
{
    QString name;
    QString icon = QStringLiteral("group");
    QString colour;
    QString saying; // the one-line description

    static NamedChat fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const NamedChat &) const = default;
};

class GroupChats : public AccountChatList
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("chat_groups_for_me");
    static constexpr qint64 freshForMs = 20'000;

    explicit GroupChats(Clock &clock, QObject *parent = nullptr);
    static GroupChats &instance();

    [[nodiscard]] const QList<GroupChat> &groups() const { return _groups; }
    [[nodiscard]] const std::optional<NamedChat> &team() const { return _team; }
    [[nodiscard]] const std::optional<NamedChat> &branch() const { return _branch; }

    QCoro::Task<> forget() override;
    [[nodiscard]] std::optional<GroupChat> withId(qint64 id) const;
    [[nodiscard]] QString teamWord() const;
    [[nodiscard]] QString branchWord() const;

signals:
    void groupsChanged();
    void teamChanged();
    void branchChanged();

protected:
    void load() override;
    void drop() override;
    QCoro::Task<> take(QVariantMap data, std::shared_ptr<SharedPrefsStorageService> store) override;
    [[nodiscard]] bool movedBy(LiveStateAction action) const override;

private:
    void setGroups(QList<GroupChat> groups);
    void setTeam(std::optional<NamedChat> team);
    void setBranch(std::optional<NamedChat> branch);

    QList<GroupChat> _groups;
    std::optional<NamedChat> _team;
    std::optional<NamedChat> _branch;
};

} // namespace zelmor
