#pragma once

// The one clear of the chat's account state, run by the account code at sign-out and account
// switch. Each part of the chat that keeps something of the signed-in account adds itself once
// (the composition root adds them), so nothing of one account is shown to the next.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelmor {

class ChatClear
{
public:
    using Part = std::function<QCoro::Task<>()>;

    static ChatClear &instance();

    // Adds a part under its name; the same name again replaces the earlier part in its place.
    void add(const QString &name, Part part);
    [[nodiscard]] QStringList parts() const;
    // Runs every part in the order added. A part that fails is reported to the guarded zone and
    // the others still run: one broken store must not leave the rest of an account behind.
    QCoro::Task<> clear();

private:
    struct Entry
    {
        QString name;
        Part part;
    };
    QList<Entry> _parts;
};

} // namespace zelmor
