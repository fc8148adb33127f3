/*
 * Polls for invitations sent to the user and brings each new one to them, as a screen when the app
 * can be seen and as a system notice when it cannot. Polling, a pressed notice and the app's
 * return to view are separate ways in, and they meet in openInvitation(), which allows one screen
 * at a time. _lastPendingId marks the invitation already dealt with, and _undeliveredId the one
 * still waiting to be seen. Since the state can change during any request, the coroutines check it
 * again after each wait. Ticks with no invitation to deliver go on to announce how the user's own
 * invitations ended.
 */
#include "application/presentation/screens/channels/channel_invite_watch.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/network/steady_poll.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("ChannelInviteWatch");

} // namespace

ChannelInviteWatch::Dependencies ChannelInviteWatch::productionDependencies()
{
    ChannelInviteWatch::Dependencies deps;
    std::shared_ptr<SharedPrefsStorageService> prefs = sl().get<SharedPrefsStorageService>();
    deps.service = std::shared_ptr<ChannelInvitesService>(
        new ChannelInvitesService(*prefs), [prefs](ChannelInvitesService *service) { delete service; });
    deps.router = &AppRouter::instance();
    deps.clock = &Clock::instance();
    // Hidden or minimised windows do not count.
    deps.onScreen = [] { return ProductionWindowPresence().windowSeen(); };
    deps.toasts = &AppNotifications::instance();
    return deps;
}

ChannelInviteWatch::ChannelInviteWatch(QObject *parent)
    : ChannelInviteWatch(productionDependencies(), parent)
{ }

ChannelInviteWatch::ChannelInviteWatch(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Checked once here because the later methods use these services without testing them.
    if (!_deps.service || !_deps.router || !_deps.clock || !_deps.onScreen || !_deps.toasts)
        throw StateError(QStringLiteral("The invitation watch is missing one of its services."));
}

ChannelInviteWatch::~ChannelInviteWatch()
{
    stop();
}

void ChannelInviteWatch::start()
{
    if (_poll && _poll->isRunning())
        return;
    // First tick at once, then 10 s after each answer.
    _poll = std::make_unique<SteadyPoll>(
        intervalMs, [this] { return _tick(); }, SteadyPoll::Gate {}, true, *_deps.clock);
    _connections << connect(_deps.router, &AppRouter::stackChanged, this, [this] { _screenMayHaveClosed(); });
    _connections << connect(&ChannelInviteNotifications::instance(), &ChannelInviteNotifications::pressed, this, [this] {
        // "<action>|<invitation id>…": any press on an invitation notice opens that invitation.
        const QString press = ChannelInviteNotifications::instance().lastPress().value_or(QString());
        bool ok = false;
        // Sections count from zero, so "a|42|b" gives 42. Without a second section the text is
        // empty, ok is false and the press is ignored.
        const qint64 id = press.section(QLatin1Char('|'), 1, 1).toLongLong(&ok);
        if (ok && id > 0)
            startDetached(_openPressed(id), origin);
    });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        _connections << connect(app, &QGuiApplication::applicationStateChanged, this, [this] { onScreenMayHaveChanged(); });
    _poll->start();
}

// Emptying the connection list matters for a restart: start() connects everything anew, and a
// connection left over would handle each signal twice.
void ChannelInviteWatch::stop()
{
    if (_poll)
        _poll->stop();
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _connections.clear();
}

bool ChannelInviteWatch::isRunning() const
{
    return _poll && _poll->isRunning();
}

// Only sets the flag. The poll keeps running, but _tick() returns without asking while the frame
// is not mounted.
void ChannelInviteWatch::setMounted(bool mounted)
{
    _mounted = mounted;
}

QCoro::Task<> ChannelInviteWatch::_tick()
{
    if (!_mounted || screenOpen())
        co_return;
    co_await checkInvitations();
}

QCoro::Task<> ChannelInviteWatch::checkInvitations()
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    // While this is set, onScreenMayHaveChanged() starts no request of its own, so the two do not
    // both try to deliver the same invitation.
    _checking = true;
    const IncomingInvite incoming = co_await service->incomingOrUnreachable();
    if (!self)
        co_return;
    _checking = false;
    if (!_mounted)
        co_return;
    const auto &invite = incoming.invite;
    // Say invitation 7 arrives out of sight: the notice is shown and both ids become 7. A later
    // tick with the window in view skips this branch, takes the next one, opens 7 and sets
    // _undeliveredId to 0. If the user then leaves the screen without answering, 7 matches neither
    // branch and is not opened again.
    if (invite && invite->isPending() && invite->invitationId != _lastPendingId) {
        _lastPendingId = invite->invitationId;
        if (_deps.onScreen()) {
            _undeliveredId = 0;
            ChannelInviteNotifications::instance().takeDown();
            openInvitation(*invite);
        } else {
            ChannelInviteNotifications::instance().show(*invite);
            _undeliveredId = invite->invitationId;
        }
        co_return;
    }
    if (invite && invite->isPending() && invite->invitationId == _undeliveredId) {
        // Arrived out of sight and still pending: opened once the app is seen again.
        if (_deps.onScreen()) {
            _undeliveredId = 0;
            ChannelInviteNotifications::instance().takeDown();
            openInvitation(*invite);
        }
        co_return;
    }
    // An unreachable server says nothing about the invitation, so the notice and the kept id stay
    // until an answer shows that nothing is pending.
    if (incoming.reachable && (!invite || !invite->isPending())) {
        _undeliveredId = 0;
        ChannelInviteNotifications::instance().takeDown();
    }
    co_await _announceOutcomes();
}

QCoro::Task<> ChannelInviteWatch::_announceOutcomes()
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    const QList<ChannelInvite> sent = co_await service->sent();
    for (const ChannelInvite &invite : sent) {
        if (!self || !_mounted)
            co_return;
        // A pending invitation is passed over without being marked, so a later tick can still
        // announce its end.
        if (invite.isPending() || _announced.contains(invite.invitationId))
            continue;
        // Marked before the line is looked at, so an ending that has no line is not considered
        // again either.
        _announced.insert(invite.invitationId);
        const std::optional<QString> line = invite.outcomeLine();
        if (!line)
            continue;
        const bool joined = invite.status == QLatin1String("accepted");
        _deps.toasts->info(*line, outcomeKeyPrefix + QString::number(invite.invitationId),
            joined ? QStringLiteral("podcasts") : QStringLiteral("person_off"));
    }
}

void ChannelInviteWatch::onScreenMayHaveChanged()
{
    // Goes ahead only for a kept invitation that nothing else is handling: no check under way and
    // no invitation screen open. This saves the user waiting for the next tick.
    if (_undeliveredId == 0 || !isRunning() || _checking || screenOpen() || !_mounted || !_deps.onScreen())
        return;
    startDetached(_deliverKept(), origin);
}

QCoro::Task<> ChannelInviteWatch::_deliverKept()
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    // Remembered so that the code after the wait can tell whether a tick or a pressed notice has
    // changed the kept invitation meanwhile.
    const qint64 kept = _undeliveredId;
    _checking = true;
    const IncomingInvite incoming = co_await service->incomingOrUnreachable();
    if (!self)
        co_return;
    _checking = false;
    if (!_mounted || _undeliveredId != kept || !_deps.onScreen())
        co_return;
    const auto &invite = incoming.invite;
    if (invite && invite->isPending() && invite->invitationId == kept) {
        _undeliveredId = 0;
        ChannelInviteNotifications::instance().takeDown();
        openInvitation(*invite);
    } else if (incoming.reachable) {
        // Answered, expired or withdrawn meanwhile.
        _undeliveredId = 0;
    }
}

// The press carries only an id, and the notice may be old, so the server is asked again. The
// screen opens only if that same invitation is still the pending one.
QCoro::Task<> ChannelInviteWatch::_openPressed(qint64 invitationId)
{
    QPointer<ChannelInviteWatch> self(this);
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    const IncomingInvite incoming = co_await service->incomingOrUnreachable();
    if (!self || !_mounted || !incoming.invite || !incoming.invite->isPending() || incoming.invite->invitationId != invitationId)
        co_return;
    // Marks it as handled, otherwise the next tick after the screen closes would take it for new
    // and open it again.
    _lastPendingId = invitationId;
    if (_undeliveredId == invitationId)
        _undeliveredId = 0;
    openInvitation(*incoming.invite);
}

bool ChannelInviteWatch::openInvitation(const ChannelInvite &invite)
{
    if (screenOpen())
        return false;
    // Makes screenOpen() true during the push, before _screen is known, so a call that comes in
    // from the router's signals cannot open a second screen.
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
    // Looks through the whole stack, not just the top: a page pushed above the invitation does not
    // count as closing it.
    if (_deps.router->pages().contains(_screen.data()))
        return;
    _screen = nullptr;
    Q_EMIT screenOpenChanged();
}

} // namespace zelmor
