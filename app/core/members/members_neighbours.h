#pragma once

// What the talk screen's sheets and the chat pages read of the members directory. The program
// registers the members service (CustomerMembersService); tests may give a fake.
#include "core/members/directory_member.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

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

// The directory's change counter: raised after every successful fetch and load-more, and when
// the cache is cleared; views that show directory data read it again.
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

} // namespace zelmor
