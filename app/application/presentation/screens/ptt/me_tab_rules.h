#pragma once

#include "core/account_scope/account_profile_entity.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

class MyAccount;

// What the Me tab's user card shows, worked out from the own profile facts and what the frame
// learned from the directory.
struct MeCardFacts
{
    QString name;
    QString roleLabel;
    QString teamLabel;
    int rank = 0;
    // The team rank for the ring and the "Team" badge: 0 off a team.
    int teamRank = 0;
    QString handle;
    QString bio;
    // The hourglass note while a picture or text waits for an operator; empty otherwise.
    QString reviewNote;
    bool pictureHidden = false;
};

// The own facts the card is made from (MyAccount's, or a test's).
struct MeOwnFacts
{
    QString displayName;
    QString handle;
    QString role;
    QString bio;
    int rank = 0;
    int teamRank = 0;
    bool onATeam = false;
    QString team;
    bool bioWaiting = false;
    bool pictureWaiting = false;
    bool pictureHidden = false;

    static MeOwnFacts of(const MyAccount &account);
};

// `pageName` is the stored "display_name" or the guest word; `frameRole`/`frameTeam` the frame's.
MeCardFacts meCardFacts(const MeOwnFacts &own, const QString &pageName, const QString &frameRole, const QString &frameTeam);

// The operator-review note for the two waiting flags; empty when neither waits.
QString meReviewNote(bool pictureWaits, bool bioWaits);

// The short label of a saved account's connection: P-42 on host H is "H/42"; a code that is a
// path or an address is kept as stored; no code gives the host, or `fallback` without a host.
QString connectionUrlLabel(const std::optional<QString> &code, const std::optional<QString> &host, const QString &fallback);

// The host of a server profile's base address, or its name when the address has none.
QString accountHostLabel(const QString &baseUrl, const QString &name);

// The account row's e-mail line: empty when there is none or it only repeats the name.
QString accountEmailLine(const AccountProfileEntity &account);

// The round initial of an account row: the first character as the user sees it, upper case;
// "?" for a blank name.
QString accountInitial(const QString &displayName);

// Newest creation time first; an account without one counts as the oldest. Stable otherwise.
QList<AccountProfileEntity> newestFirst(QList<AccountProfileEntity> accounts);

// The answer of the about-you sheet.
struct AboutYouResult
{
    QString displayName;
    bool nameApplied = false;
    bool bioSent = false;
    bool nameWaits = false;
    bool bioWaits = false;

    // Something reached the server: only then is anything written or said.
    [[nodiscard]] bool changedAnything() const { return nameApplied || bioSent || nameWaits; }
};

struct MeToast
{
    QString text;
    // "hourglass" or "check".
    QString icon;
    // The text is a localisation key.
    bool localised = false;
};

// The toast after the about-you sheet saved something; none when nothing changed.
std::optional<MeToast> aboutYouToast(const AboutYouResult &result);

} // namespace zelmor
