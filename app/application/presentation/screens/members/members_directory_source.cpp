/*
 * Adapts the members service to what the People screen asks for: it passes on the cached
 * directory, turns fetch results into DirectoryFetch values, and forwards paging and search.
 * Picture addresses take two steps: readPictureAccess() looks them up asynchronously into a table,
 * and pictureAddress() then answers from that table without waiting. The table is only as fresh as
 * the last completed read, so a new directory needs another read before its new people have
 * pictures.
 */
#include "application/presentation/screens/members/members_directory_source.h"

#include "core/di/service_locator.h"
#include "core/members/customer_members_service.h"
#include "core/profile/customer_profile_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

MembersDirectorySource::~MembersDirectorySource() = default;

struct CustomerMembersSource::Parts
{
    std::shared_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<CustomerMembersService> members;
    std::shared_ptr<CustomerProfileService> profile;
    QHash<qint64, QString> addresses;
};

CustomerMembersSource::CustomerMembersSource(QObject *parent)
    : MembersDirectorySource(parent)
    , _parts(std::make_unique<Parts>())
{
    _parts->prefs = sl().get<SharedPrefsStorageService>();
    _parts->members = std::make_shared<CustomerMembersService>(_parts->prefs);
    _parts->profile = std::make_shared<CustomerProfileService>(*_parts->prefs);
    connect(&CustomerMembersService::revision(), &MembersRevision::changed, this, &MembersDirectorySource::revisionChanged);
}

// Defined here because destroying the unique_ptr needs the complete Parts type, which the header
// only declares.
CustomerMembersSource::~CustomerMembersSource() = default;

std::optional<MembersDirectory> CustomerMembersSource::cached() const
{
    return CustomerMembersService::cached();
}

QCoro::Task<DirectoryFetch> CustomerMembersSource::fetch()
{
    // The coroutine frame holds its own reference, so the service outlives the wait even if this
    // source is destroyed meanwhile; nothing after the wait touches this.
    const std::shared_ptr<CustomerMembersService> members = _parts->members;
    const MembersFetched fetched = co_await members->fetch();
    if (const auto *directory = std::get_if<MembersDirectory>(&fetched))
        co_return DirectoryFetch { DirectoryFetch::Kind::directory, *directory };
    if (std::holds_alternative<MembersMenuClosed>(fetched))
        co_return DirectoryFetch { DirectoryFetch::Kind::menuClosed, std::nullopt };
    // Any remaining outcome becomes the default kind, none, with no directory attached.
    co_return DirectoryFetch {};
}

QCoro::Task<bool> CustomerMembersSource::loadMore()
{
    const std::shared_ptr<CustomerMembersService> members = _parts->members;
    co_return co_await members->loadMore();
}

QCoro::Task<std::optional<QList<DirectoryMember>>> CustomerMembersSource::findPeople(QString query)
{
    const std::shared_ptr<CustomerMembersService> members = _parts->members;
    co_return co_await members->findPeople(std::move(query));
}

QCoro::Task<> CustomerMembersSource::readPictureAccess()
{
    // The addresses carry the picture store's version; read them again at every load.
    QPointer<CustomerMembersSource> self(this);
    const std::shared_ptr<CustomerProfileService> profile = _parts->profile;
    // A local copy: the list pointers below stay valid across the waits even if the cache is
    // replaced.
    const std::optional<MembersDirectory> directory = cached();
    if (!directory)
        co_return;
    QHash<qint64, QString> addresses;
    for (const QList<DirectoryMember> *list : { &directory->channel, &directory->team, &directory->branch }) {
        for (const DirectoryMember &member : *list) {
            // Someone listed under both channel and team is looked up once, unless the first
            // lookup gave no address.
            if (!member.hasAvatar || addresses.contains(member.id))
                continue;
            const std::optional<QString> address = co_await profile->avatarUrl(member.id);
            if (!self)
                co_return;
            if (address)
                addresses.insert(member.id, *address);
        }
    }
    // Swapped in whole at the end, so rows drawn during the lookups still find the previous
    // addresses.
    _parts->addresses = std::move(addresses);
}

QString CustomerMembersSource::pictureAddress(const DirectoryMember &member) const
{
    return member.hasAvatar ? _parts->addresses.value(member.id) : QString();
}

} // namespace zelmor
