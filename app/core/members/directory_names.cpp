/*
 * Remembers names and handles by account id for the whole process, so a person can be labelled
 * from the id alone. Entries arrive through remember(), singly or from a list, and the latest
 * non-blank text wins. Ids below 1 are neither stored nor looked up.
 */
#include "core/members/directory_names.h"

#include "core/members/directory_member.h"

namespace zelmor {

DirectoryNames &DirectoryNames::instance()
{
    static DirectoryNames names;
    return names;
}

void DirectoryNames::rememberAll(const QList<DirectoryMember> &members)
{
    for (const DirectoryMember &member : members)
        remember(member.id, member.name, member.handle);
}

void DirectoryNames::clear()
{
    _names.clear();
    _handles.clear();
}

void DirectoryNames::remember(qint64 accountId, const QString &name, const QString &handle)
{
    if (accountId < 1)
        return;
    // A blank name or handle never erases one remembered earlier.
    if (!name.trimmed().isEmpty())
        _names.insert(accountId, name.trimmed());
    if (!handle.trimmed().isEmpty())
        _handles.insert(accountId, handle.trimmed());
}

std::optional<QString> DirectoryNames::nameOf(std::optional<qint64> accountId) const
{
    if (!accountId || *accountId < 1)
        return std::nullopt;
    const auto found = _names.constFind(*accountId);
    return found == _names.constEnd() ? std::nullopt : std::optional(*found);
}

QString DirectoryNames::label(std::optional<qint64> accountId, std::optional<QString> fallback) const
{
    // A remembered name beats the fallback; "Someone" appears only when both are missing or the
    // fallback is blank.
    if (const auto name = nameOf(accountId))
        return *name;
    const QString trimmed = fallback.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Someone") : trimmed;
}

std::optional<QString> DirectoryNames::handleOf(qint64 accountId)
{
    if (accountId < 1)
        return std::nullopt;
    const auto &handles = instance()._handles;
    const auto found = handles.constFind(accountId);
    return found == handles.constEnd() ? std::nullopt : std::optional(*found);
}

} // namespace zelmor
