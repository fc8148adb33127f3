/*
 * Maps paths to screens and keeps the stack of open pages. A request to go, push or replace the
 * top becomes a location, which passes through redirect until the guard's rules are content, is
 * matched against the route table and then changes the stack; one that matches nothing or keeps
 * being redirected gets the error page. The router owns the pages, and a page owns the state
 * holder it creates on demand. A refresh repeats the guard check for the top page, and one asked
 * for during a move waits until the move ends.
 */
#include "core/navigation/app_router.h"

#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"

#include <QFile>
#include <QLoggingCategory>

#include <utility>

namespace zelmor {

Q_LOGGING_CATEGORY(lcRoute, "zelmor.route")

namespace {

using Kind = RouteDef::Kind;
using Input = RouteDef::Input;

QString screenPath(const char *file)
{
    return QStringLiteral("application/presentation/screens/") + QString::fromLatin1(file);
}

// The route name is the child path with a prefix and with hyphens turned into underscores:
// "ptt-hotkey" is named "settings_ptt_hotkey" and is reached at "/settings/ptt-hotkey".
RouteDef settingsPage(const char *child, const char *file, Input input)
{
    QString name = QStringLiteral("settings_") + QString::fromLatin1(child);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return RouteDef { QString::fromLatin1(child), name, Kind::slide, screenPath(file), {}, input, {} };
}

std::vector<RouteDef> buildRoutes()
{
    const Input controller = Input::settingsControllerExtra;
    // A child's path is written without a slash: match compares it with a single segment, while
    // fullPath and pathOfName put the slash in. Only one level of children is searched.
    std::vector<RouteDef> routes = {
        { "/", "entry", Kind::plain, screenPath("entry/EntryScreen.qml"), "UpdateBloc", Input::none, {} },
        { "/splash", "splash", Kind::plain, screenPath("splash/SplashScreen.qml"), {}, Input::none, {} },
        { "/auth", "auth", Kind::slide, screenPath("auth/AuthPage.qml"), {}, Input::none, {} },
        { "/select", "select", Kind::plain, screenPath("ptt/ChannelSelectionPage.qml"), "ChannelBloc", Input::none, {} },
        { "/notices", "notices", Kind::plain, screenPath("notices/NoticesListPage.qml"), {}, Input::none,
            { RouteDef { QStringLiteral("features"), QStringLiteral("notices_features"), Kind::slide,
                screenPath("notices/AppFeaturesPage.qml"), {}, Input::none, {} } } },
        { "/change_password", "change_password", Kind::plain, screenPath("password/ChangePasswordScreen.qml"), {}, Input::none, {} },
        { "/server_setup", "server_setup", Kind::slide, screenPath("server_setup/MergedLoginPage.qml"), "ServerConfigBloc",
            Input::serverSetupQuery, {} },
        { "/ptt", "ptt", Kind::plain, screenPath("ptt/PttSessionGate.qml"), "NoticesBloc", Input::none, {} },
        { "/sos_speak", "sos_speak", Kind::plain, screenPath("sos/SosSpeakScreen.qml"), {}, Input::none, {} },
        { "/chat", "chat", Kind::slide, screenPath("chat/ChatScreen.qml"), {}, Input::participantExtra, {} },
        // One shared conversation (team, branch, channel, group); its inputs ride in the extra.
        { "/group_chat", "group_chat", Kind::slide, screenPath("chat/GroupChatPage.qml"), {}, Input::none, {} },
        // One private conversation; its inputs ride in the extra.
        { "/private_chat", "private_chat", Kind::slide, screenPath("chat/PrivateChatPage.qml"), {}, Input::none, {} },
        { "/video", "video", Kind::plain, screenPath("chat/ChatVideoPlayerPage.qml"), {}, Input::none, {} },
        // What a conversation is and what was shared in it; its inputs ride in the extra.
        { "/chat_information", "chat_information", Kind::slide, screenPath("chat/ChatInformationPage.qml"), {}, Input::none, {} },
        // One protected or timed chat picture, full screen; its inputs ride in the extra.
        { "/photo", "photo", Kind::plain, screenPath("chat/ProtectedPicturePage.qml"), {}, Input::none, {} },
        // The voice note after a call for help.
        { "/voice_note", "voice_note", Kind::plain, screenPath("chat/WhileTheyAreHeardPage.qml"), {}, Input::none, {} },
        // A place from a conversation, full screen; its inputs ride in the extra.
        { "/place", "place", Kind::plain, screenPath("chat/PlacePage.qml"), {}, Input::none, {} },
        { "/participants", "participants", Kind::slide, screenPath("ptt/Participants.qml"), {}, Input::none, {} },
        { "/channel_invite", "channel_invite", Kind::plain, screenPath("channels/ChannelInviteScreen.qml"), {}, Input::none, {} },
        { "/call", "call", Kind::plain, screenPath("calling/CallScreen.qml"), {}, Input::none, {} },
        { "/call_history", "call_history", Kind::slide, screenPath("calling/CallHistoryScreen.qml"), {}, Input::none, {} },
        { "/teammate_finder", "teammate_finder", Kind::slide, screenPath("members/TeammateFinderScreen.qml"), {}, Input::targetQuery, {} },
        { "/map", "map", Kind::slide, screenPath("members/UserMapScreen.qml"), {}, Input::visibleMap, {} },
        { "/sos", "sos", Kind::slide, screenPath("sos/SosScreen.qml"), {}, Input::none, {} },
        { "/settings", "settings", Kind::slide, screenPath("settings/SettingsPage.qml"), {}, Input::none,
            {
                settingsPage("sounds", "settings/SettingsSoundsPage.qml", controller),
                settingsPage("privacy", "settings/SettingsPrivacyPage.qml", Input::none),
                settingsPage("safety", "settings/SettingsSafetyPage.qml", controller),
                settingsPage("shake", "settings/SettingsShakePage.qml", controller),
                settingsPage("hotkeys", "settings/SettingsHotkeysPage.qml", controller),
                settingsPage("ptt-hotkey", "settings/SettingsPttHotkeyPage.qml", controller),
                settingsPage("sos-hotkey", "settings/SettingsSosHotkeyPage.qml", controller),
                settingsPage("about", "settings/AboutThisAppPage.qml", Input::none),
                settingsPage("prepared-messages", "settings/SettingsPreparedMessagesPage.qml", Input::none),
                settingsPage("tts", "settings/SettingsTtsPage.qml", controller),
                { "accessory-controls", "settings_accessory_controls", Kind::slide,
                    "features/cli_010/presentation/Cli010AccessoryControlsScreen.qml", {}, Input::none, {} },
            } },
    };
    return routes;
}

// The map is built on the first call, so a factory registered early in start-up already finds it
// there.
std::map<QString, RoutePage::ProviderFactory> &providerFactories()
{
    static std::map<QString, RoutePage::ProviderFactory> factories;
    return factories;
}

// The routes a path passes through, parent first; empty when none matches.
std::vector<const RouteDef *> match(const QString &path)
{
    // Empty parts are dropped, so "/settings/" matches like "/settings", and "/" has no segments
    // at all.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const RouteDef &route : AppRouteConfig::routes()) {
        // The root has no segments of its own, so it passes the prefix test for any path; the size
        // checks keep it from matching more than "/". For "/ptt" the root's children are searched,
        // none fits, and the loop moves on.
        const QStringList own = route.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (segments.mid(0, own.size()) != own)
            continue;
        if (segments.size() == own.size())
            return { &route };
        if (segments.size() == own.size() + 1) {
            // "/settings/tts" gives the settings route and then its child. "/settings/tts/x" is
            // two segments longer than "/settings" and so matches nothing.
            for (const RouteDef &child : route.children) {
                if (child.path == segments.last())
                    return { &route, &child };
            }
        }
    }
    return {};
}

// Builds the location of a page within the chain. For settings and its child tts, upTo 0 gives
// "/settings" and upTo 1 gives "/settings/tts". upTo must be below the chain's size.
QString fullPath(const std::vector<const RouteDef *> &chain, size_t upTo)
{
    QString path;
    for (size_t i = 0; i <= upTo; ++i)
        path = i == 0 ? chain[0]->path : path + QLatin1Char('/') + chain[i]->path;
    return path;
}

// Searches parents and their children by route name. An empty result means that no route has the
// name, which the callers turn into the error page.
QString pathOfName(const QString &name)
{
    for (const RouteDef &route : AppRouteConfig::routes()) {
        if (route.name == name)
            return route.path;
        for (const RouteDef &child : route.children) {
            if (child.name == name)
                return route.path + QLatin1Char('/') + child.path;
        }
    }
    return {};
}

} // namespace

// --- RoutePage -------------------------------------------------------------------------------

RoutePage::RoutePage(const RouteDef *route, QUrl location, QVariant extra, QObject *parent)
    : QObject(parent)
    , _route(route)
    , _location(std::move(location))
    , _extra(std::move(extra))
{
    // Pages have no parent and are deleted by the router; without this, the QML garbage collector
    // could take one that was handed to a view.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // The key decides whether a go keeps an open page. Server setup puts its import parameter in
    // the key, so a different import builds a new page. Elsewhere only the path counts, and a
    // changed query alone keeps the page.
    if (_route->input == RouteDef::Input::serverSetupQuery)
        _pageKey = QStringLiteral("merged_login_") + queryParameter(QStringLiteral("import"));
    else
        _pageKey = _location.path();
}

// The holder exists only if provided was called, so there may be nothing to close.
RoutePage::~RoutePage()
{
    if (_provided)
        _provided->close();
}

QString RoutePage::name() const
{
    return _route->name;
}

QString RoutePage::kindName() const
{
    return _route->kind == RouteDef::Kind::slide ? QStringLiteral("slide") : QStringLiteral("plain");
}

QUrl RoutePage::screen() const
{
    // A settings page that needs the settings state but got none shows the settings home.
    if (_route->input == RouteDef::Input::settingsControllerExtra) {
        // An extra that holds no QObject gives null here. inherits goes by class name through the
        // meta-object, so subclasses of the controller pass too.
        auto *controller = _extra.value<QObject *>();
        if (!controller || !controller->inherits("zelmor::SettingsController"))
            return QUrl(QStringLiteral("qrc:/Zelmor/") + screenPath("settings/SettingsPage.qml"));
    }
    return QUrl(QStringLiteral("qrc:/Zelmor/") + _route->screen);
}

bool RoutePage::screenAvailable() const
{
    // QFile knows resources by a leading colon, so "qrc:/Zelmor/a.qml" is looked up as
    // ":/Zelmor/a.qml".
    return QFile::exists(QLatin1Char(':') + screen().path());
}

QString RoutePage::queryParameter(const QString &name) const
{
    // A missing parameter gives an empty string, the same as one present without a value; inputs
    // tells the two apart where it matters.
    return QUrlQuery(_location).queryItemValue(name, QUrl::FullyDecoded);
}

QVariantMap RoutePage::inputs() const
{
    const QUrlQuery query(_location);
    QVariantMap out;
    switch (_route->input) {
    case RouteDef::Input::participantExtra: {
        // Anything but a participant gives the channel's public chat. The person stays as it
        // came: the chat screen reads it.
        const bool person = _extra.metaType().isValid() && QByteArray(_extra.metaType().name()) == "zelmor::Participant";
        out.insert(QStringLiteral("participant"), person ? _extra : QVariant());
        break;
    }
    case RouteDef::Input::targetQuery: {
        // A target that is missing or not a number is handed over as an empty value, not as 0.
        bool ok = false;
        const qint64 target = query.queryItemValue(QStringLiteral("target")).toLongLong(&ok);
        out.insert(QStringLiteral("target"), ok ? QVariant(target) : QVariant());
        break;
    }
    case RouteDef::Input::settingsControllerExtra: {
        auto *controller = _extra.value<QObject *>();
        // Without a fitting controller the key is left out altogether. screen makes the same test
        // and then shows the settings home, so the two must stay in step.
        if (controller && controller->inherits("zelmor::SettingsController"))
            out.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
        break;
    }
    case RouteDef::Input::serverSetupQuery:
        // Both keys are always set: a parameter absent from the query becomes an empty value,
        // while one present without text becomes an empty string.
        for (const char *name : { "import", "notice" }) {
            const QString key = QString::fromLatin1(name);
            out.insert(key, query.hasQueryItem(key) ? QVariant(query.queryItemValue(key, QUrl::FullyDecoded)) : QVariant());
        }
        break;
    case RouteDef::Input::visibleMap:
        out.insert(QStringLiteral("visible"), true);
        break;
    case RouteDef::Input::none:
        break;
    }
    return out;
}

// Creates the state holder on the first request and gives the same one afterwards. When the route
// names none, or no factory is registered under the name, the result is null; in the second case a
// later call tries again.
StateHolderBase *RoutePage::provided()
{
    if (!_provided && !_route->provides.isEmpty()) {
        if (auto factory = AppRouteConfig::providerFactory(_route->provides))
            _provided = factory();
        // The page owns it: handed to QML, it must not become the garbage collector's.
        if (_provided)
            QJSEngine::setObjectOwnership(_provided.get(), QJSEngine::CppOwnership);
    }
    return _provided.get();
}

// Moves a kept page to a new query or extra without losing its provided state. The key is not
// computed again, since move calls this only when the new key equals the old one.
void RoutePage::relocate(QUrl location, QVariant extra)
{
    _location = std::move(location);
    _extra = std::move(extra);
    Q_EMIT locationChanged();
}

// --- AppRouteConfig --------------------------------------------------------------------------

const std::vector<RouteDef> &AppRouteConfig::routes()
{
    // Built once and never changed: pages and matched chains hold pointers to entries of this
    // table, which would dangle if it were rebuilt.
    static const std::vector<RouteDef> table = buildRoutes();
    return table;
}

bool AppRouteConfig::isPublicRoute(const QString &path)
{
    static const QStringList publicRoutes = { QStringLiteral("/"), QStringLiteral("/entry"), QStringLiteral("/splash"),
        QStringLiteral("/server_setup"), QStringLiteral("/auth"), QStringLiteral("/change_password") };
    // Subpaths count only at a segment boundary: "/auth/x" is public, "/authors" is not. The root
    // is public only as an exact match, so it does not open the paths below it.
    for (const QString &route : publicRoutes) {
        if (path == route)
            return true;
        if (route != QStringLiteral("/") && path.startsWith(route + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool AppRouteConfig::isSignInRoute(const QString &path)
{
    // Exact paths only, unlike isPublicRoute, which also takes in what lies below them.
    return path == QStringLiteral("/server_setup") || path == QStringLiteral("/auth");
}

bool AppRouteConfig::isAddAccountRequest(const QUrl &location)
{
    // Only "add=1" counts. It lets somebody who is already signed in reach the sign-in pages,
    // which redirect would otherwise turn into "/ptt".
    return QUrlQuery(location).queryItemValue(QStringLiteral("add")) == QStringLiteral("1");
}

void AppRouteConfig::setProviderFactory(const QString &name, RoutePage::ProviderFactory factory)
{
    // Registering a name again replaces its factory; a page that has already made its holder keeps
    // that one.
    providerFactories()[name] = std::move(factory);
}

RoutePage::ProviderFactory AppRouteConfig::providerFactory(const QString &name)
{
    const auto it = providerFactories().find(name);
    // An unknown name gives an empty function, which provided tests before calling. find is used
    // so that asking does not add an entry.
    return it == providerFactories().end() ? RoutePage::ProviderFactory() : it->second;
}

// Turns a route name and its query into a location. For "teammate_finder" with target 42 the
// result is "/teammate_finder?target=42"; an unknown name gives an empty string.
QString AppRouteConfig::locationOf(const QString &name, const QVariantMap &query)
{
    const QString path = pathOfName(name);
    if (path.isEmpty())
        return {};
    QUrl url(path);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (auto it = query.begin(); it != query.end(); ++it)
            items.addQueryItem(it.key(), it.value().toString());
        url.setQuery(items);
    }
    return url.toString(QUrl::FullyEncoded);
}

// --- AppRouter -------------------------------------------------------------------------------

AppRouter::AppRouter(QObject *parent)
    : QObject(parent)
    , _errorRoute(std::make_unique<RouteDef>(RouteDef { QStringLiteral("/error"), QStringLiteral("error"), Kind::plain,
          QStringLiteral("core/navigation/RouterErrorPage.qml"), {}, Input::none, {} }))
{ }

// Pages have no parent, so nobody else deletes them. They go at once here, as deferred deletion
// would depend on an event loop still running.
AppRouter::~AppRouter()
{
    for (RoutePage *page : _stack)
        delete page;
}

AppRouter &AppRouter::instance()
{
    static auto *router = new AppRouter(nullptr);
    return *router;
}

AppRouter *AppRouter::create(QQmlEngine *, QJSEngine *)
{
    auto *router = &instance();
    // The engine would otherwise treat the object as its own and could delete it while C++ code
    // still reaches it through instance.
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

// Gives the path to show instead, or an empty string when the location may be shown. The rules run
// in order and the first that applies decides. With no guard set, only "/", "/splash" and
// "/server_setup" pass.
QString AppRouter::redirect(const QUrl &location)
{
    const QString path = location.path().isEmpty() ? QStringLiteral("/") : location.path();
    RouteGuard *guard = _guard.get();
    const bool trusted = guard && guard->hasTrustedActiveBootstrap();
    // 1. Nothing but the entry screen, the onboarding and server setup without a trusted server.
    if (path != QStringLiteral("/") && path != QStringLiteral("/splash") && path != QStringLiteral("/server_setup") && !trusted)
        return QStringLiteral("/server_setup");
    // 2. Nothing private without a sign-in that may enter.
    const bool routable = guard && guard->hasRoutableSignedInAccount();
    if (!AppRouteConfig::isPublicRoute(path) && !routable) {
        // Asked before the sign-in is cleared, because the answer is an argument of the clearing.
        // Checking a location can therefore change the guard's state and is not a plain query.
        const bool recoverable = guard && guard->hasRecoverableCustomerSession();
        if (guard)
            guard->clearStaleSignIn(recoverable);
        return QStringLiteral("/server_setup");
    }
    // 3. A pending forced password change keeps the user on the public routes.
    if (guard && guard->mustChangePassword())
        return AppRouteConfig::isPublicRoute(path) ? QString() : QStringLiteral("/change_password");
    // 4. Away from the sign-in pages once signed in. Only with a trusted server: otherwise "/ptt"
    // sends the user straight back to server setup and the two redirect into each other.
    if (AppRouteConfig::isSignInRoute(path) && routable && trusted && !guard->isStoredGuestVisit()
        && !AppRouteConfig::isAddAccountRequest(location))
        return QStringLiteral("/ptt");
    return {};
}

void AppRouter::go(const QString &nameOrLocation, const QVariantMap &query, const QVariant &extra)
{
    // A leading slash marks a finished location, and the query argument is then not used: it has
    // to be in the text already. Anything else is looked up as a route name.
    const QString location
        = nameOrLocation.startsWith(QLatin1Char('/')) ? nameOrLocation : AppRouteConfig::locationOf(nameOrLocation, query);
    if (location.isEmpty()) {
        showError(nameOrLocation, QStringLiteral("No route is named \"%1\".").arg(nameOrLocation));
        return;
    }
    navigate(location, extra, Mode::go, false);
}

void AppRouter::push(const QString &nameOrLocation, const QVariantMap &query, const QVariant &extra)
{
    const QString location
        = nameOrLocation.startsWith(QLatin1Char('/')) ? nameOrLocation : AppRouteConfig::locationOf(nameOrLocation, query);
    if (location.isEmpty()) {
        showError(nameOrLocation, QStringLiteral("No route is named \"%1\".").arg(nameOrLocation));
        return;
    }
    // On an empty stack move treats a push like a go, so the first page also gets its parents.
    navigate(location, extra, Mode::push, false);
}

void AppRouter::replaceTop(const QString &nameOrLocation, const QVariantMap &query, const QVariant &extra)
{
    const QString location
        = nameOrLocation.startsWith(QLatin1Char('/')) ? nameOrLocation : AppRouteConfig::locationOf(nameOrLocation, query);
    if (location.isEmpty()) {
        showError(nameOrLocation, QStringLiteral("No route is named \"%1\".").arg(nameOrLocation));
        return;
    }
    // With fewer than two pages there is nothing beneath the top to keep, so this becomes a go,
    // which also builds the parents of a child route. Either way the last history entry is
    // overwritten.
    navigate(location, extra, _stack.size() < 2 ? Mode::go : Mode::replaceTop, true);
}

void AppRouter::goReplacingHistory(const QString &name)
{
    const QString location = name.startsWith(QLatin1Char('/')) ? name : AppRouteConfig::locationOf(name);
    if (location.isEmpty()) {
        showError(name, QStringLiteral("No route is named \"%1\".").arg(name));
        return;
    }
    // The stack changes as in go, but the location takes the place of the last history entry
    // instead of following it.
    navigate(location, {}, Mode::go, true);
}

void AppRouter::pop()
{
    // The last page stays, so popping cannot leave the view without one.
    if (_stack.size() < 2)
        return;
    RoutePage *page = _stack.back();
    // Taken off before the signals, so listeners already see the remaining stack.
    _stack.pop_back();
    if (!_history.isEmpty())
        _history.removeLast();
    Q_EMIT pagePopped();
    Q_EMIT stackChanged();
    // Deleted only after control returns to the event loop, since the view may still be using the
    // page when it hears of the pop.
    page->deleteLater();
}

// Closes the page only while it is on top, so work that finishes late cannot close another page
// opened above it. The result tells whether it was closed.
bool AppRouter::popIfOnTop(const RoutePage *page)
{
    if (!page || _stack.size() < 2 || _stack.back() != page)
        return false;
    pop();
    return true;
}

bool AppRouter::closeRouteOf(const QObject *controller)
{
    // Climbs from the controller's parent to the nearest ancestor whose "page" property holds a
    // RoutePage. If there is none, own stays null and popIfOnTop answers false.
    const RoutePage *own = nullptr;
    for (const QObject *at = controller ? controller->parent() : nullptr; at && !own; at = at->parent())
        own = qobject_cast<RoutePage *>(at->property("page").value<QObject *>());
    return popIfOnTop(own);
}

void AppRouter::start()
{
    // Does nothing once a page is open, so a location requested before the start is kept.
    if (_stack.empty())
        go(QStringLiteral("/"));
}

void AppRouter::refresh()
{
    // A refresh asked for during a check or a move is only noted, as it would otherwise run on a
    // half-changed stack. Several such requests end in one refresh.
    if (_moving) {
        _refreshAfterMove = true;
        return;
    }
    if (_stack.empty())
        return;
    // Set for the check too, because redirect may clear a stale sign-in, and a refresh triggered
    // by that must not start inside this one.
    _moving = true;
    const QString to = redirect(QUrl(_stack.back()->location()));
    _moving = false;
    // navigate takes care of a noted refresh at its own end; when there is no move it has to
    // happen here. exchange clears the note before the call, so it is met once.
    if (!to.isEmpty())
        navigate(to, {}, Mode::go, false);
    else if (std::exchange(_refreshAfterMove, false))
        refresh();
}

void AppRouter::forgotPassword()
{
    AppNotifications::instance().info(l10n(QStringLiteral("auth.forgotPasswordUnavailable")));
}

QString AppRouter::location() const
{
    return _stack.empty() ? QString() : _stack.back()->location();
}

QList<RoutePage *> AppRouter::pages() const
{
    // Bottom page first, the visible one last.
    return QList<RoutePage *>(_stack.begin(), _stack.end());
}

void AppRouter::navigate(QString location, QVariant extra, Mode mode, bool replaceHistory)
{
    _moving = true;
    move(std::move(location), std::move(extra), mode, replaceHistory);
    // Cleared before the noted refresh runs, or refresh would see a move in progress and merely
    // note itself again.
    _moving = false;
    if (std::exchange(_refreshAfterMove, false))
        refresh();
}

void AppRouter::move(QString location, QVariant extra, Mode mode, bool replaceHistory)
{
    QUrl url(location);
    int redirects = 0;
    // A redirect's target is checked as well, since it may be redirected in turn. With a server
    // but no sign-in, "/settings" becomes "/server_setup", which the second check lets through.
    // The limit ends a circle of rules: redirectLimit hops are allowed, and one more shows the
    // error page.
    for (QString to = redirect(url); !to.isEmpty(); to = redirect(url)) {
        if (++redirects > redirectLimit) {
            showError(location, QStringLiteral("Too many redirects, last at %1.").arg(url.path()));
            return;
        }
        url = QUrl(to);
    }
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const auto chain = match(path);
    if (chain.empty()) {
        showError(url.toString(), QStringLiteral("No route for %1.").arg(path));
        return;
    }
    if (mode == Mode::replaceTop && _stack.size() > 1) {
        // The pages under the top stay (the signed-in frame keeps its tabs).
        _stack.back()->deleteLater();
        // Only the matched route itself gets a page; the parents of a child route are not added
        // here. The stack keeps its size.
        _stack.back() = new RoutePage(chain.back(), url, extra, nullptr);
        report(_stack.back()->location(), replaceHistory);
        emitReset();
        return;
    }
    if (mode != Mode::go && !_stack.empty()) {
        // A push makes a new page even if the same path is already open, so one route can be on
        // the stack twice. pagePushed names just the new page, where a reset lists the whole
        // stack.
        auto *page = new RoutePage(chain.back(), url, extra, nullptr);
        _stack.push_back(page);
        report(page->location(), false);
        Q_EMIT pagePushed(page);
        Q_EMIT stackChanged();
        return;
    }
    // A go replaces the stack with the route and its parents; pages whose key and place did not
    // change are kept as they are.
    std::vector<RoutePage *> next;
    // Pages are compared depth by depth. Going from "/settings/sounds" to "/settings/tts" keeps
    // the settings page at depth 0, while at depth 1 the route differs and the new page is taken.
    for (size_t i = 0; i < chain.size(); ++i) {
        const bool leaf = i + 1 == chain.size();
        // The query and the extra belong to the last page alone; a parent gets its bare path and
        // no extra.
        const QUrl pageUrl = leaf ? url : QUrl(fullPath(chain, i));
        auto *fresh = new RoutePage(chain[i], pageUrl, leaf ? extra : QVariant(), nullptr);
        RoutePage *kept = i < _stack.size() ? _stack[i] : nullptr;
        if (kept && kept->route() == chain[i] && kept->pageKey() == fresh->pageKey()) {
            // The new page was needed only for its key. Nobody else has seen it and it has made no
            // state holder, so it can be deleted at once.
            delete fresh;
            kept->relocate(pageUrl, leaf ? extra : QVariant());
            next.push_back(kept);
        } else {
            next.push_back(fresh);
        }
    }
    for (RoutePage *old : _stack) {
        if (std::find(next.begin(), next.end(), old) == next.end()) {
            // Close what the page provided now; the view may still hold the page for a moment.
            old->deleteLater();
        }
    }
    // Assigned before the report and the signals, so location and pages already answer with the
    // new stack.
    _stack = std::move(next);
    report(_stack.back()->location(), replaceHistory);
    emitReset();
}

// Replaces the whole stack with the error page directly, without redirect or match, so showing an
// error cannot itself end in a redirect loop or an unknown route.
void AppRouter::showError(const QString &location, const QString &message)
{
    QUrl url(QStringLiteral("/error"));
    QUrlQuery query;
    // The error route declares no inputs, so the failed location and the message travel in the
    // query, where queryParameter can read them.
    query.addQueryItem(QStringLiteral("from"), location);
    query.addQueryItem(QStringLiteral("message"), message);
    url.setQuery(query);
    for (RoutePage *old : _stack)
        old->deleteLater();
    _stack = { new RoutePage(_errorRoute.get(), url, {}, nullptr) };
    report(url.toString(), false);
    emitReset();
}

// Call this only once _stack is final: the list sent is a copy taken now, and the view is told of
// the whole stack instead of a single change.
void AppRouter::emitReset()
{
    QList<QObject *> pages;
    for (RoutePage *page : _stack)
        pages.append(page);
    Q_EMIT stackReset(pages);
    Q_EMIT stackChanged();
}

void AppRouter::report(const QString &location, bool replaceHistory)
{
    // The path alone: a query may carry what the user typed.
    qCInfo(lcRoute).noquote() << "Showing" << QUrl(location).path();
    // With a history of a and b, showing c gives a, b, c, or a, c when replacing. An empty history
    // has nothing to overwrite, so the location is added.
    if (replaceHistory && !_history.isEmpty())
        _history.last() = location;
    else
        _history.append(location);
}

} // namespace zelmor
