/*
 * Supplies the privacy page with the blocked people and the label of the picture visibility, and
 * carries out its two changes. The invokable methods start coroutines detached; once an answer
 * arrives, the members are updated and changed() makes QML read the properties again. An await may
 * outlast the page, so the code after one checks a QPointer before it touches a member. The
 * blocked list is held in memory and replaced by each completed read, while the visibility label
 * comes from the stored preferences.
 */
#include "application/presentation/screens/settings/settings_privacy_page.h"

#include "application/presentation/screens/settings/avatar_privacy_sheet.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/chat/blocked_users.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/profile/customer_profile_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QVariantMap>

namespace zelmor {

SettingsPrivacyState::SettingsPrivacyState(QObject *parent)
    : SettingsPrivacyState(sl().get<SharedPrefsStorageService>(), parent)
{ }

// _prefs is declared before _chat, so it is already filled when the chat service is built from it;
// the moved-from parameter must not be used there.
SettingsPrivacyState::SettingsPrivacyState(std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent)
    : QObject(parent)
    , _prefs(std::move(prefs))
    , _chat(std::make_shared<CustomerChatService>(_prefs))
{ }

SettingsPrivacyState::~SettingsPrivacyState() = default;

// Trims first, so "  ali" gives "A". A first character stored as a surrogate pair is taken as two
// UTF-16 units, because half a pair is not a character.
QString SettingsPrivacyState::initialOf(const QString &displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    // A letter outside the basic plane is one character too.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

// Builds the rows afresh on each read. The busy flag comes from _unblocking, so a change to that
// set shows up only after changed() is emitted.
QVariantList SettingsPrivacyState::blocked() const
{
    QVariantList rows;
    for (const PeerCard &person : _blocked)
        rows << QVariantMap { { QStringLiteral("userId"), person.userId }, { QStringLiteral("name"), person.displayName },
            { QStringLiteral("initial"), initialOf(person.displayName) }, { QStringLiteral("busy"), _unblocking.contains(person.userId) } };
    return rows;
}

QString SettingsPrivacyState::pictureLabel() const
{
    return AvatarPrivacySheet::labelFor(AvatarPrivacySheet::current(*_prefs));
}

void SettingsPrivacyState::load()
{
    startDetached(loadAsync(), QStringLiteral("settings_privacy"));
}

QCoro::Task<> SettingsPrivacyState::loadAsync()
{
    QPointer<SettingsPrivacyState> self(this);
    // Each read takes the next number and compares it after every await. If "Try again" starts
    // read 2 while read 1 waits, read 1 finds 2 in _readId and leaves without writing its older
    // list.
    const int id = ++_readId;
    _loading = true;
    _readFailed = false;
    Q_EMIT changed();
    // Signed out: nobody is blocked, and nothing is asked.
    const std::shared_ptr<SharedPrefsStorageService> prefs = _prefs;
    // The token call gets only a reference, so the local shared pointer keeps the preferences
    // alive if the page is destroyed during the wait.
    const auto token = co_await CustomerApiClient::instance().token(std::ref(*prefs));
    if (!self || id != _readId)
        co_return;
    std::optional<QList<PeerCard>> people;
    if (token && !token->trimmed().isEmpty()) {
        const std::shared_ptr<CustomerChatService> chat = _chat;
        people = co_await chat->blockedUsers();
        if (!self || id != _readId)
            co_return;
    } else {
        people = QList<PeerCard> {};
    }
    // No value means the read failed, which also empties the list; an empty list that did arrive
    // leaves readFailed false.
    self->_loading = false;
    self->_readFailed = !people.has_value();
    self->_blocked = people.value_or(QList<PeerCard> {});
    Q_EMIT self->changed();
}

void SettingsPrivacyState::unblock(qint64 userId)
{
    if (_unblocking.contains(userId))
        return;
    startDetached(unblockAsync(userId), QStringLiteral("settings_privacy"));
}

QCoro::Task<> SettingsPrivacyState::unblockAsync(qint64 userId)
{
    QPointer<SettingsPrivacyState> self(this);
    // The name is copied before the await, since a load() finishing meanwhile may replace the list
    // and the toast still needs it.
    QString name;
    for (const PeerCard &person : std::as_const(_blocked))
        if (person.userId == userId) {
            name = person.displayName;
            break;
        }
    // Marks the row busy and makes unblock() ignore a repeated tap for the same user until the
    // answer is in. Other users can be unblocked in parallel.
    _unblocking.insert(userId);
    Q_EMIT changed();
    const BlockOutcome outcome = co_await BlockedUsers::instance().unblock(userId);
    if (!self)
        co_return;
    self->_unblocking.remove(userId);
    // On failure the row stays and merely loses its busy mark, so the user can try again.
    if (outcome.ok)
        self->_blocked.removeIf([userId](const PeerCard &person) { return person.userId == userId; });
    Q_EMIT self->changed();
    if (outcome.ok)
        AppNotifications::instance().success(name + QStringLiteral(" unblocked"));
    else
        AppNotifications::instance().error(QStringLiteral("Couldn't unblock. Please try again."));
}

void SettingsPrivacyState::choosePicturePrivacy(const QString &value)
{
    if (value.isEmpty())
        return;
    startDetached(choosePicturePrivacyAsync(QPointer<SettingsPrivacyState>(this), _prefs, value), QStringLiteral("settings_privacy"));
}

// Static, with its arguments held by value in the coroutine, so it can finish storing the value
// without the page. The preferences are stored before changed() is emitted, because pictureLabel()
// reads them back.
QCoro::Task<> SettingsPrivacyState::choosePicturePrivacyAsync(
    QPointer<SettingsPrivacyState> page, std::shared_ptr<SharedPrefsStorageService> prefs, QString value)
{
    const auto profile = std::make_unique<CustomerProfileService>(*prefs);
    const bool accepted = co_await profile->setPrivacy(value);
    // The server holds the new value now: kept even when the page went meanwhile, or the stored
    // value would say otherwise until the next full profile read.
    if (accepted)
        co_await prefs->setStringValue(SessionKeys::avatarPrivacy, value);
    if (!page)
        co_return;
    if (accepted) {
        Q_EMIT page->changed();
        AppNotifications::instance().success(QStringLiteral("Who can see your picture was updated"));
    } else {
        AppNotifications::instance().error(QStringLiteral("Could not update privacy"));
    }
}

} // namespace zelmor
