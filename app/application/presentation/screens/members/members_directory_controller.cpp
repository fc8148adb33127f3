/*
 * Drives a tabbed list of people: it merges a fetched directory with the live channel participants
 * and turns each tab into row maps for QML. Loads, searches, picks and participant changes store
 * their result and end in _rebuildTabs or _touch, which raises the rows revision and emits
 * changed; _refreshModels then refills the row models that are behind. start() begins the work
 * once and stop() ends it for good. The coroutines hold the service they await in a local shared
 * pointer and test a QPointer and _stopped after each wait, since the screen may be gone by then.
 */
#include "application/presentation/screens/members/members_directory_controller.h"

#include "application/domain/entities/live_channel_roster.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "core/async/async.h"
#include "core/calling/group_call_selection.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/helper/initial_of.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/channel_invites.h"
#include "core/notifications/live_event_notifier.h"
#include "core/notifications/toast_utils.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/ptt/talk_on_this_channel.h"
#include "core/security/screen_security.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QQmlEngine>

#include <algorithm>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("MembersDirectoryScreen");
// The channel tab is also found in _labels by this text, so the label serves as a key as well as a
// title.
const QString channelLabel = QStringLiteral("Channel");
const QString securityReason = QStringLiteral("users");

MembersDirectoryController::Dependencies registered()
{
    MembersDirectoryController::Dependencies deps;
    deps.source = sl().get<MembersDirectorySource>();
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.participants = sl().get<ParticipantsBloc>();
    // Built only when prefs exists, as it is dereferenced here. Missing prefs leaves invites null
    // too, and the constructor throws for either.
    if (deps.prefs)
        deps.invites = std::make_shared<ChannelInvitesService>(*deps.prefs);
    deps.notifications = &AppNotifications::instance();
    deps.liveEvents = &LiveEventNotifier::instance();
    deps.clock = &Clock::instance();
    return deps;
}

// The speaking rank that goes first in a tab: none unless the tab holds two distinct ranks and
// the largest is at least 1.
std::optional<qint64> topRankOf(const QList<DirectoryMember> &members)
{
    // A set, so equal ranks count once. Ranks 3, 0, 0 give 3; ranks 2, 2 give none for want of a
    // second rank; ranks 0, -1 give none because the largest is below 1.
    QSet<qint64> ranks;
    for (const DirectoryMember &member : members)
        ranks.insert(member.speakingRank);
    if (ranks.size() < 2)
        return std::nullopt;
    const qint64 top = *std::max_element(ranks.cbegin(), ranks.cend());
    return top < 1 ? std::nullopt : std::optional<qint64>(top);
}

} // namespace

MembersDirectoryController::MembersDirectoryController(QObject *parent)
    : MembersDirectoryController(registered(), parent)
{ }

MembersDirectoryController::MembersDirectoryController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // This lets the methods below use the services directly. When it throws, the destructor does
    // not run, and so neither does stop().
    if (!_deps.source || !_deps.prefs || !_deps.participants || !_deps.invites || !_deps.notifications || !_deps.liveEvents || !_deps.clock)
        throw StateError(QStringLiteral("The people screen is missing one of its services."));
    // The row models learn of a change only through this signal, so a change that shows in rows()
    // has to end in _touch.
    connect(this, &MembersDirectoryController::changed, this, &MembersDirectoryController::_refreshModels);
}

MembersDirectoryController::~MembersDirectoryController()
{
    stop();
}

void MembersDirectoryController::start()
{
    // A second call does nothing, and neither does a call after stop(): a stopped controller
    // cannot be started again.
    if (_started || _stopped)
        return;
    _started = true;
    _participantsSubscription
        = connect(_deps.participants.get(), &StateHolderBase::stateChanged, this, &MembersDirectoryController::_onParticipants);
    // The signal tells only of later changes, so the present state is read by hand. With _started
    // already set this also records the current channel as first seen, which keeps it from
    // queueing a second load beside the one below.
    _onParticipants();
    load();
    auto &pending = ChatPendingTargets::instance();
    connect(&pending, &ChatPendingTargets::peopleTabChanged, this, [this] { _onPendingPeopleTab(); });
    connect(_deps.source.get(), &MembersDirectorySource::revisionChanged, this, &MembersDirectoryController::_freshList);
    // A request set before the connection above sent no signal here, so it is looked for once.
    _onPendingPeopleTab();
}

void MembersDirectoryController::stop()
{
    if (_stopped)
        return;
    // Set before endWhisper, which then still sends its end event but skips _touch, so no rows are
    // rebuilt during teardown.
    _stopped = true;
    endWhisper();
    QObject::disconnect(_participantsSubscription);
    disconnect(&ChatPendingTargets::instance(), nullptr, this, nullptr);
    if (_deps.source)
        disconnect(_deps.source.get(), nullptr, this, nullptr);
    // The id is zeroed as it is handed over, because 0 stands for no pending timer in the tests
    // here and in search().
    if (_searchTimer != 0)
        _deps.clock->cancel(std::exchange(_searchTimer, 0));
    if (_retryTimer != 0)
        _deps.clock->cancel(std::exchange(_retryTimer, 0));
    // Matches the request, which _applyScreenSecurity makes only after start().
    if (_started)
        ScreenSecurity::instance().release(securityReason);
}

void MembersDirectoryController::setInView(bool inView)
{
    if (inView == _inView)
        return;
    // While this is false, _freshList and _onPendingPeopleTab return without acting on their
    // signals.
    _inView = inView;
    Q_EMIT inViewChanged();
    _applyScreenSecurity();
}

void MembersDirectoryController::_applyScreenSecurity()
{
    // Screen capture stays allowed on every tab of the People screen.
    if (_started && !_stopped)
        ScreenSecurity::instance().request(securityReason, false);
}

void MembersDirectoryController::_touch()
{
    // Raised before the signal: _refreshModels compares this number with the one kept for each
    // model and would skip them all had it not moved.
    ++_rowsRevision;
    Q_EMIT changed();
}

MemberRowsModel *MembersDirectoryController::rowsModel(int tab)
{
    if (tab < 0)
        return nullptr;
    // Models belong to a tab index and are made on first use. Asking for tab 2 first leaves null
    // at 0 and 1 with revision -1, and _refreshModels passes over null slots.
    while (_models.size() <= tab) {
        _models.append(nullptr);
        _modelRevisions.append(-1);
    }
    if (!_models.at(tab)) {
        _models[tab] = new MemberRowsModel(this);
        // The controller is the model's parent and keeps the pointer in _models, so the JS
        // collector must not delete it.
        QQmlEngine::setObjectOwnership(_models[tab], QQmlEngine::CppOwnership);
        // Filled at once, because _refreshModels runs only on the next change. An index past the
        // last tab gives an empty model that fills when the tab appears.
        _models[tab]->setRows(rows(tab));
        _modelRevisions[tab] = _rowsRevision;
    }
    return _models.at(tab);
}

void MembersDirectoryController::_refreshModels()
{
    // QML hears `changed` before this slot does, so a page it makes in that turn already holds
    // this revision's rows: building 2 000 rows again would only repeat them.
    for (int tab = 0; tab < _models.size(); ++tab) {
        if (_models.at(tab) && _modelRevisions.at(tab) != _rowsRevision) {
            _models.at(tab)->setRows(rows(tab));
            _modelRevisions[tab] = _rowsRevision;
        }
    }
}

QString MembersDirectoryController::view() const
{
    // The order matters: _rebuildTabs empties the labels both while loading and when the menu is
    // closed, so testing the labels first would report noTabs for all three cases.
    if (_loading)
        return QStringLiteral("loading");
    if (_menuClosed)
        return QStringLiteral("menuClosed");
    return _labels.isEmpty() ? QStringLiteral("noTabs") : QStringLiteral("tabs");
}

bool MembersDirectoryController::_onChannel() const
{
    // A stored name made only of spaces counts as no channel.
    return !_deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
}

bool MembersDirectoryController::_paged() const
{
    // True while the held branch list is known to be incomplete. search() then asks the source as
    // well, and loadMore() has something to fetch.
    return _directory && _directory->paging && _directory->paging->more;
}

// Decides which tabs exist and in what order: team, branch, channel. The index given to rows(),
// pageState() and hasEndRow() points into this list, built anew from the current state on each
// call.
QList<MembersDirectoryController::Tab> MembersDirectoryController::_tabs() const
{
    QList<Tab> tabs;
    if (!_directory)
        return tabs;
    const MembersDirectory &d = *_directory;
    if (d.teamScope) {
        const QString word = GroupChats::instance().teamWord().trimmed();
        tabs << Tab { QStringLiteral("team"), word.isEmpty() ? QStringLiteral("Team") : word, int(d.team.size()), d.team };
    }
    if (d.branchScope) {
        const QString word = GroupChats::instance().branchWord().trimmed();
        // The count is asked of branchCount() and not taken from the list, since the branch list
        // is the one that can be partly loaded.
        tabs << Tab { QStringLiteral("branch"), word.isEmpty() ? QStringLiteral("Branch") : word, int(d.branchCount()), d.branch };
    }
    if (_onChannel() && d.channelScope) {
        // These members are worked out from the live participants, so this tab can change with
        // each participants update and without a fetch.
        QList<DirectoryMember> live = liveChannelMembers(d, _participants);
        tabs << Tab { QStringLiteral("channel"), channelLabel, int(live.size()), std::move(live) };
    }
    return tabs;
}

QVariantList MembersDirectoryController::tabs() const
{
    QVariantList out;
    for (const Tab &tab : _tabs()) {
        out << QVariantMap { { QStringLiteral("key"), tab.key }, { QStringLiteral("label"), tab.label },
            { QStringLiteral("count"), tab.count },
            { QStringLiteral("title"), tab.label + QStringLiteral("  ") + QString::number(tab.count) } };
    }
    return out;
}

bool MembersDirectoryController::_isMe(const DirectoryMember &member) const
{
    return member.isSelf;
}

QList<DirectoryMember> MembersDirectoryController::_filtered(const QList<DirectoryMember> &members, bool channelTab) const
{
    const QString q = _query.trimmed().toLower();
    // The @ is dropped for the handle test alone: "@ann" looks for "ann" in handles but for "@ann"
    // in names, roles and teams. A bare "@" leaves h empty, which matches everyone who has a
    // handle.
    const QString h = q.startsWith(QLatin1Char('@')) ? q.mid(1) : q;
    QList<DirectoryMember> out;
    for (const DirectoryMember &m : members) {
        // The user's own entry is left out of the team and branch tabs but kept on the channel
        // tab, where rows() marks it as this device or another one.
        if (!channelTab && _isMe(m))
            continue;
        if (!q.isEmpty()) {
            const bool matches = m.name.toLower().contains(q) || (!m.handle.isEmpty() && m.handle.toLower().contains(h))
                || m.role.toLower().contains(q) || m.team.value_or(QString()).toLower().contains(q);
            if (!matches)
                continue;
        }
        out << m;
    }
    return out;
}

QList<DirectoryMember> MembersDirectoryController::_shownRows(const Tab &tab) const
{
    const QString q = _query.trimmed();
    // Found people replace the branch rows only while they belong to the words now typed; until
    // then the local filter below answers. They are not matched against the text again, only the
    // user's own entry is taken out.
    if (tab.key == QLatin1String("branch") && !q.isEmpty() && q == _resultsQuery && _results) {
        QList<DirectoryMember> out;
        for (const DirectoryMember &m : *_results) {
            if (!_isMe(m))
                out << m;
        }
        return out;
    }
    return _filtered(tab.members, tab.key == QLatin1String("channel"));
}

QSet<qint64> MembersDirectoryController::_whisperable() const
{
    // The channel's rights are read from the cached channel list: once per listing, not per row.
    QSet<qint64> open;
    if (!mayWhisperOnJoinedChannel(*_deps.prefs))
        return open;
    QSet<qint64> seen;
    for (const Participant &p : _participants) {
        // A person's first device decides, as when the rows were asked one by one.
        if (!p.accountId || seen.contains(*p.accountId))
            continue;
        seen.insert(*p.accountId);
        // An account whose first device has no socket stays out even if its second device has one,
        // because it is already in seen.
        if (!p.whisperClosed && !p.socketId.value_or(QString()).isEmpty() && !BlockedUsers::instance().isBlocked(*p.accountId))
            open.insert(*p.accountId);
    }
    return open;
}

int MembersDirectoryController::_refusalFor(const DirectoryMember &member) const
{
    // Self and blocked are the only refusals given here, and _refuse has a message for just those
    // two. A new reason needs a message there, or the tap would be turned down in silence.
    if (_isMe(member))
        return int(GroupCallPickRefusal::self);
    if (BlockedUsers::instance().isBlocked(member.id))
        return int(GroupCallPickRefusal::blocked);
    return int(GroupCallPickRefusal::none);
}

QVariantList MembersDirectoryController::rows(int index) const
{
    const QList<Tab> all = _tabs();
    if (index < 0 || index >= all.size())
        return {};
    const Tab &tab = all.at(index);
    const bool channelTab = tab.key == QLatin1String("channel");
    // The sets are gathered once before the loop, so a row costs a lookup in each instead of
    // another walk over the participants.
    const QSet<qint64> live = liveAccountIds(_participants);
    const QSet<qint64> hands = raisedHandAccountIds(_hands, _participants);
    const QSet<qint64> muted = mutedAccountIds(_participants);
    const QSet<qint64> closed = whisperClosedAccountIds(_participants);
    const QHash<qint64, QString> links = linkQualityByAccount(_participants);
    // Taken from the whole tab and not from the shown rows, so typing a search does not change who
    // is marked as speaking first.
    const std::optional<qint64> leader = topRankOf(tab.members);
    const bool onChannel = _onChannel();
    const QSet<qint64> whisperable = _whisperable();
    // Whom the participants state says the user whispers to.
    std::optional<qint64> whisperedTo;
    // A missing or empty socket would equal that of a participant without one, so it is ruled out
    // before the search.
    if (_whisperSocket && !_whisperSocket->isEmpty()) {
        for (const Participant &p : _participants) {
            if (p.socketId == _whisperSocket) {
                whisperedTo = p.accountId;
                break;
            }
        }
    }
    // The own entry is another device only when the account is on the channel through a
    // socket that is not this device's.
    const QString mySocket = _deps.prefs->getStringValue(PttSessionKeys::socketId).value_or(QString()).trimmed();
    // When no socket is stored for this device, any non-empty socket of the account counts as
    // another device.
    const auto onAnotherDevice = [&](qint64 accountId) {
        return std::any_of(_participants.cbegin(), _participants.cend(), [&](const Participant &p) {
            const QString socket = p.socketId.value_or(QString()).trimmed();
            return p.accountId == accountId && !socket.isEmpty() && socket != mySocket;
        });
    };
    QVariantList out;
    for (const DirectoryMember &m : _shownRows(tab)) {
        const bool me = _isMe(m);
        // The walk over the participants comes last in the test, so it is made only for the user's
        // own row on the channel tab.
        const bool otherDevice = channelTab && me && onAnotherDevice(m.id);
        const bool here = live.contains(m.id);
        // Parts that say nothing are left out, among them the plain role "member". Team "North",
        // role "lead" and last seen "2 h" while offline give "North · lead · seen 2 h".
        QStringList subtitle;
        if (m.team && !m.team->isEmpty())
            subtitle << *m.team;
        if (!m.role.isEmpty() && m.role != QLatin1String("member"))
            subtitle << m.role;
        if (!m.online && m.lastSeen)
            subtitle << QStringLiteral("seen ") + *m.lastSeen;
        const QString suffix = otherDevice ? QStringLiteral(" (your other device)") : me ? QStringLiteral(" (you)") : QString();
        const int refusal = _refusalFor(m);
        // "here" is true for anyone live, the user included, while "onChannel" leaves the user
        // out. The marks for hearing, whispers and link quality need "here". The row model
        // compares these maps whole with the old ones, so a value that differed on each call would
        // mark its row as changed every time.
        out << QVariantMap {
            { QStringLiteral("id"), m.id },
            { QStringLiteral("name"), m.name },
            { QStringLiteral("nameLine"), m.name + suffix },
            { QStringLiteral("subtitle"), subtitle.join(QStringLiteral(" · ")) },
            { QStringLiteral("initial"), m.name.trimmed().isEmpty() ? QStringLiteral("?") : initialOf(m.name.trimmed()).toUpper() },
            { QStringLiteral("avatarUrl"), _deps.source->pictureAddress(m) },
            { QStringLiteral("online"), m.online },
            { QStringLiteral("rank"), m.rank ? QVariant(*m.rank) : QVariant() },
            { QStringLiteral("teamRank"), m.teamRank ? QVariant(*m.teamRank) : QVariant() },
            { QStringLiteral("onChannel"), here && !me },
            { QStringLiteral("here"), here },
            { QStringLiteral("otherDevice"), otherDevice },
            { QStringLiteral("isSelf"), me },
            { QStringLiteral("handUp"), hands.contains(m.id) },
            { QStringLiteral("notHearing"), here && muted.contains(m.id) },
            { QStringLiteral("noWhispers"), here && closed.contains(m.id) },
            { QStringLiteral("linkQuality"), here ? links.value(m.id) : QString() },
            { QStringLiteral("speaksFirst"), leader && m.speakingRank == *leader },
            { QStringLiteral("whisperingTo"), whisperedTo == m.id },
            { QStringLiteral("canWhisper"), !me && whisperable.contains(m.id) },
            { QStringLiteral("canInvite"), onChannel && !me && !here },
            { QStringLiteral("canMessage"), _hasMessageAction && !me },
            { QStringLiteral("pickable"), refusal == int(GroupCallPickRefusal::none) },
            { QStringLiteral("picked"), _picked.contains(m.id) },
        };
    }
    return out;
}

QString MembersDirectoryController::pageState(int index) const
{
    const QList<Tab> all = _tabs();
    if (index < 0 || index >= all.size())
        return QStringLiteral("empty");
    // Rows win over a running search, so local matches stay on view until the source answers.
    if (!_shownRows(all.at(index)).isEmpty())
        return QStringLiteral("rows");
    // With nothing typed the tab itself has nobody to show; with a query it is the query that left
    // nothing.
    if (_query.trimmed().isEmpty())
        return QStringLiteral("empty");
    // Only the branch tab uses what findPeople returns, so the other tabs can say noMatches at
    // once.
    return _searching && all.at(index).key == QLatin1String("branch") ? QStringLiteral("searching") : QStringLiteral("noMatches");
}

bool MembersDirectoryController::hasEndRow(int index) const
{
    const QList<Tab> all = _tabs();
    if (index < 0 || index >= all.size() || all.at(index).key != QLatin1String("branch"))
        return false;
    const QString q = _query.trimmed();
    const bool resultsUsed = !q.isEmpty() && q == _resultsQuery && _results;
    // The end row stands for the next page. loadMore() also turns down a typed query or a complete
    // list, so the row is not shown where asking would do nothing.
    return !resultsUsed && q.isEmpty() && _paged();
}

void MembersDirectoryController::load()
{
    if (_stopped)
        return;
    startDetached(loadAsync(), origin);
}

QCoro::Task<> MembersDirectoryController::loadAsync()
{
    // A directory already held is kept, so a reload after a channel change leaves the tabs on
    // view. The view says loading only when neither this object nor the source's cache has a list.
    if (!_directory)
        _directory = _deps.source->cached();
    _loading = !_directory.has_value();
    _menuClosed = false;
    // Done before the first wait, so cached people are shown while the fetch runs.
    _rebuildTabs();
    QPointer<MembersDirectoryController> self(this);
    const std::shared_ptr<MembersDirectorySource> source = _deps.source;
    co_await source->readPictureAccess();
    // self is tested first, because _stopped is a member of an object that may have been destroyed
    // during the wait.
    if (!self || _stopped)
        co_return;
    DirectoryFetch fetched;
    try {
        fetched = co_await source->fetch();
    } catch (...) {
        // A fetch that throws is reported and then handled as a failed one: neither branch below
        // runs and the old directory stays. With no old directory the view goes from loading to
        // noTabs.
        GuardedZone::report(std::current_exception(), origin);
        fetched.kind = DirectoryFetch::Kind::failed;
    }
    if (!self || _stopped)
        co_return;
    _loading = false;
    if (fetched.kind == DirectoryFetch::Kind::directory && fetched.directory) {
        _directory = fetched.directory;
        // rows() asks the source for picture addresses, so the rebuild below waits for this second
        // read.
        co_await source->readPictureAccess();
        if (!self || _stopped)
            co_return;
        _pruneSelection();
    } else if (fetched.kind == DirectoryFetch::Kind::menuClosed) {
        // The directory stays in memory, but _rebuildTabs collects no labels while this is set.
        // The next load clears it.
        _menuClosed = true;
    }
    _rebuildTabs();
}

void MembersDirectoryController::_freshList()
{
    if (_stopped || !_inView)
        return;
    // The list is taken from the source's cache without a fetch. This is also how a page from
    // loadMoreAsync gets into _directory, as that coroutine does not store it itself.
    std::optional<MembersDirectory> cached = _deps.source->cached();
    if (!cached)
        return;
    _directory = std::move(cached);
    _loading = false;
    _pruneSelection();
    _rebuildTabs();
    startDetached(_deps.source->readPictureAccess(), origin);
}

void MembersDirectoryController::_onParticipants()
{
    const ParticipantsState &state = _deps.participants->state();
    _participants = state.participants;
    _hands = state.handStatus;
    _whisperSocket = state.whisperingTo;
    const QString room = _deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed();
    // Leaving a channel counts as a change as well, since no room is the empty string. Going from
    // "A" to "B" or to "" queues a load; an update within "A" only rebuilds the tabs.
    if (_started && (!_lastChannel || *_lastChannel != room)) {
        const bool first = !_lastChannel.has_value();
        _lastChannel = room;
        // The first sight is the start's own load.
        if (!first) {
            QPointer<MembersDirectoryController> self(this);
            // Queued so that the load starts from the event loop, after this state has been stored
            // and shown by the rebuild below.
            QMetaObject::invokeMethod(
                this,
                [this, self] {
                    if (self)
                        load();
                },
                Qt::QueuedConnection);
        }
    }
    _rebuildTabs();
}

void MembersDirectoryController::_rebuildTabs()
{
    QStringList labels;
    // No labels are collected in these two states, so the tabs go away and view() gives the
    // reason.
    if (!_loading && !_menuClosed) {
        for (const Tab &tab : _tabs())
            labels << tab.label;
    }
    if (labels.size() == _labels.size() && !labels.isEmpty()) {
        // Same number of tabs: keep the controller; a joined channel takes the view unless chosen.
        const int channel = _labels.indexOf(channelLabel);
        if (!_chosen && channel >= 0 && channel != _currentTab) {
            _currentTab = channel;
            Q_EMIT currentTabChanged();
            Q_EMIT tabWanted(channel);
        }
        _touch();
        return;
    }
    // Two empty lists pass by this block too: there is no tab to select, and only _touch remains.
    if (labels.size() != _labels.size()) {
        // A chosen tab comes first, then the channel, then the tab that was current, then tab 0.
        // With Team and Branch shown, joining a channel makes three tabs: if nothing was chosen
        // the index becomes 2, and if Branch was chosen it stays 1.
        std::optional<QString> select = _chosen;
        if (!select && labels.contains(channelLabel))
            select = channelLabel;
        // Needs the old labels, so it has to stand before _labels is replaced.
        if (!select && _currentTab >= 0 && _currentTab < _labels.size())
            select = _labels.at(_currentTab);
        _labels = labels;
        // A label that is gone gives -1, which becomes tab 0. _chosen itself is kept, so when a
        // closed menu has emptied the list, the chosen tab is selected again once the tabs return.
        const int index = select ? int(std::max<qsizetype>(0, _labels.indexOf(*select))) : 0;
        if (index != _currentTab) {
            _currentTab = index;
            Q_EMIT currentTabChanged();
        }
        _applyScreenSecurity();
    }
    _touch();
}

void MembersDirectoryController::tabSettled(int index)
{
    if (index < 0 || index >= _labels.size())
        return;
    // Kept as a label and not as an index, so the choice holds when tabs are added or removed
    // around it. Once set, it also stops a joined channel from taking the view.
    _chosen = _labels.at(index);
    if (index != _currentTab) {
        _currentTab = index;
        Q_EMIT currentTabChanged();
    }
    _applyScreenSecurity();
}

void MembersDirectoryController::_onPendingPeopleTab()
{
    auto &pending = ChatPendingTargets::instance();
    if (!pending.peopleTab() || !_inView || _stopped)
        return;
    const int index = int(_labels.indexOf(channelLabel));
    // The request is used up even when there is no channel tab, so it cannot switch tabs at some
    // later time. Out of view it is left in place by the test above.
    pending.setPeopleTab(std::nullopt);
    if (index < 0)
        return;
    // Counts as a choice, so later rebuilds keep to the channel tab while it exists.
    _chosen = channelLabel;
    _currentTab = index;
    Q_EMIT currentTabChanged();
    Q_EMIT tabWanted(index);
}

void MembersDirectoryController::search(const QString &text)
{
    if (_stopped)
        return;
    _query = text;
    // Each new text drops the waiting timer, so the source is asked only after searchDelayMs
    // without typing.
    if (_searchTimer != 0)
        _deps.clock->cancel(std::exchange(_searchTimer, 0));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // An answer still on its way is dropped by _find, because its words no longer equal the
        // empty query.
        _results.reset();
        _resultsQuery.clear();
        _searching = false;
        _touch();
        return;
    }
    // With the whole branch loaded the local filter already sees everyone, so the source is not
    // asked.
    if (_paged()) {
        _searching = true;
        // Comparing words alone is not enough. Type "an", "ann" and "an" again, each after a
        // pause: the first answer matches the text, but its generation is 1 while the latest is 3,
        // so it is dropped.
        const quint64 generation = ++_searchGeneration;
        _searchTimer = _deps.clock->schedule(searchDelayMs, this, [this, generation, trimmed] {
            // The timer has fired, so its id is forgotten and neither search() nor stop() will
            // cancel it.
            _searchTimer = 0;
            startDetached(_find(generation, trimmed), origin);
        });
    }
    _touch();
}

QCoro::Task<> MembersDirectoryController::_find(quint64 generation, QString query)
{
    QPointer<MembersDirectoryController> self(this);
    const std::shared_ptr<MembersDirectorySource> source = _deps.source;
    std::optional<QList<DirectoryMember>> found = co_await source->findPeople(query);
    if (!self || _stopped)
        co_return;
    _searching = false;
    // An answer to an older query is dropped.
    if (_query.trimmed() == query && generation == _searchGeneration) {
        // If the source gave no list, _results has no value and _shownRows goes back to the local
        // filter.
        _results = std::move(found);
        _resultsQuery = query;
    }
    _touch();
}

void MembersDirectoryController::loadMore()
{
    // Lets callers ask at will: a request under way, the hold after a failure, a complete list or
    // a typed query each end the call here.
    if (_stopped || _loadingMore || _loadMoreHeld || !_paged() || !_query.trimmed().isEmpty())
        return;
    startDetached(loadMoreAsync(), origin);
}

QCoro::Task<> MembersDirectoryController::loadMoreAsync()
{
    _loadingMore = true;
    // Kept for after the wait, to tell whether the paging moved even if the call returned false or
    // threw.
    const std::optional<BranchPage> before = _directory ? _directory->paging : std::nullopt;
    QPointer<MembersDirectoryController> self(this);
    const std::shared_ptr<MembersDirectorySource> source = _deps.source;
    bool more = false;
    try {
        more = co_await source->loadMore();
    } catch (...) {
        GuardedZone::report(std::current_exception(), origin);
    }
    if (!self || _stopped)
        co_return;
    // Cleared before a retry can be set up, as loadMore() would turn the retry away while it is
    // set.
    _loadingMore = false;
    const std::optional<MembersDirectory> now = source->cached();
    const bool advanced = now && now->paging != before;
    // Three things together make a failure: no success reported, cached paging unchanged, and a
    // held directory that still expects more.
    if (!more && !advanced && _paged()) {
        // Failed: the end row stays, but asks again only after a scroll or a pause.
        _loadMoreHeld = true;
        _retryTimer = _deps.clock->schedule(loadMoreRetryMs, this, [this] {
            _retryTimer = 0;
            // The hold has to go first, because loadMore() returns while it is set.
            _loadMoreHeld = false;
            loadMore();
        });
    }
    _touch();
}

void MembersDirectoryController::scrolled(bool atEnd)
{
    // Scrolling matters only during the hold after a failed page; at other times this call asks
    // for nothing.
    if (!_loadMoreHeld)
        return;
    // The scroll takes the place of the pause, so the timer goes as well and cannot ask a second
    // time.
    if (_retryTimer != 0)
        _deps.clock->cancel(std::exchange(_retryTimer, 0));
    _loadMoreHeld = false;
    if (atEnd)
        loadMore();
}

std::optional<DirectoryMember> MembersDirectoryController::_member(qint64 id) const
{
    // Found people are looked through first, as they may come from branch pages that are not
    // loaded and so be in no tab. An id in neither place gives nothing, and the callers then
    // ignore the gesture.
    if (_results) {
        for (const DirectoryMember &m : *_results) {
            if (m.id == id)
                return m;
        }
    }
    for (const Tab &tab : _tabs()) {
        for (const DirectoryMember &m : tab.members) {
            if (m.id == id)
                return m;
        }
    }
    return std::nullopt;
}

QVariantMap MembersDirectoryController::_person(const DirectoryMember &member) const
{
    return { { QStringLiteral("id"), member.id }, { QStringLiteral("name"), member.name },
        { QStringLiteral("avatarUrl"), _deps.source->pictureAddress(member) } };
}

void MembersDirectoryController::tap(int /*tab*/, qint64 id)
{
    const std::optional<DirectoryMember> m = _member(id);
    if (!m)
        return;
    if (_picking) {
        // Removal comes before the refusal test, so someone blocked after being picked can still
        // be taken out. Taking out the last person also leaves pick mode.
        if (_picked.contains(id)) {
            _picked.removeAll(id);
            if (_picked.isEmpty())
                _picking = false;
        } else if (_refusalFor(*m) == int(GroupCallPickRefusal::none)) {
            _picked << id;
        } else {
            _refuse(_refusalFor(*m));
        }
        _touch();
        return;
    }
    if (!_isMe(*m))
        Q_EMIT profileWanted(_person(*m));
}

void MembersDirectoryController::longPress(int tab, qint64 id)
{
    const std::optional<DirectoryMember> m = _member(id);
    // value() gives an empty label for a tab out of range, so a bad index is treated like a tab
    // other than the channel.
    if (!m || _picking || _isMe(*m) || _labels.value(tab) == channelLabel)
        return;
    if (canPick())
        _startPicking(*m);
    else
        Q_EMIT groupCallsBlocked();
}

void MembersDirectoryController::secondaryTap(int tab, qint64 id)
{
    const std::optional<DirectoryMember> m = _member(id);
    // Unlike a long press, this stays silent when picking is not allowed and emits no
    // groupCallsBlocked.
    if (!m || _picking || _isMe(*m) || _labels.value(tab) == channelLabel || !canPick())
        return;
    _startPicking(*m);
}

void MembersDirectoryController::_startPicking(const DirectoryMember &member)
{
    _picking = true;
    _picked.clear();
    const int refusal = _refusalFor(member);
    // Pick mode begins even when this person is refused: the selection is then empty and a warning
    // says why.
    if (refusal == int(GroupCallPickRefusal::none))
        _picked << member.id;
    else
        _refuse(refusal);
    _touch();
}

void MembersDirectoryController::_refuse(int refusal)
{
    if (refusal == int(GroupCallPickRefusal::self))
        _deps.notifications->warning(QStringLiteral("You are already on this call."));
    else if (refusal == int(GroupCallPickRefusal::blocked))
        _deps.notifications->warning(QStringLiteral("You cannot call this person."));
}

void MembersDirectoryController::sayGroupCallsBlocked(const QString &text)
{
    ToastUtils::showCustomPositionedToast(text, QStringLiteral("lock"));
}

bool MembersDirectoryController::allows(const QString &capability) const
{
    return AppPermissions::of(*_deps.prefs).allows(capability);
}

void MembersDirectoryController::messageInChat(qint64 id, const QString &name)
{
    ChatPendingTargets::instance().setChatPeer(ChatPeer { id, name });
}

void MembersDirectoryController::togglePickMode()
{
    if (!canPick())
        return;
    _picking = !_picking;
    // Cleared in both directions, so picks from an earlier round do not come back.
    _picked.clear();
    _touch();
}

void MembersDirectoryController::startGroupCall()
{
    // The user is never among the picked, so this asks for at least two other people.
    if (_picked.size() < 2)
        return;
    QVariantList ids;
    for (qint64 id : std::as_const(_picked))
        ids << id;
    // The ids are copied and pick mode is left before the signal, so its listeners find the
    // selection already closed.
    _picking = false;
    _picked.clear();
    _touch();
    Q_EMIT groupCallWanted(ids);
}

// Drops picks that a new directory no longer lists or that have since been blocked. It does not
// call _touch; both callers go on to _rebuildTabs, which does.
void MembersDirectoryController::_pruneSelection()
{
    if (_picked.isEmpty() || !_directory)
        return;
    QList<qint64> pickable;
    for (const QList<DirectoryMember> *list : { &_directory->channel, &_directory->team, &_directory->branch }) {
        for (const DirectoryMember &m : *list) {
            if (_refusalFor(m) == int(GroupCallPickRefusal::none))
                pickable << m.id;
        }
    }
    QList<qint64> kept = pruneGroupCallSelection(_picked, pickable);
    if (kept.size() != _picked.size())
        _picked = std::move(kept);
}

void MembersDirectoryController::beginWhisper(qint64 id)
{
    // One whisper at a time: further presses are ignored until endWhisper clears the id.
    if (_whisperingTo || _stopped)
        return;
    for (const Participant &p : std::as_const(_participants)) {
        if (p.accountId != id)
            continue;
        const QString socket = p.socketId.value_or(QString());
        // Gives up instead of trying the person's next device, in step with _whisperable, where
        // the first device decides as well.
        if (socket.isEmpty())
            return;
        _deps.participants->add(StartWhisperingEvent { socket });
        _whisperingTo = id;
        _touch();
        return;
    }
}

void MembersDirectoryController::endWhisper()
{
    if (!_whisperingTo)
        return;
    _whisperingTo.reset();
    _deps.participants->add(EndWhisperingEvent {});
    if (!_stopped)
        _touch();
}

void MembersDirectoryController::message(qint64 id)
{
    const std::optional<DirectoryMember> m = _member(id);
    // The conditions behind the row's "canMessage" are tested again, since the row may have been
    // drawn from older state.
    if (m && _hasMessageAction && !_isMe(*m))
        Q_EMIT messageWanted(_person(*m));
}

void MembersDirectoryController::invite(qint64 id)
{
    const std::optional<DirectoryMember> m = _member(id);
    if (m)
        startDetached(inviteAsync(*m), origin);
}

// The member is taken by value because the coroutine goes on after invite() has returned and its
// local copy is gone.
QCoro::Task<> MembersDirectoryController::inviteAsync(DirectoryMember member)
{
    // Read when the invitation is made, as the user may have left the channel since the row was
    // drawn; then nothing is sent.
    const QString room = _deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed();
    if (room.isEmpty())
        co_return;
    QPointer<MembersDirectoryController> self(this);
    const std::shared_ptr<ChannelInvitesService> invites = _deps.invites;
    const InviteResult result = co_await invites->invite(room, member.id);
    if (!self || _stopped)
        co_return;
    // Goes into the keys of the messages that name the person, so id 42 gives "invite-sent-42".
    // The last two cases name nobody and use fixed keys.
    const QString id = QString::number(member.id);
    switch (result.refusal) {
    case InviteRefusal::none:
        _deps.liveEvents->asked(member.id);
        _deps.notifications->success(QStringLiteral("Asked ") + member.name + QStringLiteral(" to join"),
            QStringLiteral("invite-sent-") + id, QStringLiteral("person_add"));
        break;
    case InviteRefusal::notAllowedThere:
        _deps.notifications->info(member.name + QStringLiteral(" is not on the list for this channel. An operator has to add them first."),
            QStringLiteral("invite-not-allowed-") + id, QStringLiteral("lock"));
        break;
    case InviteRefusal::notYours:
        _deps.notifications->error(QStringLiteral("This account cannot invite people onto a channel."), QStringLiteral("invite-not-yours"));
        break;
    // Any other refusal ends here, so a new InviteRefusal value reads as a failed send until it
    // gets a case of its own.
    default:
        _deps.notifications->error(QStringLiteral("That invitation was not sent. Try again."), QStringLiteral("invite-failed"));
        break;
    }
}

} // namespace zelmor
