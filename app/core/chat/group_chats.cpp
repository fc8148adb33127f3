/*
 * Turns the server's answer, or the copy stored from it, into a list of groups and two optional
 * named chats. A fresh answer enters through take, which fills the fields and then writes the
 * stored copy; load reads that copy back, and drop and forget empty the fields. Changes to the
 * three fields go through the setters, which signal only on a real difference, so an identical
 * answer causes no redraw. The store key is built from the active account scope at the moment of
 * reading or writing.
 */
#include "core/chat/group_chats.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/json_text.h"
#include "core/helper/variant_kinds.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zelmor {

namespace {

QString textOr(const QVariantMap &json, const QString &key, const QString &fallback)
{
    return variantText(json.value(key)).value_or(fallback);
}

std::optional<NamedChat> namedChatOf(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    return NamedChat::fromJson(asMap(value));
}

// An absent chat is written as JSON null, which is not a map, so namedChatOf reads it back as
// absent.
QVariant namedChatJson(const std::optional<NamedChat> &chat)
{
    return chat ? QVariant(chat->toJson()) : QVariant::fromValue(nullptr);
}

} // namespace

GroupChat GroupChat::fromJson(const QVariantMap &json)
{
    GroupChat group;
    const QVariant id = json.value(QStringLiteral("id"));
    // An id that is not a whole number becomes 0, and both load and take drop a group with that
    // id.
    group.id = isIntegerType(id) ? id.toLongLong() : 0;
    group.name = textOr(json, QStringLiteral("name"), QString());
    group.icon = textOr(json, QStringLiteral("icon"), QStringLiteral("group"));
    const QVariant people = json.value(QStringLiteral("people"));
    group.people = isIntegerType(people) ? people.toLongLong() : 0;
    const QVariant mayWrite = json.value(QStringLiteral("may_write"));
    // Writing is refused only by a real boolean false; a missing key, null, the number 0 or the
    // text "false" leaves it allowed.
    group.mayWrite = !(mayWrite.typeId() == QMetaType::Bool && !mayWrite.toBool());
    return group;
}

QVariantMap GroupChat::toJson() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("icon"), icon },
        { QStringLiteral("people"), people }, { QStringLiteral("may_write"), mayWrite } };
}

NamedChat NamedChat::fromJson(const QVariantMap &json)
{
    NamedChat chat;
    chat.name = textOr(json, QStringLiteral("name"), QString());
    chat.icon = textOr(json, QStringLiteral("icon"), QStringLiteral("group"));
    chat.colour = textOr(json, QStringLiteral("colour"), QString());
    chat.saying = textOr(json, QStringLiteral("saying"), QString());
    return chat;
}

QVariantMap NamedChat::toJson() const
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("icon"), icon }, { QStringLiteral("saying"), saying },
        { QStringLiteral("colour"), colour } };
}

GroupChats::GroupChats(Clock &clock, QObject *parent)
    : AccountChatList(clock, freshForMs, QStringLiteral("/chat/groups"), parent)
{ }

GroupChats &GroupChats::instance()
{
    // Allocated once and never deleted, so no destructor runs during static teardown at exit.
    static auto *chats = new GroupChats(Clock::instance());
    return *chats;
}

bool GroupChats::movedBy(LiveStateAction action) const
{
    // The last test relies on the declaration order of LiveStateAction: groupChatsMoved and
    // whatever is declared after it count as a move. An action added behind it is included without
    // any change here.
    return action == LiveStateAction::accountUpdated || action == LiveStateAction::membersUpdated
        || action >= LiveStateAction::groupChatsMoved;
}

void GroupChats::load()
{
    const auto store = sharedPrefs();
    const QString stored = store->getStringValue(CustomerAccountScope::activeScopedKey(*store, storageKey)).value_or(QString());
    // forget stores an empty text instead of removing the key, so blank means there is no copy and
    // the fields stay as they are.
    if (stored.trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QVariant decoded = QJsonDocument::fromJson(stored.toUtf8(), &error).toVariant();
    // A copy that does not parse, or is not an object, is ignored as a whole before any field is
    // touched.
    if (error.error != QJsonParseError::NoError || !isMap(decoded))
        return;
    const QVariantMap copy = asMap(decoded);
    const QVariant groups = copy.value(QStringLiteral("groups"));
    // Without a list under "groups" the current groups stay, while team and branch below are still
    // replaced, by nothing if their entries are not maps.
    if (isList(groups)) {
        QList<GroupChat> kept;
        for (const QVariant &entry : groups.toList()) {
            if (!isMap(entry))
                continue;
            GroupChat group = GroupChat::fromJson(asMap(entry));
            if (group.id > 0)
                kept << std::move(group);
        }
        setGroups(std::move(kept));
    }
    setTeam(namedChatOf(copy.value(QStringLiteral("team"))));
    setBranch(namedChatOf(copy.value(QStringLiteral("branch"))));
}

void GroupChats::drop()
{
    setGroups({});
    setTeam(std::nullopt);
    setBranch(std::nullopt);
}

// Unlike load, an answer without a list empties the groups, and a group with a blank name is
// dropped along with one whose id is below 1.
QCoro::Task<> GroupChats::take(QVariantMap data, std::shared_ptr<SharedPrefsStorageService> store)
{
    QList<GroupChat> groups;
    const QVariant list = data.value(QStringLiteral("groups"));
    if (isList(list)) {
        for (const QVariant &entry : list.toList()) {
            if (!isMap(entry))
                continue;
            GroupChat group = GroupChat::fromJson(asMap(entry));
            if (group.id >= 1 && !group.name.trimmed().isEmpty())
                groups << std::move(group);
        }
    }
    // Passed as a copy because the same list is serialised below. The setters run before the
    // write, so listeners see the new groups without waiting for the store, and the copy can take
    // team and branch from the fields just set.
    setGroups(groups);
    setTeam(namedChatOf(data.value(QStringLiteral("team"))));
    setBranch(namedChatOf(data.value(QStringLiteral("branch"))));
    QVariantList stored;
    for (const GroupChat &group : std::as_const(groups))
        stored << group.toJson();
    const QVariantMap copy { { QStringLiteral("groups"), stored }, { QStringLiteral("team"), namedChatJson(_team) },
        { QStringLiteral("branch"), namedChatJson(_branch) } };
    co_await store->setStringValue(CustomerAccountScope::activeScopedKey(*store, storageKey),
        QString::fromUtf8(QJsonDocument::fromVariant(copy).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> GroupChats::forget()
{
    // Memory is emptied before the wait on the store, so listeners see the empty state at once.
    drop();
    forgetFreshness();
    auto store = sharedPrefs();
    co_await store->setStringValue(CustomerAccountScope::activeScopedKey(*store, storageKey), QString());
}

std::optional<GroupChat> GroupChats::withId(qint64 id) const
{
    for (const GroupChat &group : _groups) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

QString GroupChats::teamWord() const
{
    // A missing chat and a name of blanks only both end in the default word, so the caller gets a
    // label that is never empty.
    const QString name = _team ? _team->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Team") : name;
}

QString GroupChats::branchWord() const
{
    const QString name = _branch ? _branch->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Branch") : name;
}

void GroupChats::setGroups(QList<GroupChat> groups)
{
    // The comparison covers the order of the groups and their fields, so a mere reordering also
    // signals.
    if (groups == _groups)
        return;
    _groups = std::move(groups);
    Q_EMIT groupsChanged();
}

void GroupChats::setTeam(std::optional<NamedChat> team)
{
    // Two absent values compare equal, so dropping an already absent team stays silent.
    if (team == _team)
        return;
    _team = std::move(team);
    Q_EMIT teamChanged();
}

void GroupChats::setBranch(std::optional<NamedChat> branch)
{
    if (branch == _branch)
        return;
    _branch = std::move(branch);
    Q_EMIT branchChanged();
}

} // namespace zelmor
