#pragma once

#include "core/members/members_neighbours.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class AppNotifications;
class ChannelInvitesService;
class LiveEventNotifier;
class SharedPrefsStorageService;

// The open ask-somebody sheet: a branch search by name or id, and one channel invitation per
// "Ask". Made when the sheet opens; close() when it goes, after which no answer changes it.
class PutSomebodyOnTheChannelState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The joined channel's name as the talk screen gave it; may be empty.
    Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // What the list area shows: "progress", "results", "nobody" or "hint".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // The line shown for "nobody".
    Q_PROPERTY(QString nobodyText READ nobodyText NOTIFY changed)
    // [{id, name, team, initial, asked}] in the server's order; team is empty when none.
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    // How many results there are; told only when it changes.
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultCountChanged)

public:
    static constexpr qint64 searchDelayMs = 280;
    static constexpr int shortestQuery = 2;

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<MembersNeighbours> members;
        AppNotifications *notifications = nullptr;
        LiveEventNotifier *liveEvents = nullptr;
        Clock *clock = nullptr;
    };

    // On the registered services.
    explicit PutSomebodyOnTheChannelState(QObject *parent = nullptr);
    PutSomebodyOnTheChannelState(Dependencies dependencies, QObject *parent = nullptr);
    ~PutSomebodyOnTheChannelState() override;

    [[nodiscard]] QString channelName() const { return _channelName; }
    void setChannelName(const QString &name);
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString view() const;
    [[nodiscard]] QString nobodyText() const;
    [[nodiscard]] QVariantList results() const;
    [[nodiscard]] int resultCount() const { return int(_results.size()); }
    [[nodiscard]] bool searching() const { return _searching; }
    [[nodiscard]] bool isAsked(qint64 memberId) const { return _asked.contains(memberId); }

    // Every change of the search field.
    Q_INVOKABLE void search(const QString &text);
    // "Ask" on the result row of that member.
    Q_INVOKABLE void ask(qint64 memberId);
    // The sheet went: the waiting search is dropped and late answers change nothing.
    Q_INVOKABLE void close();

    QCoro::Task<> askAsync(DirectoryMember member);

Q_SIGNALS:
    void changed();
    void resultCountChanged();

private:
    QCoro::Task<> _find(quint64 generation, QString query);
    void _cancelSearchDelay();
    void _setResults(QList<DirectoryMember> results);

    Dependencies _deps;
    std::shared_ptr<ChannelInvitesService> _invites;
    QString _channelName;
    QString _query;
    QList<DirectoryMember> _results;
    bool _searching = false;
    quint64 _generation = 0;
    TimerId _searchDelay = 0;
    // Members asked from this sheet: in from the ask until a refusal comes back.
    QSet<qint64> _asked;
    bool _closed = false;
};

} // namespace zelmor
