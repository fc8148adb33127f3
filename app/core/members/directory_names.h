#pragma once

// What the members directory learned of people: display names and handles by account id. The
// directory fills it as it lists people; until then every answer is none. Emptied when the
// active account or server changes, since ids of another server name other people.
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

struct DirectoryMember;

class DirectoryNames
{
public:
    static DirectoryNames &instance();

    // Later entries overwrite earlier ones of the same id; a blank name or handle never erases.
    void rememberAll(const QList<DirectoryMember> &members);
    void remember(qint64 accountId, const QString &name, const QString &handle);
    [[nodiscard]] std::optional<QString> nameOf(std::optional<qint64> accountId) const;
    // The directory's name for the person, else the fallback trimmed, else "Someone".
    [[nodiscard]] QString label(std::optional<qint64> accountId, std::optional<QString> fallback) const;
    // None below 1 and for people the directory has not listed.
    static std::optional<QString> handleOf(qint64 accountId);
    void clear();

private:
    QHash<qint64, QString> _names;
    QHash<qint64, QString> _handles;
};

} // namespace zelmor
