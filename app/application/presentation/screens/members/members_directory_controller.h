#pragma once

// The People screen's state: the directory in up to three tabs (team, branch, joined channel),
// the local filter and the branch search, branch paging, the live channel marks of every row,
// whispering, invitations and picking people for a group call. QML lays it out and forwards input.
#include "application/domain/entities/participant.h"
#include "application/presentation/screens/members/member_rows_model.h"
#include "application/presentation/screens/members/members_directory_source.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class ChannelInvitesService;
class LiveEventNotifier;
class ParticipantsBloc;
class SharedPrefsStorageService;

class MembersDirectoryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "loading", "menuClosed", "noTabs" or "tabs".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // [{label, count, title}] in tab order.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    // The tab shown; the view sets it when the user settles on a tab.
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
    // Group calls allowed and a group-call action present.
    Q_PROPERTY(bool canPick READ canPick NOTIFY changed)
    // Moves on every change that rows depend on.
    Q_PROPERTY(int rowsRevision READ rowsRevision NOTIFY changed)
    // The host's inputs.
    Q_PROPERTY(bool hasMessageAction MEMBER _hasMessageAction NOTIFY changed)
    Q_PROPERTY(bool hasCallAction MEMBER _hasCallAction NOTIFY changed)
    Q_PROPERTY(bool hasGroupCallAction MEMBER _hasGroupCallAction NOTIFY changed)
    Q_PROPERTY(bool groupCallsAllowed MEMBER _groupCallsAllowed NOTIFY changed)
    Q_PROPERTY(bool inView READ inView WRITE setInView NOTIFY inViewChanged)

public:
    // Server search starts this long after the last keystroke of a paged branch.
    static constexpr qint64 searchDelayMs = 350;
    // After a failed load-more the end row asks again only after a scroll or this long.
    static constexpr qint64 loadMoreRetryMs = 5000;

    struct Dependencies
    {
        std::shared_ptr<MembersDirectorySource> source;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<ParticipantsBloc> participants;
        std::shared_ptr<ChannelInvitesService> invites;
        AppNotifications *notifications = nullptr;
        LiveEventNotifier *liveEvents = nullptr;
        Clock *clock = nullptr;
    };

    explicit MembersDirectoryController(QObject *parent = nullptr);
    MembersDirectoryController(Dependencies dependencies, QObject *parent = nullptr);
    ~MembersDirectoryController() override;

    [[nodiscard]] QString view() const;
    [[nodiscard]] QVariantList tabs() const;
    [[nodiscard]] int currentTab() const { return _currentTab; }
    [[nodiscard]] QString query() const { return _query; }
    [[nodiscard]] bool searching() const { return _searching; }
    [[nodiscard]] bool picking() const { return _picking; }
    [[nodiscard]] int pickedCount() const { return int(_picked.size()); }
    [[nodiscard]] bool canPick() const { return _groupCallsAllowed && _hasGroupCallAction; }
    [[nodiscard]] int rowsRevision() const { return _rowsRevision; }
    [[nodiscard]] bool inView() const { return _inView; }
    void setInView(bool inView);
    [[nodiscard]] QList<qint64> picked() const { return _picked; }
    [[nodiscard]] bool loadMoreHeld() const { return _loadMoreHeld; }

    // Rows of a tab: [{id, name, nameLine, subtitle, initial, avatarUrl, online, rank, teamRank,
    // onChannel, otherDevice, handUp, notHearing, noWhispers, linkQuality, speaksFirst,
    // whisperingTo, canWhisper, canInvite, canMessage, pickable, picked, isSelf}].
    Q_INVOKABLE QVariantList rows(int tab) const;
    // The rows of a tab as a list model that follows every change in place (the list keeps its
    // scroll position); owned by the controller.
    Q_INVOKABLE zelmor::MemberRowsModel *rowsModel(int tab);
    // "rows", "searching", "noMatches" or "empty".
    Q_INVOKABLE QString pageState(int tab) const;
    Q_INVOKABLE bool hasEndRow(int tab) const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void load();
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void loadMore();
    // The user scrolled a page; atEnd when the end row is in view.
    Q_INVOKABLE void scrolled(bool atEnd);
    // The tab bar settled on a tab (the user's choice).
    Q_INVOKABLE void tabSettled(int index);
    Q_INVOKABLE void tap(int tab, qint64 id);
    Q_INVOKABLE void longPress(int tab, qint64 id);
    Q_INVOKABLE void secondaryTap(int tab, qint64 id);
    Q_INVOKABLE void beginWhisper(qint64 id);
    Q_INVOKABLE void endWhisper();
    Q_INVOKABLE void invite(qint64 id);
    Q_INVOKABLE void message(qint64 id);
    Q_INVOKABLE void togglePickMode();
    Q_INVOKABLE void startGroupCall();
    // The localised "group calls blocked" text, as an information toast with a lock.
    Q_INVOKABLE void sayGroupCallsBlocked(const QString &text);
    // For the home frame's own actions: a capability of the account, and a private chat opened
    // on the Chat tab.
    Q_INVOKABLE bool allows(const QString &capability) const;
    Q_INVOKABLE void messageInChat(qint64 id, const QString &name);
    // The screen is going: a running whisper ends and late answers change nothing.
    Q_INVOKABLE void stop();

    QCoro::Task<> loadAsync();
    QCoro::Task<> loadMoreAsync();
    QCoro::Task<> inviteAsync(DirectoryMember member);

Q_SIGNALS:
    void changed();
    void currentTabChanged();
    void inViewChanged();
    // For the host's actions and the profile sheet; person: {id, name, avatarUrl}.
    void profileWanted(const QVariantMap &person);
    void messageWanted(const QVariantMap &person);
    void groupCallWanted(const QVariantList &ids);
    // A long press while people may not be picked.
    void groupCallsBlocked();
    // Animate to this tab (the who-is-here request, or the first switch to the joined channel).
    void tabWanted(int index);

private:
    struct Tab
    {
        QString key; // "team", "branch" or "channel"
        QString label;
        int count = 0;
        QList<DirectoryMember> members;
    };
    [[nodiscard]] QList<Tab> _tabs() const;
    [[nodiscard]] QList<DirectoryMember> _shownRows(const Tab &tab) const;
    [[nodiscard]] QList<DirectoryMember> _filtered(const QList<DirectoryMember> &members, bool channelTab) const;
    [[nodiscard]] std::optional<DirectoryMember> _member(qint64 id) const;
    [[nodiscard]] bool _isMe(const DirectoryMember &member) const;
    // Accounts the user may whisper to now (the channel allows it, a reachable device, not blocked).
    [[nodiscard]] QSet<qint64> _whisperable() const;
    [[nodiscard]] bool _onChannel() const;
    [[nodiscard]] bool _paged() const;
    [[nodiscard]] QVariantMap _person(const DirectoryMember &member) const;
    int _refusalFor(const DirectoryMember &member) const;
    void _refuse(int refusal);
    void _startPicking(const DirectoryMember &member);
    void _pruneSelection();
    void _freshList();
    void _onParticipants();
    void _rebuildTabs();
    void _onPendingPeopleTab();
    void _applyScreenSecurity();
    void _touch();
    void _refreshModels();
    QCoro::Task<> _find(quint64 generation, QString query);

    Dependencies _deps;
    std::optional<MembersDirectory> _directory;
    bool _loading = true;
    bool _menuClosed = false;
    bool _started = false;
    bool _stopped = false;
    QStringList _labels;
    int _currentTab = 0;
    std::optional<QString> _chosen;
    std::optional<QString> _lastChannel;
    QString _query;
    TimerId _searchTimer = 0;
    std::optional<QList<DirectoryMember>> _results;
    QString _resultsQuery;
    bool _searching = false;
    quint64 _searchGeneration = 0;
    bool _loadingMore = false;
    bool _loadMoreHeld = false;
    TimerId _retryTimer = 0;
    bool _picking = false;
    QList<qint64> _picked;
    QList<Participant> _participants;
    QHash<QString, bool> _hands;
    std::optional<QString> _whisperSocket;
    std::optional<qint64> _whisperingTo;
    bool _hasMessageAction = false;
    bool _hasCallAction = false;
    bool _hasGroupCallAction = false;
    bool _groupCallsAllowed = false;
    bool _inView = true;
    int _rowsRevision = 0;
    QMetaObject::Connection _participantsSubscription;
    // By tab index, made on first use.
    QList<MemberRowsModel *> _models;
    // The revision each model's rows were built at.
    QList<int> _modelRevisions;
};

} // namespace zelmor
