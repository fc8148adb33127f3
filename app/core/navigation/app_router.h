#pragma once

#include "core/state/state_holder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zelmor {

// What the redirect reads of the stored sign-in. The account and session parts of the app
// provide the real one; a router without one treats nothing as trusted or signed in.
class RouteGuard
{
public:
    virtual ~RouteGuard() = default;
    [[nodiscard]] virtual bool hasTrustedActiveBootstrap() const = 0;
    [[nodiscard]] virtual bool hasRoutableSignedInAccount() const = 0;
    [[nodiscard]] virtual bool hasRecoverableCustomerSession() const = 0;
    [[nodiscard]] virtual bool isStoredGuestVisit() const = 0;
    // The preference "must_change_password".
    [[nodiscard]] virtual bool mustChangePassword() const = 0;
    // Started, not awaited: forgets a stored sign-in that may no longer enter, then fires the
    // session-state signal so the router looks again.
    virtual void clearStaleSignIn(bool clearSecureSession) = 0;
};

// One route of the table.
struct RouteDef
{
    enum class Kind { plain, slide };
    // What a screen's inputs are made of.
    enum class Input { none, participantExtra, targetQuery, settingsControllerExtra, serverSetupQuery, visibleMap };
    QString path;
    QString name;
    Kind kind = Kind::plain;
    // The screen's QML file under the module root.
    QString screen;
    // The state holder a lazy provider above the screen makes, by name; empty for none.
    QString provides;
    Input input = Input::none;
    std::vector<RouteDef> children;
};

// One page on the navigator's stack.
class RoutePage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Pages are made by the router")
    // The route's name ("entry", "settings_sounds", "error" for the error page).
    Q_PROPERTY(QString name READ name CONSTANT)
    // The full location this page was entered with, query included.
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    // A page with the same key at the same place of the stack is kept instead of rebuilt.
    Q_PROPERTY(QString pageKey READ pageKey CONSTANT)
    // "plain" (default transition) or "slide" (in from the right, 300 ms).
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    // The screen to show, as a qrc URL.
    Q_PROPERTY(QUrl screen READ screen CONSTANT)
    // False while the screen's file is not part of the application yet.
    Q_PROPERTY(bool screenAvailable READ screenAvailable CONSTANT)
    // The object handed along with the navigation, or null.
    Q_PROPERTY(QVariant extra READ extra NOTIFY locationChanged)
    // The screen's inputs, worked out from extra and query (e.g. "target", "participant", "import").
    Q_PROPERTY(QVariantMap inputs READ inputs NOTIFY locationChanged)

public:
    using ProviderFactory = std::function<std::unique_ptr<StateHolderBase>()>;
    RoutePage(const RouteDef *route, QUrl location, QVariant extra, QObject *parent);
    ~RoutePage() override;

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString location() const { return _location.toString(); }
    [[nodiscard]] QString path() const { return _location.path(); }
    [[nodiscard]] QString pageKey() const { return _pageKey; }
    [[nodiscard]] QString kindName() const;
    [[nodiscard]] QUrl screen() const;
    [[nodiscard]] bool screenAvailable() const;
    [[nodiscard]] QVariant extra() const { return _extra; }
    [[nodiscard]] QVariantMap inputs() const;
    [[nodiscard]] const RouteDef *route() const { return _route; }
    Q_INVOKABLE QString queryParameter(const QString &name) const;

    // The state holder this route provides, made on the first read and closed with the page;
    // null when the route provides none or nobody registered a maker for it.
    Q_INVOKABLE zelmor::StateHolderBase *provided();
    [[nodiscard]] bool hasProvided() const { return bool(_provided); }

    void relocate(QUrl location, QVariant extra);

Q_SIGNALS:
    void locationChanged();

private:
    const RouteDef *_route;
    QUrl _location;
    QVariant _extra;
    QString _pageKey;
    std::unique_ptr<StateHolderBase> _provided;
};

// Static parts of the route table.
class AppRouteConfig
{
public:
    static const std::vector<RouteDef> &routes();
    static bool isPublicRoute(const QString &path);
    static bool isSignInRoute(const QString &path);
    static bool isAddAccountRequest(const QUrl &location);
    // Registers the maker of a state holder that routes provide (by name, e.g. "NoticesBloc").
    static void setProviderFactory(const QString &name, RoutePage::ProviderFactory factory);
    static RoutePage::ProviderFactory providerFactory(const QString &name);
    // The location of a route name with its query parameters; empty for an unknown name.
    static QString locationOf(const QString &name, const QVariantMap &query = {});
};

// The application's one router: named routes, the redirect before every navigation and again on
// every session-state signal, and the page stack that the root navigator shows.
class AppRouter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON
    // The location on top of the stack.
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    static constexpr int redirectLimit = 5;

    explicit AppRouter(QObject *parent);
    ~AppRouter() override;
    // getAppRouter(): the process router, made on first use.
    static AppRouter &instance();
    static AppRouter *create(QQmlEngine *, QJSEngine *);

    void setGuard(std::shared_ptr<RouteGuard> guard) { _guard = std::move(guard); }
    // The stored sign-in may enter the signed-in pages (false without a guard).
    [[nodiscard]] bool signedIn() const { return _guard && _guard->hasRoutableSignedInAccount(); }

    // Where the redirect sends a location instead, or an empty string to show it.
    [[nodiscard]] QString redirect(const QUrl &location);

    // Replaces the stack with the named route (or a location starting with "/").
    Q_INVOKABLE void go(const QString &nameOrLocation, const QVariantMap &query = {}, const QVariant &extra = {});
    // Opens the named route on top of the stack.
    Q_INVOKABLE void push(const QString &nameOrLocation, const QVariantMap &query = {}, const QVariant &extra = {});
    Q_INVOKABLE void pop();
    // Puts the named route in place of the page on top; the pages under it stay as they are.
    Q_INVOKABLE void replaceTop(const QString &nameOrLocation, const QVariantMap &query = {}, const QVariant &extra = {});
    // Pops `page` only while it is on top and not the only page; false otherwise.
    bool popIfOnTop(const RoutePage *page);
    // The same for the route page a page's controller stands on (found through its parents).
    bool closeRouteOf(const QObject *controller);
    // go() without a new entry in the navigation history.
    Q_INVOKABLE void goReplacingHistory(const QString &name);
    // Shows the first location ("/") when nothing is shown yet.
    Q_INVOKABLE void start();
    // The session state changed: runs the redirect again for the current location.
    Q_INVOKABLE void refresh();
    // The sign-in page's "Forgot password?": recovery is not offered, and a toast says so.
    Q_INVOKABLE void forgotPassword();

    [[nodiscard]] QString location() const;
    [[nodiscard]] int depth() const { return int(_stack.size()); }
    [[nodiscard]] QList<RoutePage *> pages() const;
    // The stack for a navigator built after the router started, bottom first.
    Q_INVOKABLE QList<QObject *> pagesForView() const { return QList<QObject *>(_stack.begin(), _stack.end()); }
    Q_INVOKABLE QObject *top() const { return _stack.empty() ? nullptr : _stack.back(); }
    // Locations as reported to the platform's navigation history.
    [[nodiscard]] const QStringList &history() const { return _history; }

Q_SIGNALS:
    // The stack was replaced; `pages` is the new stack, bottom first.
    void stackReset(const QList<QObject *> &pages);
    void pagePushed(QObject *page);
    void pagePopped();
    void stackChanged();

private:
    enum class Mode { go, push, replaceTop };
    void navigate(QString location, QVariant extra, Mode mode, bool replaceHistory);
    void move(QString location, QVariant extra, Mode mode, bool replaceHistory);
    void showError(const QString &location, const QString &message);
    void emitReset();
    void report(const QString &location, bool replaceHistory);

    std::shared_ptr<RouteGuard> _guard;
    // A move is under way (its redirect may start a clearing whose session change asks for a
    // refresh at once); such a refresh runs once the move is done, on the location it reached.
    bool _moving = false;
    bool _refreshAfterMove = false;
    std::vector<RoutePage *> _stack;
    std::unique_ptr<RouteDef> _errorRoute;
    QStringList _history;
};

} // namespace zelmor
