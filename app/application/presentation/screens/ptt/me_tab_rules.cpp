/*
 * Turns the user's own account facts, and what the frame knows about them, into the texts the Me
 * tab shows: the card, the review note, connection and account labels, and the toast after saving.
 * MeOwnFacts::of copies the account's values into a plain struct first, so meCardFacts works on
 * values alone. The functions keep no state between calls and need no order.
 */
#include "application/presentation/screens/ptt/me_tab_rules.h"

#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "core/account/my_account.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace zelmor {

MeOwnFacts MeOwnFacts::of(const MyAccount &account)
{
    MeOwnFacts facts;
    facts.displayName = account.displayName();
    facts.handle = account.handle();
    facts.role = account.role();
    facts.bio = account.bio();
    facts.rank = account.rank();
    facts.teamRank = account.teamRank();
    facts.onATeam = account.onATeam();
    facts.team = account.team();
    facts.bioWaiting = account.bioWaiting();
    facts.pictureWaiting = account.pictureWaiting();
    facts.pictureHidden = account.pictureHidden();
    return facts;
}

MeCardFacts meCardFacts(const MeOwnFacts &own, const QString &pageName, const QString &frameRole, const QString &frameTeam)
{
    MeCardFacts card;
    card.name = (own.displayName.trimmed().isEmpty() ? pageName : own.displayName).trimmed();
    // The own role goes through prettyRoleName, so "shift_lead" shows as "Shift Lead"; frameRole
    // is taken as it comes.
    card.roleLabel = own.role.trimmed().isEmpty() ? frameRole : prettyRoleName(own.role);
    // Below rank 1 the directory's team is the better guess; ranked members carry their own.
    if (own.rank < 1)
        card.teamLabel = frameTeam;
    else if (own.onATeam)
        card.teamLabel = own.team;
    card.rank = own.rank;
    // A ranked member off a team gets no team label either, so a leftover teamRank must not reach
    // the badge.
    card.teamRank = own.onATeam ? own.teamRank : 0;
    card.handle = own.handle.trimmed();
    card.bio = own.bio.trimmed();
    card.reviewNote = meReviewNote(own.pictureWaiting, own.bioWaiting);
    card.pictureHidden = own.pictureHidden;
    return card;
}

QString meReviewNote(bool pictureWaits, bool bioWaits)
{
    // Both flags are tested first: the picture-only branch would otherwise return and leave the
    // text unmentioned.
    if (pictureWaits && bioWaits)
        return QStringLiteral("Your picture and what you wrote are with an operator");
    if (pictureWaits)
        return QStringLiteral("Your picture is with an operator");
    if (bioWaits)
        return QStringLiteral("What you wrote is with an operator");
    return {};
}

QString connectionUrlLabel(const std::optional<QString> &code, const std::optional<QString> &host, const QString &fallback)
{
    QString c = code.value_or(QString()).trimmed();
    const QString h = host.value_or(QString()).trimmed();
    if (c.isEmpty())
        return h.isEmpty() ? fallback : h;
    // Without a host there is nothing to put in front, so the code is kept whole then too.
    if (c.contains(QLatin1Char('/')) || c.contains(QLatin1Char('.')) || c.contains(QLatin1Char(':')) || h.isEmpty())
        return c;
    // Only the part up to the first hyphen goes: "A-B-7" becomes "B-7". "P-" leaves nothing, and
    // the label is then the host alone.
    const qsizetype hyphen = c.indexOf(QLatin1Char('-'));
    if (hyphen >= 0)
        c = c.mid(hyphen + 1).trimmed();
    return c.isEmpty() ? h : h + QLatin1Char('/') + c;
}

QString accountHostLabel(const QString &baseUrl, const QString &name)
{
    // A bare host name without a scheme parses as a path, so its host is empty and the name is
    // used. host() also drops any port.
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return name;
}

QString accountEmailLine(const AccountProfileEntity &account)
{
    const QString email = account.loginEmail.value_or(QString()).trimmed();
    if (email.isEmpty() || email.compare(account.displayName.trimmed(), Qt::CaseInsensitive) == 0)
        return {};
    return email;
}

QString accountInitial(const QString &displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    // A grapheme may take several UTF-16 units, such as an emoji or a letter with a combining
    // accent; cutting after one unit could split it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

QList<AccountProfileEntity> newestFirst(QList<AccountProfileEntity> accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(), [](const AccountProfileEntity &a, const AccountProfileEntity &b) {
        // Two accounts without a time compare equal, which keeps the ordering valid for the sort.
        // Times none, 1, 3 come out as 3, 1, none.
        if (!a.createdAt || !b.createdAt)
            return a.createdAt.has_value() && !b.createdAt.has_value();
        return *a.createdAt > *b.createdAt;
    });
    return accounts;
}

std::optional<MeToast> aboutYouToast(const AboutYouResult &result)
{
    if (!result.changedAnything())
        return std::nullopt;
    const QString hourglass = QStringLiteral("hourglass");
    const QString check = QStringLiteral("check");
    // Waiting cases come before applied ones, so the toast never says a text is up while it still
    // waits.
    if (result.nameWaits && result.bioWaits)
        return MeToast { QStringLiteral("Sent. Your name and what you wrote go up once an operator has looked at them."), hourglass };
    if (result.nameWaits)
        return MeToast { QStringLiteral("Sent. Your new name goes up once an operator has allowed it."), hourglass };
    if (result.bioWaits)
        return MeToast { QStringLiteral("Saved. What you wrote goes up once an operator has read it."), hourglass };
    if (result.nameApplied && result.bioSent)
        return MeToast { QStringLiteral("Your name and what you wrote are saved"), check };
    if (result.nameApplied)
        return MeToast { QStringLiteral("ptt.nameSaved"), check, true };
    // Only bioSent can have brought the result here: changedAnything() needs one of three flags,
    // and both name flags have returned above.
    return MeToast { QStringLiteral("What you wrote is saved"), check };
}

} // namespace zelmor
