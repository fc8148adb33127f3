#pragma once

// What the talk screen's ask-somebody sheet reads from the members directory. The directory is
// not in this build: the program registers UnbuiltMembersNeighbours, whose search fails with a
// StateError; tests give a fake; the directory registers the real one in its place.
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// One person of the branch directory.
struct DirectoryMember
{
    qint64 id = 0;
    QString name;
    std::optional<QString> team;
};

class MembersNeighbours
{
public:
    virtual ~MembersNeighbours();
    // Everybody of the user's branch whose name or id matches the trimmed query (one request, at
    // most 200 people, in the server's order); none without a session token, on a network
    // failure or an unexpected answer, and for a blank query.
    virtual QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) = 0;
    // The rank registry (KnownRanks) learns a person's ranks.
    virtual void rememberStanding(qint64 accountId, qint64 rank, qint64 teamRank);
};

// Raised after every successful members fetch; views that show a person's card read it again.
class MembersRevision : public QObject
{
    Q_OBJECT
public:
    static MembersRevision &instance();
    [[nodiscard]] int value() const { return _value; }
    void raise()
    {
        ++_value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    int _value = 0;
};

class UnbuiltMembersNeighbours final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override;
};

} // namespace zelmor
