/*
 * Follows the read-aloud card from its snapshot to its signals. fromSnapshot() takes a time and a
 * snapshot and picks the state label, toView() turns the result into a map using a language
 * naming, and that map is written to the card's view property. The first test checks the view
 * model alone; the second puts the card in a window and clicks it. Nothing binds the snapshot to
 * the card, so each change to it needs a new write before the card can show it.
 */
#include "features/cli_009/cli_009_notification_workflow.h"

#include "../../application/presentation/host_window.h"

#include <QQmlProperty>
#include <QSignalSpy>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Fixed names for the two tags that ready() uses, so the view does not depend on the system's
// languages. Another tag comes back unchanged.
class Names : public SpokenLanguageNaming
{
public:
    QString name(const QString &tag) const override
    {
        return tag == QLatin1String("fa-IR") ? QStringLiteral("Persian (Iran)")
            : tag == QLatin1String("en-GB")  ? QStringLiteral("English (UK)")
                                             : tag;
    }
    QString headline(const QString &name, const QString &state) const override { return name + QStringLiteral(" / ") + state; }
};

// The starting point whose label is tts.label.ready: allowed, enabled, with voices, no error and
// no mute. Each case changes only the fields it is about. fa-IR still needs its download, which is
// what the help case builds on.
Cli009NotificationWorkflowSnapshot ready()
{
    Cli009NotificationWorkflowSnapshot s;
    s.policyAllows = true;
    s.enabled = true;
    s.voices = { QStringLiteral("en-GB"), QStringLiteral("fa-IR") };
    s.languageStates
        = { { QStringLiteral("en-GB"), QStringLiteral("ready") }, { QStringLiteral("fa-IR"), QStringLiteral("needsDownload") } };
    s.selectedLanguage = QStringLiteral("en-GB");
    s.chatsToRead = { QStringLiteral("private"), QStringLiteral("team") };
    s.repeatCount = 2;
    s.repeatIntervalSeconds = 8;
    return s;
}

} // namespace

TEST(Cli009NotificationWorkflow, StateAndLabelFollowTheFirstMatch)
{
    // A fixed time, so the mute cases do not depend on when the test runs.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    auto denied = ready();
    // Also loading and without voices, so that the expected label shows the policy winning over
    // both.
    denied.policyAllows = false;
    denied.loading = true;
    denied.voices.clear();
    auto loading = ready();
    loading.loading = true;
    auto off = ready();
    off.enabled = false;
    auto broken = ready();
    broken.errorText = QStringLiteral("engine failed");
    auto empty = ready();
    empty.voices.clear();
    auto muted = ready();
    muted.mutedUntil = now.addSecs(60);
    auto wasMuted = ready();
    // Muted until 11:00 while it is 12:00: a mute that has run out counts as none, so the label is
    // ready again. The case before it runs until 12:01 and is still muted.
    wasMuted.mutedUntil = now.addSecs(-3600);
    // Apart from the denied case each snapshot departs from ready() in one field, so its label can
    // come from that field alone.
    const std::pair<Cli009NotificationWorkflowSnapshot, const char *> cases[]
        = { { denied, "tts.label.denied" }, { loading, "tts.label.loading" }, { off, "tts.label.disabled" }, { broken, "tts.label.error" },
              { empty, "tts.label.empty" }, { muted, "tts.label.muted" }, { wasMuted, "tts.label.ready" } };
    for (const auto &[snapshot, label] : cases)
        EXPECT_EQ(Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot).labelKey, QLatin1String(label));
    EXPECT_TRUE(Cli009NotificationWorkflowViewModel::fromSnapshot(now, broken).showHelp);
    EXPECT_FALSE(
        Cli009NotificationWorkflowViewModel::fromSnapshot(now, denied).toView(Names()).value(QStringLiteral("inputEnabled")).toBool());

    // This desktop cannot install voices: three browser steps and no button.
    auto help = ready();
    help.languageHelp = QStringLiteral("fa-IR");
    const QVariantMap view
        = Cli009NotificationWorkflowViewModel::fromSnapshot(now, help).toView(Names()).value(QStringLiteral("help")).toMap();
    EXPECT_EQ(view.value(QStringLiteral("stepKeys")).toStringList().size(), 3);
    EXPECT_EQ(view.value(QStringLiteral("stepKeys")).toStringList().first(), QStringLiteral("tts.help.browser1"));
    EXPECT_TRUE(view.value(QStringLiteral("buttonKey")).toString().isEmpty());
}

TEST(Cli009NotificationWorkflow, CardRaisesItsCallbacksAndLocksWhatItMust)
{
    // The real time will do here, as the snapshot has no mute to compare it with.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto snapshot = ready();
    snapshot.languageHelp = QStringLiteral("fa-IR");
    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        // A new window for each look; it is destroyed at the end of the pass, after its picture is
        // saved.
        auto host
            = zt::hostWindow(QStringLiteral("Cli009NotificationWorkflowView { objectName: 'card'; anchors.fill: parent }"), 760, 1500);
        ASSERT_NE(host.window, nullptr);
        QQmlProperty::write(host.find(QStringLiteral("card")), QStringLiteral("view"),
            Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot).toView(Names()));
        QTest::qWait(100);
        zt::saveScreenshot(host.window, QStringLiteral("read-aloud-card") + look.suffix());
    }
    // The label at the end is compared with its English text.
    looks.set(false, QStringLiteral("en"));

    auto host = zt::hostWindow(QStringLiteral("Cli009NotificationWorkflowView { objectName: 'card'; anchors.fill: parent }"), 760, 1500);
    QQuickItem *card = host.find(QStringLiteral("card"));
    snapshot.enabled = false;
    QQmlProperty::write(card, QStringLiteral("view"), Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot).toView(Names()));
    QTest::qWait(50);
    // Read aloud off: test voice and the previews are off, phone voices and mute still work.
    EXPECT_FALSE(zt::findVisual(host.window->contentItem(), QStringLiteral("cli009TestVoice"))->isEnabled());
    EXPECT_FALSE(zt::findVisual(host.window->contentItem(), QStringLiteral("cli009Preview-manageVek"))->isEnabled());
    // Spied on by signature because the card is known here only as a QQuickItem, which declares
    // none of these signals. The argument types must match the card's signal, or the spy stays
    // empty.
    QSignalSpy phone(card, SIGNAL(openPhoneVoices()));
    QSignalSpy mute(card, SIGNAL(mute(int)));
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("cli009PhoneVoices")));
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("cli009Mute30")));
    EXPECT_EQ(phone.count(), 1);
    // Asserted, not just expected, since first() on an empty spy is not allowed.
    ASSERT_EQ(mute.count(), 1);
    EXPECT_EQ(mute.first().first().toInt(), 30);

    // The same card is switched back on, so this also checks that it leaves the disabled state on
    // a new view.
    snapshot.enabled = true;
    QQmlProperty::write(card, QStringLiteral("view"), Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot).toView(Names()));
    QTest::qWait(50);
    QSignalSpy preview(card, SIGNAL(preview(QString)));
    QSignalSpy filter(card, SIGNAL(filterChosen(QString)));
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("cli009Preview-teamChat")));
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("filter-botsOnly")));
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.first().first().toString(), QStringLiteral("teamChat"));
    ASSERT_EQ(filter.count(), 1);
    EXPECT_EQ(filter.first().first().toString(), QStringLiteral("botsOnly"));

    // Denied: the sections show but take no input.
    snapshot.policyAllows = false;
    QQmlProperty::write(card, QStringLiteral("view"), Cli009NotificationWorkflowViewModel::fromSnapshot(now, snapshot).toView(Names()));
    QTest::qWait(50);
    // Made after the new view was written, so it counts signals of this step only.
    QSignalSpy test(card, SIGNAL(testVoice()));
    zt::click(host.window, zt::findVisual(host.window->contentItem(), QStringLiteral("cli009TestVoice")));
    EXPECT_EQ(test.count(), 0);
    // Shows that the denied view did reach the card, so the missing signal is not due to an old
    // view.
    EXPECT_EQ(
        QQmlProperty::read(zt::findVisual(host.window->contentItem(), QStringLiteral("cli009Label")), QStringLiteral("text")).toString(),
        QStringLiteral("Turned off for this account"));
}
