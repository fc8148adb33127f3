/*
 * Runs the answer to one channel invitation: start() takes it in, rings and starts a one-second
 * ticker, and the screen then ends by joining, by declining or by the countdown reaching zero. The
 * two answers are coroutines that share _busy, so only one of them goes to the service. The
 * endings the controller brings about itself meet in _close(), which stops the ticker and asks the
 * page to close, while dispose() ends it silently when the page has already gone. After each wait
 * the code checks that the controller still exists and is still shown before it touches anything.
 */
#include "application/presentation/screens/channels/channel_invite_screen_controller.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/pending_channel_join.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJSValue>
#include <QTextBoundaryFinder>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("ChannelInviteScreenController");

ChannelInviteScreenController::Dependencies registered()
{
    ChannelInviteScreenController::Dependencies deps;
    std::shared_ptr<SharedPrefsStorageService> prefs = sl().get<SharedPrefsStorageService>();
    // The service holds a reference to the store: it keeps the store alive beside it.
    deps.service = std::shared_ptr<ChannelInvitesService>(
        new ChannelInvitesService(*prefs), [prefs](ChannelInvitesService *service) { delete service; });
    deps.notifications = &AppNotifications::instance();
    deps.clock = &Clock::instance();
    deps.prefs = prefs;
    return deps;
}

} // namespace

ChannelInviteScreenController::ChannelInviteScreenController(QObject *parent)
    : ChannelInviteScreenController(registered(), parent)
{ }

ChannelInviteScreenController::ChannelInviteScreenController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // The preferences are left out of this check on purpose: without them inviterPicture() gives
    // an empty address and the rest works as usual.
    if (!_deps.service || !_deps.notifications || !_deps.clock)
        throw StateError(QStringLiteral("The invitation screen is missing one of its services."));
}

ChannelInviteScreenController::~ChannelInviteScreenController()
{
    dispose();
}

void ChannelInviteScreenController::start(const QVariant &invite)
{
    // From QML the map may arrive as a script value.
    const QVariant map = invite.metaType() == QMetaType::fromType<QJSValue>() ? invite.value<QJSValue>().toVariant() : invite;
    // A map that cannot be read as an invitation throws here, before the ringing and the ticker
    // start.
    const auto read = ChannelInvite::fromJson(map);
    if (!read)
        throw ArgumentError(QStringLiteral("The invitation screen was opened without an invitation."));
    start(*read);
}

void ChannelInviteScreenController::start(const ChannelInvite &invite)
{
    // The ticker is stopped but not reset by _close() and dispose(), so this also refuses a second
    // start after the screen has ended: one controller serves one invitation.
    if (_ticker)
        return;
    _invite = invite;
    // Clamped before it is narrowed to int. An expiresIn of -5 becomes 0, and the first tick, a
    // second later, closes the screen.
    _secondsLeft = int(std::clamp<qint64>(invite.expiresIn, 0, std::numeric_limits<int>::max()));
    Q_EMIT inviteChanged();
    Q_EMIT viewChanged();
    AudioPlayerHelper::playChannelInvite();
    _ticker = std::make_unique<Ticker>(*_deps.clock, 1000, this, [this] { _tick(); });
}

QString ChannelInviteScreenController::inviterPicture() const
{
    if (!_deps.prefs)
        return {};
    return memberAvatarAddress(*_deps.prefs, _invite.inviterId, PersonPictureStore::instance());
}

QString ChannelInviteScreenController::inviterInitial() const
{
    const QString name = _invite.inviterName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    // Cuts at a grapheme boundary, not after one code unit, so a letter with a combining accent or
    // a surrogate pair stays whole. "  anna" is trimmed first and gives "A".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

QString ChannelInviteScreenController::channelLine() const
{
    return _invite.channelName.isEmpty() ? _invite.channelId : _invite.channelName;
}

QString ChannelInviteScreenController::countdownLine() const
{
    if (_secondsLeft >= 1)
        return QStringLiteral("This invitation ends in ") + QString::number(_secondsLeft) + QStringLiteral("s");
    return QStringLiteral("This invitation has ended");
}

QStringList ChannelInviteScreenController::reasons()
{
    return { QStringLiteral("I am on a call."), QStringLiteral("I cannot join a channel right now."),
        QStringLiteral("I will come to the channel when this call ends.") };
}

void ChannelInviteScreenController::_tick()
{
    // A tick after the end must neither move the countdown nor ask for a second close.
    if (!_shown())
        return;
    _secondsLeft = std::clamp(_secondsLeft - 1, 0, maxSeconds);
    Q_EMIT viewChanged();
    // Running out sends nothing: the server expires the invitation itself.
    if (_secondsLeft == 0 && !_closed)
        _close();
}

// Returns at once; the page follows the answer through busy and closeRequested.
void ChannelInviteScreenController::join()
{
    startDetached(joinAsync(), origin);
}

QCoro::Task<> ChannelInviteScreenController::joinAsync()
{
    // The controller can be destroyed while the request is out. The guarded pointer shows that
    // afterwards, and the copied service pointer below keeps the service alive until the call
    // returns.
    QPointer<ChannelInviteScreenController> self(this);
    if (_busy)
        co_return;
    _busy = true;
    Q_EMIT viewChanged();
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    const auto answer = co_await service->accept(_invite.invitationId);
    // An answer after the screen went is dropped: no toast, no join.
    if (!self || !_shown())
        co_return;
    // No answer at all is treated like any status other than "accepted": the user is told and the
    // screen closes. After an accepted answer _busy stays true, so no further answer can start.
    if (!answer || answer->status != QLatin1String("accepted")) {
        _busy = false;
        Q_EMIT viewChanged();
        _deps.notifications->error(goneText, goneKey);
    } else {
        // Stored before _close() emits closeRequested, so whatever reacts to that signal already
        // finds the channel.
        PendingChannelJoin::instance().set(_invite.channelId);
    }
    _close();
}

void ChannelInviteScreenController::decline(const QString &reason)
{
    startDetached(declineAsync(reason), origin);
}

// The reason is taken by value because the coroutine outlives the caller's string once it is
// suspended.
QCoro::Task<> ChannelInviteScreenController::declineAsync(QString reason)
{
    QPointer<ChannelInviteScreenController> self(this);
    if (_busy)
        co_return;
    _busy = true;
    Q_EMIT viewChanged();
    std::shared_ptr<ChannelInvitesService> service = _deps.service;
    co_await service->decline(_invite.invitationId, reason);
    // A failed decline closes the screen all the same.
    if (self && _shown())
        _close();
}

void ChannelInviteScreenController::declineWithAReason()
{
    if (_busy || !_shown())
        return;
    Q_EMIT reasonSheetRequested();
}

void ChannelInviteScreenController::reasonChosen(const QString &reason)
{
    // The countdown may have closed the screen while the reason sheet was open; the choice is then
    // dropped.
    if (_shown())
        decline(reason);
}

void ChannelInviteScreenController::_close()
{
    _closed = true;
    if (_ticker)
        _ticker->stop();
    Q_EMIT closeRequested();
}

// Sends no closeRequested, since the page is already leaving. It may run twice, from the page and
// again from the destructor.
void ChannelInviteScreenController::dispose()
{
    _disposed = true;
    if (_ticker)
        _ticker->stop();
}

} // namespace zelmor
