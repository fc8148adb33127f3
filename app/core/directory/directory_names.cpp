/*
 * Holds display names and handles in two in-memory hashes keyed by account id. Remember fills
 * them, trimming the text and ignoring ids below 1, and the lookups answer none for an id that was
 * not stored. NameOf and label read the object they are called on, while the static handleOf reads
 * the shared instance.
 */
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
    // A blank name or handle never erases one remembered earlier.
    if (!name.trimmed().isEmpty())
        _names.insert(accountId, name.trimmed());
    if (!handle.trimmed().isEmpty())
        _handles.insert(accountId, handle.trimmed());
}

std::optional<QString> DirectoryNames::nameOf(qint64 accountId) const
{
    const auto found = _names.constFind(accountId);
    return accountId < 1 || found == _names.constEnd() ? std::nullopt : std::optional(*found);
}

QString DirectoryNames::label(std::optional<qint64> accountId, std::optional<QString> fallback) const
{
    if (accountId)
        if (const auto name = nameOf(*accountId))
            return *name;
    // Reached without an id or without a stored name: a fallback of " Ann " gives "Ann", and a
    // blank one gives "Someone".
    const QString trimmed = fallback.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Someone") : trimmed;
}

std::optional<QString> DirectoryNames::handleOf(qint64 accountId)
{
    const auto &handles = instance()._handles;
    const auto found = handles.constFind(accountId);
    return accountId < 1 || found == handles.constEnd() ? std::nullopt : std::optional(*found);
}

} // namespace zelmor
