// The ask-somebody sheet against the simulated panel: each ask is one invitation, and each of the
// server's refusals reaches the user as its toast with the "Ask" offered again.
#include "application/presentation/screens/ptt/widgets/put_somebody_on_the_channel_state.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/channel_invites.h"
#include "core/notifications/live_event_notifier.h"
#include "core/ptt/ptt_session_keys.h"

#include "../../../../../core/live_state/signed_in_panel.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;
using testing::waitUntil;

// Asks several people onto a channel through the sheet's state object and compares what the user
// would see with a table of expected outcomes. Each row stores a room in the preferences, empties
// the toasts, opens a new sheet over a listed directory and asks one person, then checks the
// sheet's mark and its toast. Preferences, toasts and notifier belong to the fixture and outlast
// each sheet, so what the asks left in the notifier can still be checked after the loop. The
// panel's own list of sent invitations is read last.
class PresentOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

class QuietNotifierNeighbours final : public NotifierNeighbours
{
public:
    void play(NotifierCue) override { }
    bool appOnScreen() const override { return true; }
    QString label(qint64, const QString &fallback) const override { return fallback; }
};

// The directory is not the subject here: it finds whoever the test lists.
class Listed final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override
    {
        // A copy: the list is handed out again on the next search.
        QList<DirectoryMember> found = people;
        co_return found;
    }
    QList<DirectoryMember> people;
};

class PutSomebodyOnTheChannelPanelTest : public testing::SignedInPanel
{
protected:
    // Gives 0 when no account has the login; the test asserts an id above 0 before using it.
    static qint64 userIdOf(const QString &login)
    {
        for (const auto &entry : runUntilDone(PanelFixture::state()).value("accounts").toArray()) {
            if (entry.toObject().value("login").toString() == login)
                return entry.toObject().value("user_id").toInteger();
        }
        return 0;
    }
    std::unique_ptr<PutSomebodyOnTheChannelState> openSheet()
    {
        PutSomebodyOnTheChannelState::Dependencies deps { prefs, members, &toasts, &notifier, &clock };
        auto sheet = std::make_unique<PutSomebodyOnTheChannelState>(deps);
        sheet->search(QStringLiteral("anybody"));
        // An EXPECT, since gtest's ASSERT returns without a value and would not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(waitUntil([&] { return sheet->resultCount() == members->people.size(); }, 3000));
        return sheet;
    }
    // Joins the toasts on screen with those still queued, so a second toast waiting its turn also
    // breaks the check for exactly one.
    std::vector<AppToast *> shown() const
    {
        std::vector<AppToast *> all = toasts.visibleToasts();
        for (AppToast *toast : toasts.queuedToasts())
            all.push_back(toast);
        return all;
    }

    std::shared_ptr<Listed> members = std::make_shared<Listed>();
    AppNotifications toasts { std::make_unique<PresentOverlay>(), clock, nullptr };
    // Built from toasts, so it must stay declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    LiveEventNotifier notifier { toasts, std::make_shared<QuietNotifierNeighbours>(), clock };
};

} // namespace

TEST_F(PutSomebodyOnTheChannelPanelTest, EachAskIsOneInvitationAndEachRefusalSaysWhy)
{
    const auto visitor = runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
        { "display_name", "Vic Visitor" }, { "branch", QJsonValue() }, { "channels", QJsonArray { "ch-lobby" } } }));
    const qint64 vic = visitor.value("user_id").toInteger();
    const qint64 agent = userIdOf(QStringLiteral("field.agent"));
    ASSERT_GT(vic, 0);
    ASSERT_GT(agent, 0);
    members->people = { DirectoryMember { .id = vic, .name = QStringLiteral("Vic Visitor"), .team = std::nullopt },
        DirectoryMember { .id = agent, .name = QStringLiteral("Field Agent"), .team = std::nullopt },
        DirectoryMember { .id = 999999, .name = QStringLiteral("Nobody Known"), .team = std::nullopt } };

    const struct
    {
        const char *room;
        qint64 user;
        // Whether the person is still marked as asked once the answer is in; only the first row,
        // the accepted one, expects it.
        bool stays;
        AppToastType type;
        QString text;
        QString key;
    } cases[] = {
        { "ch-dispatch", vic, true, AppToastType::success, QStringLiteral("Asked Vic Visitor to join"),
            QStringLiteral("invite-sent-%1").arg(vic) },
        { "ch-dispatch", agent, false, AppToastType::info,
            QStringLiteral("Field Agent is not on the list for this channel. An operator has to add them first."),
            QStringLiteral("invite-not-allowed-%1").arg(agent) },
        { "ch-nowhere", vic, false, AppToastType::error, QStringLiteral("This account cannot invite people onto a channel."),
            QStringLiteral("invite-not-yours") },
        { "ch-dispatch", 999999, false, AppToastType::error, QStringLiteral("That invitation was not sent. Try again."),
            QStringLiteral("invite-failed") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QString::fromLatin1(c.room)));
        // Without this the toast of the row before would end the wait below at once.
        toasts.clear();
        auto sheet = openSheet();
        sheet->ask(c.user);
        // The answer may arrive before or after ask() returns: either the mark is already set or
        // the toast is already there.
        EXPECT_TRUE(sheet->isAsked(c.user) || !shown().empty());
        ASSERT_TRUE(waitUntil([&] { return !shown().empty(); }, 5000));
        // Read only after the toast has come, because a refused ask may be marked until its answer
        // arrives.
        EXPECT_EQ(sheet->isAsked(c.user), c.stays);
        ASSERT_EQ(shown().size(), 1);
        EXPECT_EQ(shown().front()->message(), c.text);
        EXPECT_EQ(shown().front()->type(), c.type);
        EXPECT_EQ(shown().front()->key(), c.key);
    }
    // Vic is accepted in the first row and refused in the third, so the later refusal must not
    // undo what the first one recorded.
    EXPECT_FALSE(notifier.asked(vic)) << "a sent invitation's live echo is already said";
    EXPECT_TRUE(notifier.asked(agent)) << "a refused one is not";

    // The invitation the panel holds is the one sent, to the channel joined.
    const auto pending = runUntilDone(ChannelInvitesService(*prefs).sent());
    // Four asks were made and one is held, so the three refused ones left nothing behind on the
    // panel.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().channelId, QStringLiteral("ch-dispatch"));
}

} // namespace zelmor
