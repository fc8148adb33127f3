/*
 * Drives a member's profile page by holding one card and deriving what the view shows from it.
 * start() puts up a cached card if there is one and launches load(), which replaces it with the
 * server's answer. toggle() changes the block through the block list and loads again when the
 * outcome is success or a refusal by rank, while look() gathers picture addresses and hands them
 * over by signal. The coroutines share the on-screen flag and check after waiting that the
 * controller still exists, because the page may have gone meanwhile.
 */
#include "application/presentation/screens/chat/public_profile_page.h"

#include "application/presentation/screens/chat/widgets/chat_safety_sheet.h"
#include "core/async/async.h"
#include "core/cache/screen_cache.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/members/members_neighbours.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/app_permissions.h"
#include "core/profile/customer_profile_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("public profile");

// Takes prefs by value so that the coroutine holds its own share while it is suspended, whatever
// happens to the caller's copy.
QCoro::Task<std::optional<PeerCard>> fetchCardOnServer(std::shared_ptr<SharedPrefsStorageService> prefs, qint64 userId)
{
    CustomerChatService chat(std::move(prefs));
    co_return co_await chat.peerProfile(userId);
}

// Addresses are fetched one after another, which keeps them in the order of the ids. An address
// that is missing or blank is skipped: three ids whose second has no address give two entries.
QCoro::Task<QStringList> picturesOnServer(std::shared_ptr<SharedPrefsStorageService> prefs, qint64 userId)
{
    CustomerProfileService profile(*prefs);
    const QList<qint64> ids = co_await profile.theirPictures(userId);
    QStringList addresses;
    for (const qint64 id : ids) {
        const std::optional<QString> address = co_await profile.theirPictureUrl(userId, id);
        if (address && !address->trimmed().isEmpty())
            addresses << *address;
    }
    co_return addresses;
}

// The callbacks each capture a share of prefs, so they work on their own after this function
// returns. The block list is a plain pointer to the shared instance and is not owned by the
// controller.
PublicProfilePageController::Dependencies registered()
{
    auto prefs = sl().get<SharedPrefsStorageService>();
    return {
        prefs,
        &BlockedUsers::instance(),
        sl().get<MembersNeighbours>(),
        [prefs](qint64 userId) { return fetchCardOnServer(prefs, userId); },
        [prefs](qint64 userId) { return picturesOnServer(prefs, userId); },
        [prefs](qint64 userId) { return memberAvatarAddress(*prefs, userId, PersonPictureStore::instance()); },
    };
}

// Limits the shown value to ten: 3 gives "3 of 10" and 14 gives "10 of 10".
QString capped(qint64 value)
{
    return QString::number(std::min<qint64>(value, 10)) + QStringLiteral(" of 10");
}

} // namespace

PublicProfilePageController::PublicProfilePageController(QObject *parent)
    : PublicProfilePageController(registered(), parent)
{ }

PublicProfilePageController::PublicProfilePageController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Checked once here so that the other methods can use the services and callbacks without
    // testing them again.
    if (!_deps.prefs || !_deps.blocked || !_deps.members || !_deps.fetchCard || !_deps.theirPictures || !_deps.avatarAddress)
        throw StateError(QStringLiteral("The profile page is missing a service."));
}

// Stores the id and notifies the view but loads nothing; start() has to follow for a card to be
// fetched.
void PublicProfilePageController::setUserId(qint64 id)
{
    _userId = id;
    Q_EMIT changed();
}

void PublicProfilePageController::setAvatarUrlInput(const QString &address)
{
    _avatarUrlInput = address;
    Q_EMIT changed();
}

void PublicProfilePageController::start()
{
    // The local block list answers first, so the buttons have a state even without a card. A
    // cached card then overrides it with its own flag.
    _blocked = _deps.blocked->isBlocked(_userId);
    if (const auto cached = PeerProfileCache::instance().read(QString::number(_userId))) {
        _peer = PeerCard::fromJson(*cached);
        _loading = false;
        _blocked = _peer->blocked;
    }
    Q_EMIT changed();
    // Runs even after a cache hit, since the cached card only bridges the wait for the server.
    startDetached(load(), origin);
}

QCoro::Task<> PublicProfilePageController::load()
{
    QPointer<PublicProfilePageController> self(this);
    const std::optional<PeerCard> answer = co_await _deps.fetchCard(_userId);
    // An answer for a page that has left the screen is dropped whole: neither the cache nor the
    // shown card changes.
    if (!self || !_onScreen)
        co_return;
    if (answer) {
        PeerProfileCache::instance().write(QString::number(_userId), answer->toJson());
        answer->rememberStanding(*_deps.members);
        _peer = answer;
        _blocked = answer->blocked;
    }
    // A failed fetch counts as a failure only when there is nothing to show. With a cached card
    // up, no answer leaves that card in place and this stays false.
    _failed = !answer && !_peer;
    _loading = false;
    Q_EMIT changed();
}

void PublicProfilePageController::toggleBlock()
{
    // One block or unblock at a time: a second press is ignored while the first waits for its
    // outcome.
    if (_busy)
        return;
    startDetached(toggle(), origin);
}

QCoro::Task<> PublicProfilePageController::toggle()
{
    QPointer<PublicProfilePageController> self(this);
    _busy = true;
    Q_EMIT changed();
    // The state and the id are taken before the wait, so the result is applied to what was asked
    // for even if a property changes in between.
    const bool was = _blocked;
    const qint64 userId = _userId;
    BlockOutcome outcome;
    if (was)
        outcome = co_await _deps.blocked->unblock(userId);
    else
        outcome = co_await _deps.blocked->block(userId);
    if (!self || !_onScreen)
        co_return;
    _busy = false;
    // The flag flips only once the change has succeeded, so a failure leaves the button as it was.
    if (outcome.ok)
        _blocked = !was;
    Q_EMIT changed();
    auto &notices = AppNotifications::instance();
    if (outcome.ok) {
        notices.success(_blocked ? QStringLiteral("Blocked") : QStringLiteral("Unblocked"));
        // Loads the card again so that the fields that depend on the block follow the server too.
        co_await load();
    } else if (outcome.outranked) {
        notices.error(
            ChatSafetySheetController::refusalLineFor(outcome.because), QStringLiteral("block-outranked-") + QString::number(userId));
        co_await load();
    } else {
        notices.error(QStringLiteral("That did not reach the server. Try again in a moment."));
    }
}

void PublicProfilePageController::lookAtTheirPicture()
{
    // look() reads the card without checking it, so a card must be present before it is launched.
    if (!_peer || _looking)
        return;
    startDetached(look(), origin);
}

QCoro::Task<> PublicProfilePageController::look()
{
    QPointer<PublicProfilePageController> self(this);
    // A copy, because a load finishing during the wait may replace the card; the title and
    // subtitle stay those of the person asked about.
    const PeerCard card = *_peer;
    _looking = true;
    QStringList addresses = co_await _deps.theirPictures(_userId);
    if (!self)
        co_return;
    // Cleared before the on-screen check so that a page that was hidden during the wait can ask
    // again later.
    _looking = false;
    // The avatar stands in when no pictures came back but the card says there is one, giving the
    // viewer a single address.
    if (addresses.isEmpty() && card.hasAvatar && !pictureAddress().isEmpty())
        addresses << pictureAddress();
    if (!_onScreen)
        co_return;
    if (addresses.isEmpty()) {
        AppNotifications::instance().info(card.displayName + QStringLiteral(" has no picture yet"),
            QStringLiteral("no-picture-") + QString::number(_userId), QStringLiteral("person"));
        co_return;
    }
    Q_EMIT picturesReady(addresses, card.displayName, card.team.trimmed());
}

bool PublicProfilePageController::openPrivateChat(qint64 userId, const QString &name)
{
    return zelmor::openPrivateChat(*_deps.prefs, AppRouter::instance(), userId, name);
}

// Permission is checked before anything changes, so a refusal leaves both the pending target and
// the route stack alone.
bool openPrivateChat(const SharedPrefsStorageService &prefs, AppRouter &router, qint64 userId, const QString &name)
{
    if (!AppPermissions::of(prefs).allows(QStringLiteral("chat_private"))) {
        AppNotifications::instance().warning(QStringLiteral("Private chat is turned off for your account."));
        return false;
    }
    // The peer is left for the chats tab before the routes are popped, so it is already waiting
    // when the first route is uncovered.
    ChatPendingTargets::instance().setChatPeer(ChatPeer { userId, name });
    // Stops at depth one, which keeps the first route: a stack of four is popped three times.
    while (router.depth() > 1)
        router.pop();
    return true;
}

QString PublicProfilePageController::pictureAddress() const
{
    // The address built for this server wins; the caller's is used only while that one is empty.
    const QString own = _deps.avatarAddress(_userId);
    return own.isEmpty() ? _avatarUrlInput : own;
}

QVariantMap PublicProfilePageController::card() const
{
    if (!_peer)
        return {};
    return {
        { QStringLiteral("displayName"), _peer->displayName },
        { QStringLiteral("handle"), _peer->handle.trimmed() },
        { QStringLiteral("bio"), _peer->bio.trimmed() },
        { QStringLiteral("online"), _peer->online },
        { QStringLiteral("presence"), presenceOf(*_peer) },
        { QStringLiteral("rank"), _peer->rank },
        { QStringLiteral("teamRank"), _peer->teamRank },
        { QStringLiteral("team"), _peer->team },
        { QStringLiteral("hasAvatar"), _peer->hasAvatar },
    };
}

QVariantList PublicProfilePageController::rows() const
{
    return _peer ? rowsOf(*_peer) : QVariantList();
}

QString PublicProfilePageController::refusal() const
{
    // Empty without a card as well as when the button is offered. Somebody already blocked keeps
    // the button even if the card does not allow blocking, so that they can be unblocked.
    if (!_peer || offersBlock())
        return {};
    return ChatSafetySheetController::refusalLineFor(_peer->blockRefusedBecause);
}

QString PublicProfilePageController::prettyRole(const QString &role)
{
    // Works on a copy because replace() changes the string in place. "team_lead" becomes "Team
    // lead", and a role of underscores alone trims to nothing and becomes "Member".
    QString words = QString(role).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (words.isEmpty())
        return QStringLiteral("Member");
    words[0] = words[0].toUpper();
    return words;
}

QVariantList PublicProfilePageController::rowsOf(const PeerCard &card)
{
    auto row = [](const char *icon, const char *label, const QString &value) {
        return QVariantMap { { QStringLiteral("icon"), QString::fromLatin1(icon) }, { QStringLiteral("label"), QString::fromLatin1(label) },
            { QStringLiteral("value"), value } };
    };
    // The role row is present for every card; the others appear only with a value, so a rank of
    // zero or below gives no row.
    QVariantList rows { row("person", "Role", prettyRole(card.role)) };
    if (!card.team.isEmpty())
        rows << row("group", "Team", card.team);
    if (card.teamRank > 0)
        rows << row("building", "Team rank", capped(card.teamRank));
    if (card.rank > 0)
        rows << row("pin", "Rank", capped(card.rank));
    return rows;
}

QString PublicProfilePageController::presenceOf(const PeerCard &card)
{
    // Being online outranks a last-seen time. An empty last-seen text counts as none and falls
    // through to "Offline".
    if (card.online)
        return QStringLiteral("Online");
    if (card.lastSeen && !card.lastSeen->isEmpty())
        return QStringLiteral("Last seen ") + *card.lastSeen;
    return QStringLiteral("Offline");
}

} // namespace zelmor
