#include "core/directory/directory_names.h"

namespace zelmor {

DirectoryNames &DirectoryNames::instance()
{
    static DirectoryNames names;
    return names;
}

void DirectoryNames::remember(qint64 accountId, const QString &name, const QString &handle)
{
    if (accountId < 1)
        return;
    _names.insert(accountId, name);
    _handles.insert(accountId, handle);
}

std::optional<QString> DirectoryNames::nameOf(qint64 accountId) const
{
    const auto found = _names.constFind(accountId);
    return accountId < 1 || found == _names.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<QString> DirectoryNames::handleOf(qint64 accountId)
{
    const auto &handles = instance()._handles;
    const auto found = handles.constFind(accountId);
    return accountId < 1 || found == handles.constEnd() ? std::nullopt : std::optional(*found);
}

} // namespace zelmor
