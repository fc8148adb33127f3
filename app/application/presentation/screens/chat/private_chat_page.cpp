/*
 * Runs the page around a one-to-one chat. The constructor settles the menu and the call right; the
 * inputs are set next, and start() then builds the thread from them and loads the person's card,
 * first from the cache and then from the server. Questions to the user leave as signals, and the
 * waiting coroutine goes on when the matching answer signal arrives. Coroutines started by the
 * page watch it through a guarded pointer, since it may be destroyed while they wait. The count of
 * read-aloud holds is shared between pages, so start() and _end() must stay balanced.
 */
#include "application/presentation/screens/chat/private_chat_page.h"

#include "application/presentation/screens/chat/chat_information_page.h"

#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/async/async.h"
#include "core/cache/screen_cache.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/members/members_neighbours.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QCoroSignal>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("private chat page");

bool closeOwnRoute(QObject *controller)
{
    return AppRouter::instance().closeRouteOf(controller);
}

PrivateChatPageController::Dependencies registered()
{
    // The values below are matched to the members of Dependencies by position, so a member added
    // or moved there needs the same change here.
    auto prefs = sl().get<SharedPrefsStorageService>();
    return {
        prefs,
        &Clock::instance(),
        sl().get<MembersNeighbours>(),
        [](ChatThreadConfig config, QObject *parent) -> ChatThreadPort * {
            return new ConversationThread(
                std::move(config), ConversationThreadServices::processWide(sl().get<SharedPrefsStorageService>()), parent);
        },
        [prefs](qint64 userId) -> QCoro::Task<std::optional<PeerCard>> {
            // The service is a local of the coroutine, so the coroutine's frame keeps it alive
            // until the answer arrives.
            CustomerChatService chat(prefs);
            co_return co_await chat.peerProfile(userId);
        },
        [prefs](bool bothSides, qint64 userId) -> QCoro::Task<bool> {
            CustomerChatService chat(prefs);
            co_return co_await chat.clearConversation(bothSides, userId);
        },
        [prefs](qint64 userId) { return memberAvatarAddress(*prefs, userId, PersonPictureStore::instance()); },
        [prefs](ChatInformationRequest request, qint64 recipientId) {
            // Only the thread and the title are taken from the request; the picture address is
            // worked out when the page is opened.
            openPrivateChatInformation(
                request.thread, recipientId, request.title, memberAvatarAddress(*prefs, recipientId, PersonPictureStore::instance()));
        },
        closeOwnRoute,
    };
}

QVariantMap entry(const char *key, const char *title, const char *subtitle = "", bool danger = false)
{
    // Keys and words are read as Latin-1, so an entry's literals must not hold characters outside
    // it.
    return { { QStringLiteral("key"), QString::fromLatin1(key) }, { QStringLiteral("title"), QString::fromLatin1(title) },
        { QStringLiteral("subtitle"), QString::fromLatin1(subtitle) }, { QStringLiteral("danger"), danger } };
}

// Builds the content for clearQuestionAsked. The wording names the other person in both cases,
// because what differs is whether their copy goes too.
QVariantMap clearQuestion(bool bothSides, const QString &name)
{
    QVariantMap content;
    content.insert(QStringLiteral("title"), bothSides ? QStringLiteral("Clear for both of you?") : QStringLiteral("Clear this chat?"));
    content.insert(QStringLiteral("text"),
        bothSides ? QStringLiteral("This empties the whole conversation for you AND for ") + name
                + QStringLiteral(". Neither of you can get it back.")
                  : QStringLiteral("This empties the conversation on your side. ") + name + QStringLiteral(" keeps theirs."));
    content.insert(QStringLiteral("accept"), bothSides ? QStringLiteral("Clear for both") : QStringLiteral("Clear"));
    return content;
}

} // namespace

PrivateChatPageController::PrivateChatPageController(QObject *parent)
    : PrivateChatPageController(registered(), parent)
{ }

PrivateChatPageController::PrivateChatPageController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // openInformation is left out of this check on purpose: it may be empty, and choose() deals
    // with that when the media entry is picked.
    if (!_deps.prefs || !_deps.clock || !_deps.members || !_deps.makeThread || !_deps.fetchCard || !_deps.clear || !_deps.avatarAddress
        || !_deps.closeRoute)
        throw StateError(QStringLiteral("The private chat page is missing a service."));
    // The capabilities of the moment the page is made; not read again while it lives.
    const AppPermissions permissions = AppPermissions::of(*_deps.prefs);
    _menu << entry("search", "Search in this chat");
    if (permissions.allows(QStringLiteral("chat_shared_media")))
        _menu << entry("media", "Media, files and links", "Everything sent in this conversation");
    _menu << entry("profile", "View profile") << entry("report", "Report");
    const bool clearOwn = permissions.allows(QStringLiteral("chat_clear_own"));
    const bool clearBoth = permissions.allows(QStringLiteral("chat_clear_both"));
    // The divider is added only when at least one clear entry follows, so the menu never ends with
    // it.
    if (clearOwn || clearBoth)
        _menu << QVariantMap { { QStringLiteral("key"), QStringLiteral("divider") } };
    if (clearOwn)
        _menu << entry("clear", "Clear this chat", "Empties it here. They keep theirs.");
    if (clearBoth)
        _menu << entry("clear-both", "Clear for both of us", "Empties it on their phone as well", true);
    _mayCall = permissions.allows(QStringLiteral("call_start"));
}

PrivateChatPageController::~PrivateChatPageController()
{
    _end();
}

void PrivateChatPageController::start()
{
    // A second run would count another read-aloud hold and build a second thread.
    if (_started)
        return;
    _started = true;
    ++ChatViewingMarks::instance().readAloudHolds;
    // Remembers that this page owes one decrement, which _end() pays back.
    _counted = true;
    // The thread gets copies of the inputs. After this point the page passes on only the search
    // text and the on-screen state, so the other inputs have to be set before start().
    ChatThreadConfig config;
    config.scope = ChatScope::private_;
    config.recipientId = _userId;
    config.peerName = _displayName;
    config.canRead = _canRead;
    config.canWrite = _canSend;
    config.searchQuery = _query;
    config.unreadAtOpen = _unreadWhenOpened;
    QPointer<PrivateChatPageController> self(this);
    // The callback can outlive the page, so it checks the guarded pointer before it touches any
    // member.
    config.onSent = [self] {
        if (self)
            self->_run(self->_onConversationsChanged);
    };
    _thread = _deps.makeThread(std::move(config), this);
    // The factory promises only a ChatThreadPort. The profile signal and the shown state belong to
    // ConversationThread, so another kind of thread goes without them. The state is passed here
    // because setOnScreen() may have run before there was a thread.
    if (auto *conversation = qobject_cast<ConversationThread *>(_thread.data())) {
        connect(conversation, &ConversationThread::profileWanted, this, &PrivateChatPageController::openProfile);
        conversation->setShown(_onScreen);
    }
    Q_EMIT threadChanged();
    // A change among the members loads the card again, but only while the page is on screen. The
    // connection is kept so that _end() can cut it.
    _revision = connect(&MembersRevision::instance(), &MembersRevision::changed, this, [this] {
        if (_onScreen)
            startDetached(prime(), origin);
    });
    startDetached(prime(), origin);
}

void PrivateChatPageController::_end()
{
    // For a page that was never started this connection is empty, and disconnecting it does
    // nothing.
    disconnect(_revision);
    if (_counted) {
        // Lowering the flag first makes a repeated call harmless, and the floor of 0 keeps the
        // shared count from going negative.
        _counted = false;
        auto &marks = ChatViewingMarks::instance();
        marks.readAloudHolds = std::max(0, marks.readAloudHolds - 1);
    }
}

// Fills the card in two steps: a cached copy is shown at once, then the server's answer replaces
// it. It runs at the start and again after member changes.
QCoro::Task<> PrivateChatPageController::prime()
{
    QPointer<PrivateChatPageController> self(this);
    const QString key = QString::number(_userId);
    if (const auto cached = PeerProfileCache::instance().read(key)) {
        _peer = PeerCard::fromJson(*cached);
        Q_EMIT cardChanged();
    }
    const std::optional<PeerCard> answer = co_await _deps.fetchCard(_userId);
    // Without an answer the card already shown stays. The page is checked before _deps is used
    // again, because it may have been destroyed during the wait.
    if (!answer || !self)
        co_return;
    PeerProfileCache::instance().write(key, answer->toJson());
    answer->rememberStanding(*_deps.members);
    // The cache and the remembered standing are updated even when the page is off screen; only the
    // visible card is left alone then.
    if (!_onScreen)
        co_return;
    _peer = answer;
    Q_EMIT cardChanged();
}

QString PrivateChatPageController::presence() const
{
    if (!_peer)
        return {};
    if (_peer->online)
        return QStringLiteral("Online");
    // A missing time and an empty one are treated alike: both fall through to "Offline".
    if (_peer->lastSeen && !_peer->lastSeen->isEmpty())
        return QStringLiteral("last seen ") + *_peer->lastSeen;
    return QStringLiteral("Offline");
}

QString PrivateChatPageController::pictureAddress() const
{
    // The address is asked for only when the card says there is a picture; otherwise the result is
    // empty.
    if (!_peer || !_peer->hasAvatar)
        return {};
    return _deps.avatarAddress(_userId);
}

QVariantList PrivateChatPageController::menu() const
{
    return _menu;
}

bool PrivateChatPageController::mayCall() const
{
    return _mayCall;
}

void PrivateChatPageController::goBack()
{
    // A callable onBack takes the place of closing the route, and closed() then follows in any
    // case. Without one, closed() is sent only if the route really closed.
    if (_onBack.isCallable()) {
        _run(_onBack);
        Q_EMIT closed();
        return;
    }
    if (_deps.closeRoute(this))
        Q_EMIT closed();
}

void PrivateChatPageController::startSearch()
{
    _searching = true;
    Q_EMIT searchChanged();
}

void PrivateChatPageController::closeSearch()
{
    _searching = false;
    // Emptying the query also clears the search in the thread. setQuery() stays silent when the
    // query is already empty, so the signal below is still needed to announce that searching
    // ended.
    setQuery(QString());
    Q_EMIT searchChanged();
}

void PrivateChatPageController::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    // Before start() there is no thread to tell; the text is kept and start() puts it into the
    // configuration.
    if (auto *thread = qobject_cast<ConversationThread *>(_thread))
        thread->setSearchQuery(query);
    Q_EMIT searchChanged();
}

void PrivateChatPageController::choose(const QString &key)
{
    // The keys must match those the constructor puts into the menu. An unknown key, "divider"
    // included, does nothing.
    if (key == QLatin1String("search"))
        startSearch();
    else if (key == QLatin1String("profile"))
        openTheirProfile();
    else if (key == QLatin1String("report"))
        report();
    else if (key == QLatin1String("clear"))
        clearChat(false);
    else if (key == QLatin1String("clear-both"))
        clearChat(true);
    else if (key == QLatin1String("media")) {
        // Calling an empty std::function would throw, so the absence is reported and the choice
        // ends here.
        if (!_deps.openInformation) {
            GuardedZone::report(
                std::make_exception_ptr(StateError(QStringLiteral("The chat's information page is not available in this build."))), origin);
            return;
        }
        _deps.openInformation(
            ChatInformationRequest { ChatScope::private_, std::nullopt, _displayName, QString(), QString(), {}, _thread }, _userId);
    }
}

void PrivateChatPageController::openTheirProfile()
{
    Q_EMIT theirProfileWanted(_userId, pictureAddress(), _mayCall);
}

void PrivateChatPageController::openProfile(qint64 userId, const QString &name, const QString &avatarUrl)
{
    if (!_onOpenProfile.isCallable()) {
        // On its own the page opens the profile itself.
        if (userId == _userId)
            openTheirProfile();
        else
            Q_EMIT theirProfileWanted(userId, avatarUrl, false);
        return;
    }
    // The id travels as a script number, which is exact up to 2^53. An empty picture address
    // becomes null, so the script can tell that there is none.
    _run(_onOpenProfile,
        { QJSValue(double(userId)), QJSValue(name), avatarUrl.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(avatarUrl) });
}

void PrivateChatPageController::report()
{
    if (!_peer) {
        Q_EMIT reportWanted({});
        return;
    }
    // Only the team and person reasons have a word here; any other leaves the text empty.
    const QString because = _peer->blockRefusedBecause == RankReason::team ? QStringLiteral("team")
        : _peer->blockRefusedBecause == RankReason::person                 ? QStringLiteral("person")
                                                                           : QString();
    Q_EMIT reportWanted({ { QStringLiteral("userId"), _peer->userId }, { QStringLiteral("name"), _peer->displayName },
        { QStringLiteral("canBlock"), _peer->canBlock }, { QStringLiteral("refusedBecause"), because } });
}

void PrivateChatPageController::clearChat(bool bothSides)
{
    // One question at a time: a second one would wait for the same answer signal, and a single yes
    // would confirm both.
    if (_clearing)
        return;
    startDetached(clearing(bothSides), origin);
}

QCoro::Task<> PrivateChatPageController::clearing(bool bothSides)
{
    QPointer<PrivateChatPageController> self(this);
    _clearing = true;
    Q_EMIT clearQuestionAsked(clearQuestion(bothSides, _displayName));
    // Waiting begins only after the question signal has returned, so the answer must come later
    // than that, through answerClear().
    const bool yes = co_await qCoro(this, &PrivateChatPageController::clearAnswered);
    if (!self)
        co_return;
    // The flag covers the question only and is lowered before the request goes out.
    _clearing = false;
    // Leaving the screen before answering counts as a no, even if the answer was yes.
    if (!yes || !_onScreen)
        co_return;
    const bool cleared = co_await _deps.clear(bothSides, _userId);
    if (!self || !_onScreen)
        co_return;
    if (cleared) {
        AppNotifications::instance().success(
            bothSides ? QStringLiteral("Cleared for both of you") : QStringLiteral("Cleared"), {}, QStringLiteral("cleaning"));
        // The list loads its conversations again only after a successful clear.
        _run(_onConversationsChanged);
    } else {
        AppNotifications::instance().warning(QStringLiteral("That could not be cleared."), {}, QStringLiteral("error"));
    }
}

void PrivateChatPageController::askForHelp()
{
    if (!_asking)
        startDetached(_askForHelp(), origin);
}

QCoro::Task<> PrivateChatPageController::_askForHelp()
{
    QPointer<PrivateChatPageController> self(this);
    _asking = true;
    HelpTarget target { ChatScope::private_, QStringLiteral("this chat with ") + _displayName, std::nullopt, _userId };
    // A copy is taken because the pointer is moved into the call below; moving the member itself
    // would leave the page without its storage.
    auto prefs = _deps.prefs;
    Clock &clock = *_deps.clock;
    // The namespace is needed: inside the class the plain name finds the member askForHelp(),
    // which hides the free function.
    co_await zelmor::askForHelp(*this, std::move(prefs), std::move(target), clock);
    if (self)
        _asking = false;
}

// Called back by the help request through the HelpAsker interface. It shows the question by signal
// and sleeps until answerHelp() emits the reply, which becomes the result.
QCoro::Task<bool> PrivateChatPageController::askAboutHelp(QVariantMap content)
{
    Q_EMIT helpQuestionAsked(content);
    const bool yes = co_await qCoro(this, &PrivateChatPageController::helpAnswered);
    co_return yes;
}

void PrivateChatPageController::_run(const QJSValue &action, const QJSValueList &arguments)
{
    if (!action.isCallable())
        return;
    // The reference may point at one of the page's own properties, which the script can replace
    // while it runs; the copy keeps the function alive until it returns.
    QJSValue callable = action;
    const QJSValue result = callable.call(arguments);
    // An exception thrown by the script comes back as an error value. It is reported here, and the
    // caller carries on.
    if (result.isError())
        GuardedZone::report(std::make_exception_ptr(StateError(result.toString())), origin);
}

void PrivateChatPageController::setUserId(qint64 id)
{
    _userId = id;
    Q_EMIT inputsChanged();
}

void PrivateChatPageController::setDisplayName(const QString &name)
{
    _displayName = name;
    Q_EMIT inputsChanged();
}

void PrivateChatPageController::setOnScreen(bool onScreen)
{
    if (onScreen == _onScreen)
        return;
    _onScreen = onScreen;
    // The thread hears of the change before the signal goes out. If there is none yet, start()
    // passes the stored state on.
    if (auto *conversation = qobject_cast<ConversationThread *>(_thread.data()))
        conversation->setShown(onScreen);
    Q_EMIT onScreenChanged();
}

void PrivateChatPageController::setInputs(const QVariantMap &inputs)
{
    // Every listed input is overwritten: a missing key becomes 0, false or an empty text and does
    // not keep the old value. The two setters signal as they go, so listeners see the complete set
    // only at the last signal.
    setUserId(inputs.value(QStringLiteral("userId")).toLongLong());
    setDisplayName(inputs.value(QStringLiteral("displayName")).toString());
    _canRead = inputs.value(QStringLiteral("canRead")).toBool();
    _canSend = inputs.value(QStringLiteral("canSend")).toBool();
    _embedded = inputs.value(QStringLiteral("embedded")).toBool();
    _unreadWhenOpened = inputs.value(QStringLiteral("unreadWhenOpened")).toInt();
    Q_EMIT inputsChanged();
}

} // namespace zelmor
