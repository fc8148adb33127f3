#pragma once

#include <QString>

namespace zelmor {

// The preferences of the user's own profile facts, which MyAccount loads, keeps in step and
// clears; here beside the account scope, which keeps some of them per account. The user's shown
// name is the channel session's "display_name".
struct MyAccountKeys
{
    static inline const QString userId = QStringLiteral("my_user_id");
    static inline const QString rank = QStringLiteral("my_rank");
    static inline const QString teamRank = QStringLiteral("my_team_rank");
    static inline const QString onATeam = QStringLiteral("on_a_team");
    static inline const QString team = QStringLiteral("my_team");
    static inline const QString handle = QStringLiteral("my_handle");
    static inline const QString role = QStringLiteral("my_role");
    static inline const QString bio = QStringLiteral("my_bio");
    // The ranks the user was last shown, so a change can be news.
    static inline const QString seenRank = QStringLiteral("seen_rank");
    static inline const QString seenTeamRank = QStringLiteral("seen_team_rank");
};

} // namespace zelmor
