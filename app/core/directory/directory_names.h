#pragma once

// What the members directory learned of people: display names and handles by account id. The
// directory fills it as it lists people; until then every answer is none.
#include <QHash>
#include <QString>

#include <optional>

namespace zelmor {

class DirectoryNames
{
public:
    static DirectoryNames &instance();

    void remember(qint64 accountId, const QString &name, const QString &handle);
    [[nodiscard]] std::optional<QString> nameOf(qint64 accountId) const;
    // The directory's name for the person, else the fallback trimmed, else "Someone".
    [[nodiscard]] QString label(std::optional<qint64> accountId, std::optional<QString> fallback) const;
    // None below 1 and for people the directory has not listed.
    static std::optional<QString> handleOf(qint64 accountId);

private:
    QHash<qint64, QString> _names;
    QHash<qint64, QString> _handles;
};

} // namespace zelmor
