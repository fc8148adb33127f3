#pragma once

// What the People screen reads of the members directory: the process-wide cache, the fetch, the
// branch paging and the branch search, and the picture access. The program uses
// CustomerMembersSource over the members service; screen tests give a fake.
#include "core/members/directory_member.h"

#include <QCoroTask>
#include <QObject>

#include <QHash>

#include <memory>
#include <optional>

namespace zelmor {

// The outcome of one fetch as the screen needs it: a directory, none (the directory stays as it
// was), the people menu closed by the operator (403), or a failure such as a malformed answer.
struct DirectoryFetch
{
    enum class Kind { directory, none, menuClosed, failed };
    Kind kind = Kind::none;
    std::optional<MembersDirectory> directory;
};

class MembersDirectorySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MembersDirectorySource() override;

    [[nodiscard]] virtual std::optional<MembersDirectory> cached() const = 0;
    virtual QCoro::Task<DirectoryFetch> fetch() = 0;
    // Whether the branch has further pages; false on any failure.
    virtual QCoro::Task<bool> loadMore() = 0;
    virtual QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) = 0;
    // The picture address of a person with a picture, or empty without a session or a base URL.
    virtual QCoro::Task<> readPictureAccess() = 0;
    [[nodiscard]] virtual QString pictureAddress(const DirectoryMember &member) const = 0;

Q_SIGNALS:
    // The cached directory changed (the members revision moved).
    void revisionChanged();
};

// The production source: CustomerMembersService, its revision and the profile service's picture
// addresses.
class CustomerMembersSource final : public MembersDirectorySource
{
    Q_OBJECT
public:
    explicit CustomerMembersSource(QObject *parent = nullptr);
    ~CustomerMembersSource() override;

    [[nodiscard]] std::optional<MembersDirectory> cached() const override;
    QCoro::Task<DirectoryFetch> fetch() override;
    QCoro::Task<bool> loadMore() override;
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override;
    QCoro::Task<> readPictureAccess() override;
    [[nodiscard]] QString pictureAddress(const DirectoryMember &member) const override;

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

} // namespace zelmor
