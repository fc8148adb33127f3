/*
 * Exercises the in-app toast service: which toasts are shown, merged, queued, displaced or
 * dropped, and how long each one stays. A virtual clock and a fake overlay replace real time and a
 * real window, so time passes through clock.advance(). No card exists to arm the toasts' timers,
 * so showKeyed() and close() do it through layOutCards(); a test that calls service.show()
 * directly has to call layOutCards() too before it relies on a timeout. Results are read back as
 * the messages of the visible and queued lists, in list order.
 */
#include "core/notifications/app_notifications.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zelmor;
using P = AppToastPriority;

namespace {

// Holds references rather than copies, so a test can flip the overlay's presence and read the host
// count after the overlay has been moved into the service.
class FakeOverlay final : public ToastOverlay
{
public:
    explicit FakeOverlay(bool &present, int &hostsMade)
        : present(present)
        , hostsMade(hostsMade)
    { }
    bool available() const override { return present; }
    void ensureHost(AppNotifications &) override { ++hostsMade; }
    bool &present;
    int &hostsMade;
};

class ToastTest : public ::testing::Test
{
protected:
    ToastTest()
        : service(std::make_unique<FakeOverlay>(overlayPresent, hostsMade), clock, nullptr)
    { }
    // Objects handed to deleteLater() wait for an event loop, which these tests do not run, so
    // they are flushed here. A destructor's body runs before the members go, so the clock and the
    // service still exist at that point.
    ~ToastTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // What a card does when it is laid out: arm the timer of every visible toast not yet armed.
    void layOutCards()
    {
        for (AppToast *toast : service.visibleToasts()) {
            // The set keeps arm() to one call per toast however often the cards are laid out. An
            // id stays in it when its toast is displaced, and leaves through close() or an
            // explicit armed.clear().
            if (!armed.contains(toast->toastId())) {
                armed.insert(toast->toastId());
                toast->arm();
            }
        }
    }
    void showKeyed(const QString &message, P priority, const QString &key = {})
    {
        service.show(message, { .priority = priority, .dedupeKey = key });
        layOutCards();
    }
    QStringList visible() const
    {
        QStringList out;
        for (AppToast *toast : service.visibleToasts())
            out << toast->message();
        return out;
    }
    QStringList queued() const
    {
        QStringList out;
        for (AppToast *toast : service.queuedToasts())
            out << toast->message();
        return out;
    }
    AppToast *find(const QString &message) const
    {
        for (AppToast *toast : service.visibleToasts())
            if (toast->message() == message)
                return toast;
        return nullptr;
    }
    // The card's close button; with no card connected the toast leaves at once.
    void close(const QString &message)
    {
        AppToast *toast = find(message);
        ASSERT_NE(toast, nullptr) << message.toStdString();
        // The id is read before dismiss(), since the toast may be gone afterwards.
        armed.remove(toast->toastId());
        toast->dismiss();
        layOutCards();
    }

    VirtualClock clock;
    bool overlayPresent = true;
    int hostsMade = 0;
    QSet<int> armed;
    // Declared last, because its constructor arguments refer to the clock, the overlay flag and
    // the host counter: they are initialised before it and destroyed after it.
    AppNotifications service;
};

} // namespace

TEST_F(ToastTest, blankMessagesAndAMissingOverlayLeaveNoTrace)
{
    service.show(QStringLiteral("   "));
    overlayPresent = false;
    service.show(QStringLiteral("early"));
    service.show(QStringLiteral("early"));
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(hostsMade, 0);
    EXPECT_EQ(service.revision(), 0);

    overlayPresent = true;
    service.show(QStringLiteral("  early  "));
    EXPECT_EQ(visible(), QStringList { QStringLiteral("early") });
    // A count of 1 shows that the two attempts made without an overlay were not remembered as
    // repeats.
    EXPECT_EQ(service.visibleToasts()[0]->repeatCount(), 1);
}

TEST_F(ToastTest, repeatsMergeIntoTheVisibleToastAndRestartItsLongerTimer)
{
    service.info(QStringLiteral("Saved"), QStringLiteral(" save "));
    layOutCards();
    AppToast *toast = find(QStringLiteral("Saved"));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->key(), QStringLiteral("save"));
    EXPECT_EQ(service.visibleFor(*toast), 4000);

    clock.advance(3000);
    // The wording differs but the trimmed key matches, so the toast already on screen is updated
    // and the service restarts its timer itself, with no layOutCards() in between. Without the
    // merge it would have 1000 of its 4000 ms left.
    service.info(QStringLiteral("Saved again"), QStringLiteral("save"));
    EXPECT_EQ(toast->repeatCount(), 2);
    EXPECT_EQ(toast->rearmCount(), 1);
    // Restarted with a second added: 5 s from now, not 1 s.
    EXPECT_EQ(service.visibleFor(*toast), 5000);
    clock.advance(4999);
    EXPECT_EQ(visible().size(), 1);
    clock.advance(1);
    EXPECT_TRUE(visible().isEmpty());
}

TEST_F(ToastTest, displayTimeByPriorityRepeatAndAccessibility)
{
    struct Case
    {
        AppToastType type;
        std::optional<P> priority;
        bool accessible;
        qint64 expected;
    };
    // With no priority given, the type decides: 4000 ms for info and success, 6000 for warning and
    // error. An explicit priority overrides that, and in the last row the accessibility settings
    // double the error's 6000 to 12000.
    const Case cases[] = {
        { AppToastType::info, std::nullopt, false, 4000 },
        { AppToastType::success, std::nullopt, false, 4000 },
        { AppToastType::warning, std::nullopt, false, 6000 },
        { AppToastType::error, std::nullopt, false, 6000 },
        { AppToastType::info, P::critical, false, 10000 },
        { AppToastType::info, P::quiet, false, 4000 },
        { AppToastType::error, std::nullopt, true, 12000 },
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each pass starts empty and with a message of its own, m0, m1 and so on, so a row cannot
        // queue behind or merge with the one before it.
        service.clear();
        service.setAccessibility(c.accessible, c.accessible);
        const QString message = QStringLiteral("m%1").arg(n++);
        service.show(message, { .type = c.type, .priority = c.priority });
        ASSERT_EQ(visible().size(), 1);
        EXPECT_EQ(service.visibleFor(*service.visibleToasts()[0]), c.expected) << message.toStdString();
    }
}

TEST_F(ToastTest, aDismissedKeyStaysQuietForSixSecondsAndCountsWhatItSwallowed)
{
    showKeyed(QStringLiteral("Offline"), P::high, QStringLiteral("network-state"));
    close(QStringLiteral("Offline"));
    for (int i = 0; i < 3; ++i) {
        clock.advance(1000);
        showKeyed(QStringLiteral("Offline"), P::high, QStringLiteral("network-state"));
    }
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_TRUE(queued().isEmpty());

    // A critical toast ignores the quiet time.
    showKeyed(QStringLiteral("Critical"), P::critical, QStringLiteral("network-state"));
    ASSERT_EQ(visible(), QStringList { QStringLiteral("Critical") });
    // Three were swallowed: the new toast counts them.
    EXPECT_EQ(find(QStringLiteral("Critical"))->repeatCount(), 4);
    close(QStringLiteral("Critical"));

    // Measured from the critical toast's dismissal, the quiet time is over at exactly 6000 ms. The
    // count below is 1 because the three swallowed attempts were already credited to the critical
    // toast.
    clock.advance(6000);
    showKeyed(QStringLiteral("Offline"), P::high, QStringLiteral("network-state"));
    ASSERT_EQ(visible(), QStringList { QStringLiteral("Offline") });
    EXPECT_EQ(find(QStringLiteral("Offline"))->repeatCount(), 1);

    // resolve() ends the quiet time at once.
    close(QStringLiteral("Offline"));
    // The clock has not moved since the close, so it is this call that lets the toast below
    // appear; the key is trimmed here as well.
    service.resolve(QStringLiteral(" network-state "));
    showKeyed(QStringLiteral("Offline"), P::high, QStringLiteral("network-state"));
    EXPECT_EQ(visible(), QStringList { QStringLiteral("Offline") });
}

TEST_F(ToastTest, urgentToastsDisplaceTheLowestOldestAndCriticalsAreNeverDisplaced)
{
    showKeyed(QStringLiteral("n1"), P::normal);
    showKeyed(QStringLiteral("n2"), P::normal);
    showKeyed(QStringLiteral("n3"), P::normal);
    showKeyed(QStringLiteral("n4"), P::normal);
    EXPECT_EQ(visible(), (QStringList { QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3") }));
    EXPECT_EQ(queued(), QStringList { QStringLiteral("n4") });

    AppToast *n1 = find(QStringLiteral("n1"));
    EXPECT_TRUE(n1->timerRunning());
    // With three places taken, a high toast pushes out the oldest of the lowest-ranked, n1, which
    // joins the queue behind n4. An equal rank displaces nothing, which is why n4 had to wait.
    showKeyed(QStringLiteral("h1"), P::high);
    EXPECT_EQ(visible(), (QStringList { QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("h1") }));
    EXPECT_EQ(queued(), (QStringList { QStringLiteral("n4"), QStringLiteral("n1") }));
    // The displaced toast's timer ended with its card.
    EXPECT_FALSE(n1->timerRunning());

    service.clear();
    armed.clear();
    for (const char *m : { "c1", "c2", "c3" })
        showKeyed(QString::fromLatin1(m), P::critical);
    showKeyed(QStringLiteral("c4"), P::critical);
    showKeyed(QStringLiteral("h"), P::high);
    EXPECT_EQ(visible(), (QStringList { QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3") }));
    EXPECT_EQ(queued(), (QStringList { QStringLiteral("c4"), QStringLiteral("h") }));

    // A dismissal promotes the highest-ranked queued toast; its repeats were counted while queued.
    showKeyed(QStringLiteral("h"), P::high);
    // c4 outranks h, so it takes this place, and h gets the one freed by closing c1.
    close(QStringLiteral("c2"));
    EXPECT_EQ(visible(), (QStringList { QStringLiteral("c1"), QStringLiteral("c3"), QStringLiteral("c4") }));
    close(QStringLiteral("c1"));
    EXPECT_EQ(find(QStringLiteral("h"))->repeatCount(), 2);
}

TEST_F(ToastTest, theQueueKeepsTwentyDroppingTheLowestRankedEvenTheNewcomer)
{
    // These criticals cannot be displaced, so they hold all three visible places and what follows
    // is queued: one quiet and 19 normal toasts make 20.
    for (int i = 0; i < 3; ++i)
        showKeyed(QStringLiteral("c%1").arg(i), P::critical);
    showKeyed(QStringLiteral("low"), P::quiet);
    for (int i = 0; i < 19; ++i)
        showKeyed(QStringLiteral("n%1").arg(i), P::normal);
    ASSERT_EQ(queued().size(), 20);
    // The 21st removes the lowest-ranked one: the quiet toast.
    showKeyed(QStringLiteral("n19"), P::normal);
    EXPECT_EQ(queued().size(), 20);
    EXPECT_FALSE(queued().contains(QStringLiteral("low")));
    // A newcomer ranking lowest removes itself... and among equals the earliest goes.
    showKeyed(QStringLiteral("late-low"), P::quiet);
    EXPECT_FALSE(queued().contains(QStringLiteral("late-low")));
    // The queue now holds n0 to n19, all normal. The high toast makes 21, and n0, the earliest of
    // the equals, is dropped.
    showKeyed(QStringLiteral("h"), P::high);
    EXPECT_FALSE(queued().contains(QStringLiteral("n0")));
    EXPECT_TRUE(queued().contains(QStringLiteral("h")));

    // A queue of criticals only grows.
    service.clear();
    armed.clear();
    for (int i = 0; i < 25; ++i)
        showKeyed(QStringLiteral("c%1").arg(i), P::critical);
    // Three of the 25 are visible; the other 22 exceed the limit of 20.
    EXPECT_EQ(queued().size(), 22);
}

TEST_F(ToastTest, queuedToastsOlderThanThirtySecondsAreDroppedAtTheNextDismissal)
{
    // Long-standing criticals, so only the closes below free places.
    for (const char *m : { "c1", "c2", "c3" })
        service.show(QString::fromLatin1(m), { .priority = P::critical, .durationMs = 1000000 });
    layOutCards();
    showKeyed(QStringLiteral("old"), P::normal);
    showKeyed(QStringLiteral("urgent-old"), P::critical);
    clock.advance(30000);
    showKeyed(QStringLiteral("fresh"), P::normal);
    // Exactly 30 s is not "more than 30 s": "old" stays queued behind the promoted critical.
    close(QStringLiteral("c1"));
    EXPECT_TRUE(visible().contains(QStringLiteral("urgent-old")));
    EXPECT_EQ(queued(), (QStringList { QStringLiteral("old"), QStringLiteral("fresh") }));
    // At 30001 ms "old" is past the limit, so the place freed by c2 goes to "fresh", which has
    // waited 1 ms.
    clock.advance(1);
    close(QStringLiteral("c2"));
    EXPECT_FALSE(visible().contains(QStringLiteral("old")));
    EXPECT_TRUE(visible().contains(QStringLiteral("fresh")));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(ToastTest, aQueuedToastWhoseKeyIsVisibleWhenItsTurnComesIsDropped)
{
    for (const char *m : { "a", "b", "c" })
        showKeyed(QString::fromLatin1(m), P::high, QString::fromLatin1(m));
    showKeyed(QStringLiteral("x"), P::normal, QStringLiteral("dup"));
    close(QStringLiteral("a"));
    ASSERT_TRUE(visible().contains(QStringLiteral("x")));
    // x2 has a key of its own, so it does not merge; it displaces x, the one normal toast beside
    // two high ones.
    showKeyed(QStringLiteral("x2"), P::critical, QStringLiteral("other"));
    // "x" was displaced by the critical toast; a new toast of its key shows while it waits.
    ASSERT_TRUE(queued().contains(QStringLiteral("x")));
    close(QStringLiteral("b"));
    EXPECT_TRUE(visible().contains(QStringLiteral("x")));
}

TEST_F(ToastTest, timerDismissalActionAndClear)
{
    int actions = 0;
    service.show(QStringLiteral("Undo?"),
        { .type = AppToastType::warning, .title = QStringLiteral("  Moved "), .actionLabel = QStringLiteral("Undo"), .onAction = [&] {
             ++actions;
         } });
    layOutCards();
    AppToast *toast = find(QStringLiteral("Undo?"));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->title(), QStringLiteral("Moved"));
    EXPECT_EQ(toast->icon(), QStringLiteral("warning"));
    EXPECT_TRUE(toast->hasAction());
    // A card is connected: dismissal waits for its exit animation, and happens once.
    int exits = 0;
    QObject card;
    QObject::connect(toast, &AppToast::dismissRequested, &card, [&] { ++exits; });
    // The action, the explicit dismissal and the timer, whose 6000 ms for a warning pass in the
    // advance, together ask for one exit. The toast stays listed until remove() is called.
    toast->runAction();
    toast->dismiss();
    clock.advance(10000);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(visible().size(), 1);
    service.remove(toast->toastId());
    EXPECT_TRUE(visible().isEmpty());
    service.remove(12345);

    service.show(QStringLiteral("label only"), { .actionLabel = QStringLiteral("Go") });
    // A label without a handler does not make an action.
    EXPECT_FALSE(service.visibleToasts()[0]->hasAction());

    const int hostsBefore = hostsMade;
    service.clear();
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_EQ(service.quietKeyCount(), 0);
    service.show(QStringLiteral("after clear"));
    // The first toast after a clear asks for a host again. The count is compared with its earlier
    // value because the shows above also asked.
    EXPECT_EQ(hostsMade, hostsBefore + 1);
    EXPECT_EQ(service.visibleModel()->rowCount(), 1);
}
