/*
 * Covers the tab about the signed-in person in three layers. Plain functions that derive labels
 * and toasts are checked as tables. The sign-out sequence runs in MeTabAccounts against recorded
 * steps and a fake account store, with a hand-moved clock for its time limit; it ends in a cleared
 * device, a handover to another account or a clearing forced by the limit. The controller is then
 * tested on top of that same fixture, so its switches go through the same steps, store and keys.
 * What counts in the end is mostly what is left in the stored keys.
 */
#include "application/presentation/screens/ptt/me_tab_accounts.h"
#include "application/presentation/screens/ptt/me_tab_controller.h"
#include "application/presentation/screens/ptt/me_tab_rules.h"

#include "application/domain/repositories/account_repository.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/my_account_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/profile/customer_profile_service.h"
#include "core/profile/own_picture.h"
#include "core/ptt/ptt_session_keys.h"

#include "active_server_fixture.h"

#include <QFile>
#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// ---- tables ----

TEST(MeTabRules, ConnectionLabel)
{
    struct Case
    {
        std::optional<QString> code;
        std::optional<QString> host;
        const char *want;
    };
    const QString fallback = QStringLiteral("panel.example");
    const Case cases[] = {
        { QStringLiteral("P-42"), QStringLiteral("H"), "H/42" },
        { QStringLiteral(" P-42 "), QStringLiteral(" H "), "H/42" },
        { QStringLiteral("ops/main"), QStringLiteral("H"), "ops/main" },
        { QStringLiteral("ops.example.com"), QStringLiteral("H"), "ops.example.com" },
        { QStringLiteral("host:8443"), QStringLiteral("H"), "host:8443" },
        { QStringLiteral("P-"), QStringLiteral("H"), "H" },
        { QStringLiteral("P-  "), QStringLiteral("H"), "H" },
        { QStringLiteral("A-B-C"), QStringLiteral("H"), "H/B-C" },
        { QStringLiteral("PLAIN"), QStringLiteral("H"), "H/PLAIN" },
        { QStringLiteral("P-42"), std::nullopt, "P-42" },
        { std::nullopt, QStringLiteral("H"), "H" },
        { QStringLiteral("  "), QStringLiteral(""), "panel.example" },
        { std::nullopt, std::nullopt, "panel.example" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionUrlLabel(c.code, c.host, fallback), QString::fromUtf8(c.want))
            << c.code.value_or(QStringLiteral("(none)")).toStdString() << " on " << c.host.value_or(QStringLiteral("(none)")).toStdString();

    // The host label of a server: its address's host, else its name.
    EXPECT_EQ(accountHostLabel(QStringLiteral("https://ops.example.com:8443/api/customer/v1"), QStringLiteral("Ops")),
        QStringLiteral("ops.example.com"));
    EXPECT_EQ(accountHostLabel(QStringLiteral("not an address"), QStringLiteral("Ops")), QStringLiteral("Ops"));
}

// The email line is left empty when it would repeat the display name, compared without case or
// outer spaces. The initial is the first visible character in upper case, or "?" for a blank name.
TEST(MeTabRules, AccountRowEmailAndInitial)
{
    struct Case
    {
        const char *name;
        std::optional<QString> email;
        const char *wantEmail;
        const char *wantInitial;
    };
    const Case cases[] = {
        { "Olive Operator", QStringLiteral("olive@ops.example"), "olive@ops.example", "O" },
        { "olive@ops.example", QStringLiteral(" OLIVE@ops.example "), "", "O" },
        { "  ", QStringLiteral("x@y.z"), "x@y.z", "?" },
        { "", std::nullopt, "", "?" },
        { " \u00e9mile", QStringLiteral("   "), "", "\u00c9" },
        // One character as the user sees it: a letter with its combining mark, a flag.
        { "e\u0301va", std::nullopt, "", "E\u0301" },
        { "\U0001F1EE\U0001F1F7 team", std::nullopt, "", "\U0001F1EE\U0001F1F7" },
    };
    for (const Case &c : cases) {
        AccountProfileEntity account;
        // The table holds UTF-8 text, so it must be read as such; a Latin-1 conversion would split
        // the accented letters and the flag into several characters.
        account.displayName = QString::fromUtf8(c.name);
        account.loginEmail = c.email;
        EXPECT_EQ(accountEmailLine(account), QString::fromUtf8(c.wantEmail)) << c.name;
        EXPECT_EQ(accountInitial(account.displayName), QString::fromUtf8(c.wantInitial)) << c.name;
    }
}

// The card mixes a person's own facts with values handed in by the page. The rank decides whose
// team label is used: with 0 it is the frame's even on a team, above 0 it is the own team, or
// nothing when off a team.
TEST(MeTabRules, CardDerivations)
{
    struct Case
    {
        const char *what;
        MeOwnFacts own;
        const char *wantName;
        const char *wantRole;
        const char *wantTeam;
        int wantTeamRank;
    };
    // Fills the facts by position, so each row fits on a line or two; the order is name, role,
    // rank, on a team, team, team rank.
    const auto facts = [](QString name, QString role, int rank, bool onTeam, QString team, int teamRank) {
        MeOwnFacts f;
        f.displayName = std::move(name);
        f.role = std::move(role);
        f.rank = rank;
        f.onATeam = onTeam;
        f.team = std::move(team);
        f.teamRank = teamRank;
        return f;
    };
    // The role is split at underscores and spaces, with double spaces counted once: "shift_LEAD
    // manager" becomes "Shift Lead Manager". The team rank is shown only with a team, so the last
    // row drops its 4 to 0.
    const Case cases[] = {
        { "blank name: the page's", facts(QStringLiteral("  "), {}, 0, false, {}, 0), "Page Name", "Frame Role", "Frame Team", 0 },
        { "own name, own role in title case", facts(QStringLiteral(" Olive "), QStringLiteral("shift_LEAD  manager"), 0, false, {}, 0),
            "Olive", "Shift Lead Manager", "Frame Team", 0 },
        { "rank 0 on a team: the frame's team", facts(QStringLiteral("A"), {}, 0, true, QStringLiteral("Own"), 2), "A", "Frame Role",
            "Frame Team", 2 },
        { "ranked on a team: the own team", facts(QStringLiteral("A"), {}, 3, true, QStringLiteral("Crew"), 1), "A", "Frame Role", "Crew",
            1 },
        { "ranked off a team: no team, no team rank", facts(QStringLiteral("A"), {}, 3, false, QStringLiteral("Old"), 4), "A", "Frame Role",
            "", 0 },
    };
    for (const Case &c : cases) {
        // The three texts are the fallbacks, named so that a result shows at once where it came
        // from.
        const MeCardFacts card
            = meCardFacts(c.own, QStringLiteral("Page Name"), QStringLiteral("Frame Role"), QStringLiteral("Frame Team"));
        EXPECT_EQ(card.name, QString::fromUtf8(c.wantName)) << c.what;
        EXPECT_EQ(card.roleLabel, QString::fromUtf8(c.wantRole)) << c.what;
        EXPECT_EQ(card.teamLabel, QString::fromUtf8(c.wantTeam)) << c.what;
        EXPECT_EQ(card.teamRank, c.wantTeamRank) << c.what;
    }
    EXPECT_EQ(meReviewNote(true, true), QStringLiteral("Your picture and what you wrote are with an operator"));
    EXPECT_EQ(meReviewNote(true, false), QStringLiteral("Your picture is with an operator"));
    EXPECT_EQ(meReviewNote(false, true), QStringLiteral("What you wrote is with an operator"));
    EXPECT_TRUE(meReviewNote(false, false).isEmpty());
}

// Something that waits for an operator is announced ahead of something saved, and with the
// hourglass icon. A toast that names both parts is used only when both wait or both are saved.
TEST(MeTabRules, AboutYouToasts)
{
    struct Case
    {
        // The same order as the flags in AboutYouResult after its name; the loop passes them on by
        // position.
        bool applied, sent, nameWaits, bioWaits;
        const char *want;
        const char *icon;
    };
    const Case cases[] = {
        { false, true, true, true, "Sent. Your name and what you wrote go up once an operator has looked at them.", "hourglass" },
        { false, false, true, false, "Sent. Your new name goes up once an operator has allowed it.", "hourglass" },
        { false, true, false, true, "Saved. What you wrote goes up once an operator has read it.", "hourglass" },
        { true, true, false, false, "Your name and what you wrote are saved", "check" },
        { true, false, false, false, "ptt.nameSaved", "check" },
        { false, true, false, false, "What you wrote is saved", "check" },
    };
    for (const Case &c : cases) {
        const auto toast = aboutYouToast(AboutYouResult { QStringLiteral("N"), c.applied, c.sent, c.nameWaits, c.bioWaits });
        // Stops before the optional is read through the arrow below, which would be undefined when
        // empty.
        ASSERT_TRUE(toast) << c.want;
        EXPECT_EQ(toast->text, QString::fromUtf8(c.want));
        EXPECT_EQ(toast->icon, QString::fromUtf8(c.icon));
    }
    // Closed without saving, or nothing that reached the server: no toast.
    EXPECT_FALSE(aboutYouToast(AboutYouResult {}));
    // The text is marked as waiting but was never sent, so there is nothing to announce.
    EXPECT_FALSE(aboutYouToast(AboutYouResult { QStringLiteral("N"), false, false, false, true }));
}

// ---- the sequence ----

// Records each step; one named step can hang on the virtual clock for a minute.
class RecordedLeaveSteps final : public AccountLeaveSteps
{
public:
    explicit RecordedLeaveSteps(Clock &clock)
        : _clock(clock)
    { }
    QStringList done;
    // Compared with the names passed to step(). The leave, cache and directory steps do not go
    // through it and therefore cannot hang.
    QString hangIn;

    void leaveChannel() override { done << QStringLiteral("leave"); }
    void emptyMemoryCaches() override { done << QStringLiteral("caches"); }
    QCoro::Task<> clearWrittenHere() override { return step(QStringLiteral("written")); }
    QCoro::Task<> stopPermissions() override { return step(QStringLiteral("permissions")); }
    QCoro::Task<> stopPresence() override { return step(QStringLiteral("presence")); }
    QCoro::Task<> closeLiveLink() override { return step(QStringLiteral("live link")); }
    QCoro::Task<> forgetCapabilities() override { return step(QStringLiteral("capabilities")); }
    void forgetDirectory() override { done << QStringLiteral("directory"); }
    QCoro::Task<> resetAudioMode() override { return step(QStringLiteral("audio")); }

private:
    // The name is taken by value, so it lives in the coroutine's frame and is still valid after a
    // suspension.
    QCoro::Task<> step(QString name)
    {
        if (name == hangIn)
            co_await _clock.delay(60000);
        // Recorded after the delay: a hanging step is missing from the list until it lets go,
        // which tells a step that was started from one that finished.
        done << name;
    }
    Clock &_clock;
};

// The stored accounts of srv-1; sign-out and switch act on the store as the real ones do.
class FakeAccounts final : public AccountRepository
{
public:
    explicit FakeAccounts(SharedPrefsStorageService &prefs)
        : _prefs(prefs)
    { }
    QList<AccountProfileEntity> accounts;
    // Written when a call begins, while switched is written when a switch has ended; the gap
    // between them is what the late-switch test watches.
    QStringList calls;
    bool failLogout = false;
    bool failSwitch = false;
    Clock *hangSwitchOn = nullptr; // a switch that takes a minute on this clock
    QStringList switched; // switches that ended

    QCoro::Task<AccountProfileEntity> login(std::optional<QString>, QString, QString) override
    {
        throw StateError(QStringLiteral("unused"));
    }
    QCoro::Task<AccountProfileEntity> guestLogin() override { throw StateError(QStringLiteral("unused")); }
    QCoro::Task<bool> isGuestAccessAllowed() override { co_return false; }
    QCoro::Task<AccountProfileEntity> signup(QString, QString, QString) override { throw StateError(QStringLiteral("unused")); }
    QCoro::Task<std::optional<AccountProfileEntity>> refreshSession() override { co_return std::nullopt; }
    QCoro::Task<> refreshCustomerPolicy() override { co_return; }
    // On success the account's scope is cleared, as a real sign-out does. A failure throws before
    // that, so whatever is cleared then was cleared by the sequence itself.
    QCoro::Task<> logoutAccount(QString accountId) override
    {
        calls << QStringLiteral("logout ") + accountId;
        if (failLogout)
            throw StateError(QStringLiteral("The server could not be reached."));
        co_await CustomerAccountScope::clearScopedRuntime(_prefs, CustomerAccountScope::scopeId(QStringLiteral("srv-1"), accountId));
    }
    QCoro::Task<QList<AccountProfileEntity>> getAccounts() override { co_return QList<AccountProfileEntity>(accounts); }
    QCoro::Task<> switchAccount(QString accountId) override
    {
        calls << QStringLiteral("switch ") + accountId;
        if (failSwitch)
            throw StateError(QStringLiteral("That account needs to sign in again."));
        // The delay sits between the recorded call and the write of the active account. A switch
        // held here therefore changes the store only when the clock moves on, even if the sign-out
        // has given up by then.
        if (hangSwitchOn)
            co_await hangSwitchOn->delay(60000);
        co_await CustomerAccountScope::setActiveAccountForServer(_prefs, QStringLiteral("srv-1"), accountId);
        switched << accountId;
    }
    QCoro::Task<> deleteAccount(QString accountId) override
    {
        calls << QStringLiteral("delete ") + accountId;
        co_return;
    }

private:
    SharedPrefsStorageService &_prefs;
};

// Puts MeTabAccounts on the fake store and recorded steps. The same repository object serves the
// sequence, the sign-out use case and the switch use case, so a failure set on it reaches
// whichever one runs.
class MeTabSequence : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        // This is the process-wide instance; it is emptied here and again in TearDown so toasts do
        // not pass between tests.
        AppNotifications::instance().clear();
        steps = std::make_shared<RecordedLeaveSteps>(clock);
        repository = std::make_shared<FakeAccounts>(prefs);
        MeTabAccounts::Dependencies deps;
        // The fixture owns prefs, so this pointer must not delete it.
        deps.prefs = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {});
        deps.steps = steps;
        deps.clock = &clock;
        deps.repository = repository;
        deps.logout = std::make_shared<LogoutAccountUseCase>(repository);
        deps.switcher = std::make_shared<SwitchAccountUseCase>(repository);
        accounts = std::make_shared<MeTabAccounts>(deps);
        // Starts as a signed-in person on a channel; these are values that a finished sign-out has
        // to remove or turn off.
        setString(SessionKeys::authMode, QStringLiteral("logged_in"));
        setBool(SessionKeys::isUserLogin, true);
        setString(PttSessionKeys::activeChannelName, QStringLiteral("Dispatch"));
    }
    // A picture kept for one account, in a file of the own-picture folder.
    QString keepPictureFor(const QString &id)
    {
        const QString scope = CustomerAccountScope::scopeId(QStringLiteral("srv-1"), id);
        // The number is worked out from the id to keep the files of different accounts apart: "me"
        // gives 2 * 1000 + 109 = 2109 and "newest" gives 6 * 1000 + 110 = 6110.
        const auto path = writeOwnPictureFile(ownPictureFolder(), QByteArray("png"), id.size() * 1000 + id.at(0).unicode());
        setString(CustomerAccountScope::scopedKey(OwnPictureKeys::path, scope), path.value_or(QString()));
        setString(CustomerAccountScope::scopedKey(OwnPictureKeys::preset, scope), QStringLiteral("oak"));
        return path.value_or(QString());
    }
    std::optional<QString> keptPictureOf(const QString &id, const QString &key)
    {
        return string(CustomerAccountScope::scopedKey(key, CustomerAccountScope::scopeId(QStringLiteral("srv-1"), id)));
    }
    void TearDown() override { AppNotifications::instance().clear(); }

    // A stored account of srv-1, signed in here when it has a token.
    void account(const QString &id, bool token, std::optional<QDateTime> created = std::nullopt)
    {
        AccountProfileEntity a;
        a.id = id;
        a.serverId = QStringLiteral("srv-1");
        a.displayName = id.toUpper();
        a.createdAt = created;
        repository->accounts.append(a);
        if (token)
            setSecure(CustomerAccountScope::scopedKey(SessionKeys::apiToken, CustomerAccountScope::scopeId(a.serverId, id)),
                QStringLiteral("t-") + id);
    }
    // Sets the active account in the store directly, without the repository, so it leaves no entry
    // in the recorded calls.
    void makeActive(const QString &id)
    {
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), id));
    }
    // The id must belong to an account added before: indexOf gives -1 otherwise, which is no valid
    // index for at().
    bool signedIn(const QString &id) { return runUntilDone(accounts->hasSavedSession(repository->accounts.at(indexOf(id)))); }
    qsizetype indexOf(const QString &id) const
    {
        for (qsizetype i = 0; i < repository->accounts.size(); ++i)
            if (repository->accounts[i].id == id)
                return i;
        return -1;
    }
    // Runs a sign-out on virtual time; the limit's clock is advanced by hand.
    Shared<SignOutOutcome> startSignOut() { return Shared<SignOutOutcome>::start(accounts->signOut()); }

    std::shared_ptr<RecordedLeaveSteps> steps;
    std::shared_ptr<FakeAccounts> repository;
    std::shared_ptr<MeTabAccounts> accounts;
};

// With no other account to take over, the whole device is cleared.
TEST_F(MeTabSequence, TheOnlyAccountSignsOutInOrderAndTheDeviceIsCleared)
{
    account(QStringLiteral("a"), true);
    makeActive(QStringLiteral("a"));
    const QString picture = keepPictureFor(QStringLiteral("a"));
    ASSERT_TRUE(QFile::exists(picture));
    const SignOutOutcome outcome = runUntilDone(startSignOut());
    EXPECT_EQ(outcome.ending, SignOutEnding::cleared);
    EXPECT_FALSE(outcome.serverUnreachable);
    // The order is part of the check. "directory" is missing because this sequence does not call
    // that step, and "audio" comes last as part of clearing the device.
    EXPECT_EQ(steps->done, QStringList({ "leave", "caches", "written", "permissions", "presence", "live link", "capabilities", "audio" }));
    EXPECT_EQ(repository->calls, QStringList { QStringLiteral("logout a") });
    EXPECT_FALSE(string(SessionKeys::authMode));
    // The fallback is true, so a key that was merely removed would fail here: the flag has to be
    // stored as false.
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
    EXPECT_FALSE(string(PttSessionKeys::activeChannelName));
    EXPECT_FALSE(CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-1")));
    // The photo of the account that left stays neither in the keys nor on the disk.
    EXPECT_FALSE(keptPictureOf(QStringLiteral("a"), OwnPictureKeys::path));
    EXPECT_FALSE(keptPictureOf(QStringLiteral("a"), OwnPictureKeys::preset));
    EXPECT_FALSE(QFile::exists(picture));
    // This key names the step the sequence was stuck in when the limit struck; a run that ends by
    // itself leaves none.
    EXPECT_FALSE(string(MeTabAccounts::hungAtKey));
}

// The server refuses the sign-out, yet the person must not stay signed in on the device. The
// outcome carries the failure, and the other account still takes over.
TEST_F(MeTabSequence, AFailedServerSignOutStillLeavesNoSessionAndSaysSo)
{
    account(QStringLiteral("a"), true, QDateTime::fromSecsSinceEpoch(100));
    account(QStringLiteral("b"), true, QDateTime::fromSecsSinceEpoch(200));
    makeActive(QStringLiteral("a"));
    repository->failLogout = true;
    const SignOutOutcome outcome = runUntilDone(startSignOut());
    EXPECT_TRUE(outcome.serverUnreachable);
    EXPECT_EQ(outcome.ending, SignOutEnding::handedOver);
    EXPECT_FALSE(signedIn(QStringLiteral("a"))) << "its scope was cleared although the use case failed";
    EXPECT_EQ(CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-1")), QStringLiteral("b"));
}

// The dates set traps: "me" is newer than the others with a session but is the one leaving, and
// "no-token" is the newest of all but has no session. That leaves 200, then 100, with the undated
// account last.
TEST_F(MeTabSequence, TheNewestOtherSignedInAccountTakesOver)
{
    account(QStringLiteral("me"), true, QDateTime::fromSecsSinceEpoch(300));
    account(QStringLiteral("old"), true, QDateTime::fromSecsSinceEpoch(100));
    account(QStringLiteral("undated"), true);
    account(QStringLiteral("newest"), true, QDateTime::fromSecsSinceEpoch(200));
    account(QStringLiteral("no-token"), false, QDateTime::fromSecsSinceEpoch(900));
    makeActive(QStringLiteral("me"));
    // Starts from "guest" so that the "logged_in" found after the handover must have been written
    // by it.
    setString(SessionKeys::authMode, QStringLiteral("guest"));
    // Pictures for both accounts, to show that the cleaning goes by account and does not empty the
    // folder.
    const QString mine = keepPictureFor(QStringLiteral("me"));
    const QString theirs = keepPictureFor(QStringLiteral("newest"));

    const auto others = runUntilDone(accounts->signedInAccountsExcept(QStringLiteral("me")));
    QStringList order;
    for (const auto &a : others)
        order << a.id;
    EXPECT_EQ(order, QStringList({ "newest", "old", "undated" }));

    const SignOutOutcome outcome = runUntilDone(startSignOut());
    EXPECT_EQ(outcome.ending, SignOutEnding::handedOver);
    EXPECT_FALSE(outcome.serverUnreachable);
    // The sign-out comes before the switch, so the account is left while it is still the active
    // one.
    EXPECT_EQ(repository->calls, QStringList({ "logout me", "switch newest" }));
    EXPECT_EQ(string(SessionKeys::authMode), QStringLiteral("logged_in"));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_FALSE(steps->done.contains(QStringLiteral("audio"))) << "the device is not cleared on a handover";
    // Only the account that left loses its picture; the one taking over shows its own.
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_FALSE(keptPictureOf(QStringLiteral("me"), OwnPictureKeys::path));
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_EQ(keptPictureOf(QStringLiteral("newest"), OwnPictureKeys::path), theirs);
    EXPECT_EQ(OwnPictureKept::read(prefs).path, theirs) << "the card reads the new account's keys";
}

TEST_F(MeTabSequence, WithoutAnActiveAccountTheServerIsNotAsked)
{
    // The account has a token but is not made active, so there is no id to sign out on the server;
    // that is not reported as an unreachable server.
    account(QStringLiteral("a"), true);
    const SignOutOutcome outcome = runUntilDone(startSignOut());
    EXPECT_EQ(repository->calls, QStringList { QStringLiteral("switch a") }) << "no server sign-out";
    EXPECT_FALSE(outcome.serverUnreachable) << "\"Signed out.\"";
    // The stored but inactive account still holds its token, so it takes over.
    EXPECT_EQ(outcome.ending, SignOutEnding::handedOver);
}

// The limit gives up on a hanging step, clears the device, and the chain still running can no
// longer hand over to another account or run any later step when the step lets go.
TEST_F(MeTabSequence, TheLimitIsOneCancellationForTheWholeSequence)
{
    account(QStringLiteral("me"), true, QDateTime::fromSecsSinceEpoch(100));
    account(QStringLiteral("other"), true, QDateTime::fromSecsSinceEpoch(200));
    makeActive(QStringLiteral("me"));
    // Presence comes before the server sign-out and the handover, so a hang there shows whether
    // those later parts still run.
    steps->hangIn = QStringLiteral("presence");

    Shared<SignOutOutcome> run = startSignOut();
    // Lets the sequence run up to the hanging step. The virtual clock stands still meanwhile, so
    // none of the limit is used up.
    QCoreApplication::processEvents();
    // One millisecond short of the limit, so that the advance of 1 further down is the one that
    // ends the run.
    clock.advance(MeTabAccounts::signOutLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run.isDone()) << "not before 12 s";
    EXPECT_EQ(accounts->stepReached(), QStringLiteral("saying goodbye"));
    clock.advance(1);
    const SignOutOutcome outcome = runUntilDone(run);
    EXPECT_EQ(outcome.ending, SignOutEnding::clearedByLimit);
    // The sequence never got as far as asking the server, so the outcome must not claim that it
    // was signed out there.
    EXPECT_TRUE(outcome.serverUnreachable);
    EXPECT_EQ(string(MeTabAccounts::hungAtKey), QStringLiteral("saying goodbye"));
    EXPECT_FALSE(string(SessionKeys::authMode));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));

    // The hanging step lets go: nothing after it runs.
    clock.advance(60000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // "presence" appears now because the step finished after being let go; the live link, which
    // would be next, does not follow.
    EXPECT_EQ(steps->done, QStringList({ "leave", "caches", "written", "permissions", "presence" }));
    EXPECT_TRUE(repository->calls.isEmpty()) << "neither the server sign-out nor a handover ran";
    EXPECT_FALSE(string(SessionKeys::authMode)) << "no late \"logged_in\"";
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
    EXPECT_FALSE(CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-1")));
    // The server sign-out did not run, so the fake store cleared nothing: the token was removed by
    // the clearing at the limit. The other account's token stays, since it was not the one
    // leaving.
    EXPECT_FALSE(signedIn(QStringLiteral("me"))) << "the account signed out of keeps no session";
    EXPECT_TRUE(signedIn(QStringLiteral("other")));
}

// A handover's switch still under way when the limit strikes ends after the clearing: the device
// stays cleared, not left with the other account active.
TEST_F(MeTabSequence, ASwitchThatEndsAfterTheLimitLeavesTheDeviceCleared)
{
    account(QStringLiteral("me"), true);
    account(QStringLiteral("other"), true);
    makeActive(QStringLiteral("me"));
    repository->hangSwitchOn = &clock;

    Shared<SignOutOutcome> run = startSignOut();
    // The switch comes after several steps and lookups, so the test waits until it has really
    // begun; advancing earlier could strike a different step.
    ASSERT_TRUE(waitUntil([&] { return repository->calls.contains(QStringLiteral("switch other")); }));
    clock.advance(MeTabAccounts::signOutLimitMs);
    EXPECT_EQ(runUntilDone(run).ending, SignOutEnding::clearedByLimit);
    // The recorded step is the search for a successor, which covers the switch as well.
    EXPECT_EQ(string(MeTabAccounts::hungAtKey), QStringLiteral("looking for another account here"));

    clock.advance(60000);
    // From here the late switch has made the other account active in the store.
    ASSERT_TRUE(waitUntil([&] { return repository->switched.contains(QStringLiteral("other")); }));
    // The sequence has to undo that write, which happens a little later, hence the wait for the
    // active account to disappear instead of a single look.
    EXPECT_TRUE(waitUntil([&] { return !CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-1")); }, 2000))
        << "active: " << CustomerAccountScope::activeAccountIdForServer(prefs, QStringLiteral("srv-1")).value_or(QString()).toStdString();
    EXPECT_FALSE(string(SessionKeys::authMode));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
}

// A handover whose switch fails: nobody is signed in here then, rather than a "logged_in" flag
// over an account that did not become active.
TEST_F(MeTabSequence, AHandoverThatFailsClearsTheDevice)
{
    account(QStringLiteral("me"), true);
    account(QStringLiteral("other"), true);
    makeActive(QStringLiteral("me"));
    repository->failSwitch = true;
    const SignOutOutcome outcome = runUntilDone(startSignOut());
    // Plain cleared, not clearedByLimit: the switch failed at once and the sequence finished
    // within its time.
    EXPECT_EQ(outcome.ending, SignOutEnding::cleared);
    EXPECT_FALSE(string(SessionKeys::authMode));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
}

// ---- the tab ----

// Toasts drawn nowhere, but kept as if they were.
class PresentOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

// Adds the controller to the sequence fixture. It gets its own notifications object with an
// overlay that counts as available, while the router is the process-wide one.
class MeTabScreen : public MeTabSequence
{
protected:
    void SetUp() override
    {
        MeTabSequence::SetUp();
        MeTabController::Dependencies deps;
        deps.prefs = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {});
        deps.accounts = accounts;
        deps.router = &AppRouter::instance();
        deps.toasts = &notifications;
        tab = std::make_unique<MeTabController>(deps);
    }
    void TearDown() override
    {
        // The controller goes before the base fixture takes down what it was built on.
        tab.reset();
        MeTabSequence::TearDown();
    }
    // Collects the queued messages as well as the visible ones, so a toast that is waiting its
    // turn behind others is still found.
    QStringList toasts() const
    {
        QStringList out;
        for (AppToast *toast : notifications.visibleToasts())
            out << toast->message();
        for (AppToast *toast : notifications.queuedToasts())
            out << toast->message();
        return out;
    }
    AppNotifications notifications { std::make_unique<PresentOverlay>(), clock, nullptr };
    std::unique_ptr<MeTabController> tab;
};

TEST_F(MeTabScreen, TheCardReadsTheStoreOnEachBuild)
{
    setString(SessionKeys::authMode, QStringLiteral("guest"));
    // SetUp stored a channel name, which would win over the room name, so it is removed to reach
    // the fallback.
    runUntilDone(prefs.removeKey(PttSessionKeys::activeChannelName));
    setString(PttSessionKeys::roomName, QStringLiteral("ch-lobby"));
    // The card takes its values from the store when it is rebuilt, so the changed keys show only
    // after this call.
    tab->rebuild();
    EXPECT_FALSE(tab->loggedIn()) << "the guest pill shows";
    EXPECT_EQ(tab->connectionLabel(), QStringLiteral("ch-lobby")) << "the room when no channel name is stored";
    EXPECT_EQ(tab->name(), QStringLiteral("Guest"));
    EXPECT_EQ(tab->initial(), QStringLiteral("G"));
    setString(PttSessionKeys::activeChannelName, QStringLiteral("Dispatch"));
    setString(SessionKeys::authMode, QStringLiteral("logged_in"));
    // No name was stored for the first build, which gave "Guest" and "G"; this one is shown
    // without its spaces.
    setString(PttSessionKeys::displayName, QStringLiteral("  Olive "));
    tab->rebuild();
    EXPECT_TRUE(tab->loggedIn());
    EXPECT_EQ(tab->connectionLabel(), QStringLiteral("Dispatch"));
    EXPECT_EQ(tab->name(), QStringLiteral("Olive"));
}

// Accounts without a token do not count: three stored accounts with one session give an empty
// list, and adding a second session gives exactly two rows.
TEST_F(MeTabScreen, TheAccountsListShowsFromTwoSignedInAccounts)
{
    account(QStringLiteral("a"), true);
    account(QStringLiteral("b"), false);
    account(QStringLiteral("c"), false);
    makeActive(QStringLiteral("a"));
    runUntilDone(tab->loadAccountsAsync());
    EXPECT_FALSE(tab->accountsLoading());
    EXPECT_TRUE(tab->accounts().isEmpty()) << "one signed-in account: no list, only \"Add account\"";

    account(QStringLiteral("d"), true);
    runUntilDone(tab->loadAccountsAsync());
    // Ends the test on a wrong size, because the two rows are read by index below.
    ASSERT_EQ(tab->accounts().size(), 2);
    const QVariantMap first = tab->accounts().at(0).toMap();
    const QVariantMap second = tab->accounts().at(1).toMap();
    EXPECT_EQ(first.value(QStringLiteral("id")), QStringLiteral("a"));
    EXPECT_TRUE(first.value(QStringLiteral("active")).toBool());
    EXPECT_FALSE(second.value(QStringLiteral("active")).toBool());
    EXPECT_EQ(second.value(QStringLiteral("connection")), QStringLiteral("srv-1")) << "no server profile: the server id";
    // The name in the question is the display name, which the helper makes from the id in upper
    // case.
    EXPECT_EQ(tab->removeQuestion(QStringLiteral("d")), QStringLiteral("Remove D from this device? You can sign in again later."));
}

// A failed switch keeps the flags and the tab, and says why; a good one forgets the outgoing
// account's directory and ranks as well.
TEST_F(MeTabScreen, AFailedSwitchChangesNothingAndSaysWhy)
{
    account(QStringLiteral("a"), true);
    account(QStringLiteral("b"), true);
    makeActive(QStringLiteral("a"));
    // These are the opposite of what a successful switch writes, so an early write before the
    // failure would be noticed.
    setString(SessionKeys::authMode, QStringLiteral("guest"));
    setBool(SessionKeys::isUserLogin, false);
    runUntilDone(tab->loadAccountsAsync());
    repository->failSwitch = true;
    const QString before = AppRouter::instance().location();
    runUntilDone(tab->switchAccountAsync(QStringLiteral("b")));
    EXPECT_EQ(string(SessionKeys::authMode), QStringLiteral("guest"));
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_EQ(AppRouter::instance().location(), before) << "stays on the tab";
    EXPECT_TRUE(toasts().contains(QStringLiteral("That account needs to sign in again."))) << toasts().join(u'|').toStdString();

    repository->failSwitch = false;
    // The failed attempt may have run some steps already; clearing the record makes the list below
    // belong to the second attempt alone.
    steps->done.clear();
    runUntilDone(tab->switchAccountAsync(QStringLiteral("b")));
    EXPECT_EQ(string(SessionKeys::authMode), QStringLiteral("logged_in"));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));
    // A switch shares its first three steps with a sign-out, then forgets the directory. It does
    // not stop permissions or presence and does not reset the audio mode.
    EXPECT_EQ(steps->done, QStringList({ "leave", "caches", "written", "directory" }));
}

// Storing the answer and showing the toast are separate: a saved name is written and announced to
// listeners even while the tab is hidden.
TEST_F(MeTabScreen, TheAboutYouAnswerIsStoredEvenWhenTheTabWentAway)
{
    // The signal object is process-wide, so listeners outside the tab can hear that the own
    // profile changed.
    QSignalSpy raised(&OwnProfileSignal::instance(), &OwnProfileSignal::notified);
    setString(PttSessionKeys::displayName, QStringLiteral("Old"));

    // Nothing saved: nothing written, no toast.
    runUntilDone(tab->aboutYouAnswered(AboutYouResult {}));
    runUntilDone(tab->aboutYouAnswered(std::nullopt));
    EXPECT_EQ(raised.count(), 0);

    // A name that waits for an operator keeps the old one, with the hourglass toast.
    runUntilDone(tab->aboutYouAnswered(AboutYouResult { QStringLiteral("New"), false, false, true, false }));
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Old"));
    // The signal is raised although the stored name did not change, because the answer has reached
    // the server and something now waits there.
    EXPECT_EQ(raised.count(), 1);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Sent. Your new name goes up once an operator has allowed it.")));

    notifications.clear();
    // Marks the tab as not shown while its controller lives on, which is what leaves the saved
    // name without a toast.
    tab->setShown(false);
    runUntilDone(tab->aboutYouAnswered(AboutYouResult { QStringLiteral("Newer"), true, false, false, false }));
    EXPECT_EQ(string(PttSessionKeys::displayName), QStringLiteral("Newer"));
    EXPECT_EQ(raised.count(), 2);
    EXPECT_TRUE(toasts().isEmpty()) << "the toast needs the tab";
}

TEST_F(MeTabScreen, TheReportAnswersAndTheCallHistoryTile)
{
    // The answer has three meanings: an invalid QVariant is a dismissed sheet, true a report that
    // was sent and false one that failed. Reading it as a plain bool would turn a dismissal into a
    // failure.
    tab->reportAnswered(QVariant());
    EXPECT_TRUE(toasts().isEmpty()) << "a dismissed sheet says nothing";
    tab->reportAnswered(true);
    EXPECT_TRUE(toasts().contains(MeTabController::reportSent));
    notifications.clear();
    tab->reportAnswered(false);
    EXPECT_TRUE(toasts().contains(MeTabController::reportFailed));
    notifications.clear();
    tab->openCallHistory();
    EXPECT_TRUE(toasts().isEmpty()) << "the history is in this build: " << toasts().join(u'|').toStdString();
}

} // namespace
