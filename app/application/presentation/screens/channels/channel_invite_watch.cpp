#include "application/presentation/screens/channels/channel_invite_watch.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("ChannelInviteWatch");

ChannelInviteWatch::Dependencies registered()
{
    ChannelInviteWatch::Dependencies deps;
    std::shared_ptr<SharedPrefsStorageService> prefs = sl().get<SharedPrefsStorageService>();
    deps.service = std::shared_ptr<ChannelInvitesService>(
        new ChannelInvitesService(*prefs), [prefs](ChannelInvitesService *service) { delete service; });
    deps.router = &AppRouter::instance();
    deps.clock = &Clock::instance();
    deps.onScreen = [] {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
    };
    return deps;
}

} // namespace

ChannelInviteWatch::ChannelInviteWatch(QObject *parent)
    : ChannelInviteWatch(registered(), parent)
{ }

ChannelInviteWatch::ChannelInviteWatch(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.service || !_deps.router || !_deps.clock || !_deps.onScreen)
        throw StateError(QStringLiteral("The invitation watch is missing one of its services."));
}

ChannelInviteWatch::~ChannelInviteWatch()
{
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
}

void ChannelInviteWatch::start()
{
    if (_ticker)
        return;
    _ticker = std::make_unique<Ticker>(*_deps.clock, intervalMs, this, [this] {
        if (!screenOpen())
            startDetached(checkInvitations(), origin);
    });
    _connections << connect(_deps.router, &AppRouter::stackChanged, this, [this] { _screenMayHaveClosed(); });
    _connections << connect(&ChannelInviteNotifications::instance(), &ChannelInviteNotifications::pressed, this, [this] {
        // "<action>|<invitation id>…": any press on an invitation notice opens that invitation.
        const QString press = ChannelInviteNotifications::instance().lastPress().value_or(QString());
        bool ok = false;
        const qint64 id = press.section(QLatin1Char('|'), 1, 1).toLongLong(&ok);
        if (ok && id > 0)
            startDetached(_openPressed(id), origin);
    });
}

QCoro::Task<> ChannelInviteWatch::checkInvitations()
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    const IncomingInvite incoming = co_await service->incomingOrUnreachable();
    if (!self)
        co_return;
    const auto &invite = incoming.invite;
    if (invite && invite->isPending() && invite->invitationId != _lastPendingId) {
        _lastPendingId = invite->invitationId;
        if (_deps.onScreen()) {
            ChannelInviteNotifications::instance().takeDown();
            openInvitation(*invite);
        } else {
            ChannelInviteNotifications::instance().show(*invite);
        }
        co_return;
    }
    if (incoming.reachable && (!invite || !invite->isPending()))
        ChannelInviteNotifications::instance().takeDown();
}

QCoro::Task<> ChannelInviteWatch::_openPressed(qint64 invitationId)
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    const IncomingInvite incoming = co_await service->incomingOrUnreachable();
    if (!self || !incoming.invite || !incoming.invite->isPending() || incoming.invite->invitationId != invitationId)
        co_return;
    _lastPendingId = invitationId;
    openInvitation(*incoming.invite);
}

bool ChannelInviteWatch::openInvitation(const ChannelInvite &invite)
{
    if (screenOpen())
        return false;
    _opening = true;
    _deps.router->push(routeName, {}, invite.toJson());
    _opening = false;
    auto *top = qobject_cast<RoutePage *>(_deps.router->top());
    // The redirect may have sent the push elsewhere (signed out meanwhile).
    _screen = top && top->name() == routeName ? top : nullptr;
    Q_EMIT screenOpenChanged();
    return _screen != nullptr;
}

void ChannelInviteWatch::_screenMayHaveClosed()
{
    if (!_screen || _opening)
        return;
    if (_deps.router->pages().contains(_screen.data()))
        return;
    _screen = nullptr;
    Q_EMIT screenOpenChanged();
}

} // namespace zelmor
