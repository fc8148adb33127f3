/*
 * Runs the sheet on which the user searches for people and asks them onto the present channel.
 * Typing starts a delayed search whose answer fills the result list, and asking sends an
 * invitation and reports the outcome as a notification. Both run as detached coroutines that can
 * outlast the sheet, so after each wait they check that the object still exists and is not closed
 * before touching it. The set of asked members guards against double invitations and also marks
 * the rows.
 */
#include "application/presentation/screens/ptt/widgets/put_somebody_on_the_channel_state.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/helper/initial_of.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/channel_invites.h"
#include "core/notifications/live_event_notifier.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("PutSomebodyOnTheChannel");

PutSomebodyOnTheChannelState::Dependencies registered()
{
    PutSomebodyOnTheChannelState::Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.members = sl().get<MembersNeighbours>();
    deps.notifications = &AppNotifications::instance();
    deps.liveEvents = &LiveEventNotifier::instance();
    deps.clock = &Clock::instance();
    return deps;
}

} // namespace

PutSomebodyOnTheChannelState::PutSomebodyOnTheChannelState(QObject *parent)
    : PutSomebodyOnTheChannelState(registered(), parent)
{ }

PutSomebodyOnTheChannelState::PutSomebodyOnTheChannelState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Must come before the invites service is made, because that step dereferences the
    // preferences.
    if (!_deps.prefs || !_deps.members || !_deps.notifications || !_deps.liveEvents || !_deps.clock)
        throw StateError(QStringLiteral("The ask-somebody sheet is missing one of its services."));
    _invites = std::make_shared<ChannelInvitesService>(*_deps.prefs);
}

PutSomebodyOnTheChannelState::~PutSomebodyOnTheChannelState()
{
    // The scheduled callback holds a bare this, so it must not fire after destruction.
    _cancelSearchDelay();
}

void PutSomebodyOnTheChannelState::setChannelName(const QString &name)
{
    if (name == _channelName)
        return;
    _channelName = name;
    Q_EMIT changed();
}

QString PutSomebodyOnTheChannelState::heading() const
{
    const QString name = _channelName.trimmed();
    return name.isEmpty() ? QStringLiteral("Ask somebody onto this channel") : QStringLiteral("Ask somebody onto ") + name;
}

QString PutSomebodyOnTheChannelState::view() const
{
    // Progress shows only while there is nothing to list; earlier results stay in view while a
    // newer search runs.
    if (_searching && _results.isEmpty())
        return QStringLiteral("progress");
    if (_query.size() >= shortestQuery)
        return _results.isEmpty() ? QStringLiteral("nobody") : QStringLiteral("results");
    return QStringLiteral("hint");
}

QString PutSomebodyOnTheChannelState::nobodyText() const
{
    return QStringLiteral("Nobody matches \"") + _query + QStringLiteral("\".");
}

QVariantList PutSomebodyOnTheChannelState::results() const
{
    QVariantList rows;
    for (const DirectoryMember &member : _results) {
        rows << QVariantMap { { QStringLiteral("id"), member.id }, { QStringLiteral("name"), member.name },
            { QStringLiteral("team"), member.team.value_or(QString()).trimmed().isEmpty() ? QString() : *member.team },
            { QStringLiteral("initial"), initialOf(member.name) }, { QStringLiteral("asked"), _asked.contains(member.id) } };
    }
    return rows;
}

void PutSomebodyOnTheChannelState::_cancelSearchDelay()
{
    // Zero stands for no pending delay, so the id is cleared as it is handed over and cannot be
    // cancelled twice.
    if (_searchDelay != 0)
        _deps.clock->cancel(std::exchange(_searchDelay, 0));
}

void PutSomebodyOnTheChannelState::search(const QString &text)
{
    if (_closed)
        return;
    // Each keystroke drops the waiting search, so only a pause in typing lets one run.
    _cancelSearchDelay();
    _query = text.trimmed();
    if (_query.size() < shortestQuery) {
        _searching = false;
        _setResults({});
        return;
    }
    _searching = true;
    // Numbers this search so that a slower answer to an earlier one can be told apart and dropped
    // when it arrives.
    const quint64 generation = ++_generation;
    _searchDelay = _deps.clock->schedule(searchDelayMs, this, [this, generation, query = _query] {
        // The delay has fired, so its id is forgotten before the search starts; a later cancel
        // would otherwise use a spent id.
        _searchDelay = 0;
        startDetached(_find(generation, query), origin);
    });
    Q_EMIT changed();
}

QCoro::Task<> PutSomebodyOnTheChannelState::_find(quint64 generation, QString query)
{
    QPointer<PutSomebodyOnTheChannelState> self(this);
    // A local share of the service keeps it alive during the wait even if the sheet, and with it
    // _deps, is gone.
    const std::shared_ptr<MembersNeighbours> members = _deps.members;
    std::optional<QList<DirectoryMember>> found;
    try {
        found = co_await members->findPeople(query);
    } catch (...) {
        // A search that could not run at all is a fault to see; the sheet shows no match.
        GuardedZone::report(std::current_exception(), origin);
    }
    // The pointer test must come first, since the other two read members. A newer search leaves
    // _searching alone here because it is still running.
    if (!self || _closed || generation != _generation)
        co_return;
    _searching = false;
    _setResults(found.value_or(QList<DirectoryMember>()));
}

void PutSomebodyOnTheChannelState::_setResults(QList<DirectoryMember> results)
{
    // The sizes are compared before the move replaces the old list. A new list of equal length
    // therefore signals changed but not a changed count.
    const bool counted = results.size() != _results.size();
    _results = std::move(results);
    Q_EMIT changed();
    if (counted)
        Q_EMIT resultCountChanged();
}

void PutSomebodyOnTheChannelState::ask(qint64 memberId)
{
    if (_closed || _asked.contains(memberId))
        return;
    // Only somebody in the present results can be asked; any other id is ignored.
    for (const DirectoryMember &member : std::as_const(_results)) {
        if (member.id == memberId) {
            startDetached(askAsync(member), origin);
            return;
        }
    }
}

QCoro::Task<> PutSomebodyOnTheChannelState::askAsync(DirectoryMember member)
{
    // The invitation goes to the channel stored in the preferences, not to the name shown in the
    // heading. If none is stored, nothing is sent and the row stays unmarked.
    const QString channelId = _deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed();
    if (channelId.isEmpty() || _closed || _asked.contains(member.id))
        co_return;
    // Marked before the wait, so a second tap while the invitation is under way is turned away and
    // the row shows it at once.
    _asked.insert(member.id);
    Q_EMIT changed();

    QPointer<PutSomebodyOnTheChannelState> self(this);
    const std::shared_ptr<ChannelInvitesService> invites = _invites;
    const InviteResult result = co_await invites->invite(channelId, member.id);
    // A sheet closed meanwhile gives no notice of the outcome, though the invitation itself has
    // been attempted.
    if (!self || _closed)
        co_return;
    const QString name = member.name.trimmed();
    const QString id = QString::number(member.id);
    if (result.refusal == InviteRefusal::none) {
        // The member id is part of the notice's id, so notices about different people stay
        // distinct.
        _deps.notifications->success(QStringLiteral("Asked ") + name + QStringLiteral(" to join"), QStringLiteral("invite-sent-") + id,
            QStringLiteral("person_add"));
        _deps.liveEvents->asked(member.id);
        co_return;
    }
    // Any refusal takes the mark back, so the same person can be asked again; after a success it
    // stays.
    _asked.remove(member.id);
    Q_EMIT changed();
    switch (result.refusal) {
    case InviteRefusal::notAllowedThere:
        _deps.notifications->info(name + QStringLiteral(" is not on the list for this channel. An operator has to add them first."),
            QStringLiteral("invite-not-allowed-") + id, QStringLiteral("lock"));
        break;
    case InviteRefusal::notYours:
        _deps.notifications->error(QStringLiteral("This account cannot invite people onto a channel."), QStringLiteral("invite-not-yours"));
        break;
    // Every refusal without a wording of its own ends here; none has already returned above.
    default:
        _deps.notifications->error(QStringLiteral("That invitation was not sent. Try again."), QStringLiteral("invite-failed"));
        break;
    }
}

void PutSomebodyOnTheChannelState::close()
{
    // Turns away later searches and asks, and makes coroutines already waiting drop their outcome
    // when they resume.
    _closed = true;
    _cancelSearchDelay();
}

} // namespace zelmor
