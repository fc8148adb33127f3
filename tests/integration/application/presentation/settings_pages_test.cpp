// The settings sub-pages in the real program against the simulated panel: reached from the
// settings home (or by their route names), working on the real services.
#include "signed_in_app_fixture.h"

#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/settings/settings_controller.h"
#include "application/presentation/screens/settings/settings_tts_page.h"
#include "application/presentation/screens/sos/sos_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/prepared_messages.h"
#include "core/navigation/app_router.h"
#include "core/sensors/shake_controller.h"
#include "core/sensors/shake_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/sound_platform.h"
#include "core/services/tts/tts_service.h"

#include "bench_figures.h"
#include "panel_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QtTest/QTest>

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;

namespace {

// Prefix of the customer endpoints, joined in front of a path when answers are queued or requests
// are looked up, so "/chat/unblock" becomes "/api/customer/v1/chat/unblock". The paths given to
// PanelFixture::control go without it.
const QString api = QStringLiteral("/api/customer/v1");

// Joins several lambdas into one callable by inheriting from them all. The using-declaration
// brings their call operators into one scope; without it a call would be ambiguous between the
// bases instead of being resolved by argument types. The speech test uses it to give one name to
// signals with different parameters.
template <typename... F> struct Overloads : F...
{
    using F::operator()...;
};
// Lets Overloads { lambda, ... } work out its own template arguments, which could not be written
// out because lambda types have no names.
template <typename... F> Overloads(F...) -> Overloads<F...>;

// What the sound service played and stopped, by asset, on a clock of its own.
struct SoundJournal
{
    // One playback, in milliseconds on the journal's clock. A stoppedMs of -1 means the sound has
    // not been ended yet, and sounding() relies on that.
    struct Play
    {
        QString asset;
        qint64 startedMs;
        qint64 stoppedMs = -1;
    };
    // The test has to start this clock before the first sound is played, since the elapsed time of
    // a timer that was not started is undefined.
    QElapsedTimer clock;
    // Entries are appended in order of starting and are not removed: a player remembers its
    // current sound by its position here, so taking out or moving an entry would make it stamp the
    // wrong one.
    QList<Play> plays;
    // Matches by the end of the path, so a test can say "marimba.wav" whatever folder the service
    // puts before it. The result is a copy in order of starting: last() is the newest play, and a
    // stop that comes later does not show in a list already taken.
    [[nodiscard]] QList<Play> of(const QString &asset) const
    {
        QList<Play> out;
        for (const Play &p : plays)
            if (p.asset.endsWith(asset))
                out << p;
        return out;
    }
    // Looks at the newest play of the asset alone; an asset that was not played at all counts as
    // silent.
    [[nodiscard]] bool sounding(const QString &asset) const
    {
        const auto all = of(asset);
        return !all.isEmpty() && all.last().stoppedMs < 0;
    }
};

// A player that makes no sound and writes the start and end of its assets into the shared journal.
// It holds at most one open entry, which stop(), release() or the next playAsset() closes. The
// calls that report success answer true, so the sound service carries on as it would on a working
// device.
class JournalPlayer final : public SoundPlayer
{
public:
    explicit JournalPlayer(std::shared_ptr<SoundJournal> journal)
        : _journal(std::move(journal))
    { }
    bool applyContext(SoundContext) override { return true; }
    bool useMediaPlayerMode() override { return true; }
    bool setLooping(bool) override { return true; }
    void setVolume(double) override { }
    void stop() override { end(); }
    // Sounds handed over as bytes finish at once and leave no entry, so the journal speaks for
    // assets only.
    QCoro::Task<> playBytes(QByteArray, QString, double) override { co_return; }
    // Closes the previous entry first, so a replaced tone gets its stop time just before the new
    // one starts. The index is read before the append and so is the place of the new entry: with
    // three plays already listed it becomes 3. The task completes at once, but the entry stays
    // open until something ends it.
    QCoro::Task<> playAsset(QString path, QString, double) override
    {
        end();
        _index = int(_journal->plays.size());
        _journal->plays << SoundJournal::Play { path, _journal->clock.elapsed() };
        co_return;
    }
    void resume() override { }
    // The handler is dropped, so a tone here does not run out by itself. A stop time in the
    // journal therefore comes from a stop, a release or a replacement, which is what makes the
    // measured lengths below meaningful.
    void onCompleted(std::function<void()>) override { }
    void release() override { end(); }

private:
    // May be called repeatedly: the index goes back to -1, so a release after a stop keeps the
    // first stop time and does not overwrite it with a later one.
    void end()
    {
        if (_index >= 0 && _journal->plays[_index].stoppedMs < 0)
            _journal->plays[_index].stoppedMs = _journal->clock.elapsed();
        _index = -1;
    }
    std::shared_ptr<SoundJournal> _journal;
    int _index = -1;
};

// Gives its players one common journal, so a tone ended on one player and a tone started on
// another appear in the same list and on the same clock.
class JournalPlatform final : public SoundPlatform
{
public:
    explicit JournalPlatform(std::shared_ptr<SoundJournal> journal)
        : _journal(std::move(journal))
    { }
    std::shared_ptr<SoundPlayer> createPlayer(const QString &) override { return std::make_shared<JournalPlayer>(_journal); }
    // The key's own bytes stand for the content, so no asset file has to be present or read.
    QByteArray loadAsset(const QString &key) override { return key.toUtf8(); }
    bool applyGlobalContext(SoundContext) override { return true; }
    // Throws as if nobody listened on the channel, so a sound that depends on it cannot pass
    // unnoticed as played.
    void invokeChannel(const QString &, const QString &) override { throw StateError(QStringLiteral("no handler")); }

private:
    std::shared_ptr<SoundJournal> _journal;
};

// Typing and panel helpers shared by the tests below. The helpers that talk to the panel run their
// request to its end before returning, so the next line of a test can count on the panel having
// taken the change.
class SettingsPages : public zt::SignedInAppTest
{
protected:
    // Clears a text field and types `text` into it, key by key, as a user does.
    void retype(QQuickItem *field, const QString &text)
    {
        zt::click(window.window, field);
        field->forceActiveFocus();
        // Select-all and Backspace empty the field through key events, so the page sees the edit
        // as it would from a user. With an empty `text` the method stops there, which is how the
        // "Required" case is reached.
        QTest::keyClick(window.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, window.window, Qt::Key_unknown, c.unicode(), Qt::NoModifier);
    }
    // Asks the panel for its state on each call and returns the id of the first account with this
    // login. 0 stands for a login the panel does not list.
    static qint64 userIdOf(const QString &login)
    {
        for (const QJsonValue &account : zt::runUntilDone(PanelFixture::state()).value("accounts").toArray())
            if (account.toObject().value("login").toString() == login)
                return account.toObject().value("user_id").toInteger();
        return 0;
    }
    // Sets the list on the panel directly, behind the program's back. The tests do this before
    // they open the privacy page, which reads the list from the panel.
    static void setBlocked(const QString &login, const QList<qint64> &ids)
    {
        QJsonArray list;
        for (qint64 id : ids)
            list.append(id);
        zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/blocked"), { { "login", login }, { "user_ids", list } }));
    }
    // Queues an answer that is held back for `ms` and applies to `times` requests. `path` comes
    // without the prefix: delayNext("/chat/unblock", 1500, 2) holds two unblock requests for a
    // second and a half each.
    static void delayNext(const QString &path, int ms, int times = 1)
    {
        zt::runUntilDone(
            PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", api + path } } }, { "delay_ms", ms }, { "times", times } }));
    }
    // The length is stored as text, and an empty string means nothing is stored. A comparison
    // before and after typing therefore also works for an account that has not set a timer.
    static QString storedTimer() { return prefs().getStringValue(SosKeys::sosTimer).value_or(QString()); }
};

// ---- safety and shake ----

TEST_F(SettingsPages, ATypedSosTimerIsWhatTheCountdownCounts)
{
    // The session goes in before the program starts, so start() is expected to land straight on
    // the talk screen. The other tests with a window open the same way.
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    ASSERT_NE(openSettings(), nullptr);
    QQuickItem *page = openFromHome(QStringLiteral("safetyEntry"), QStringLiteral("settingsSafetyPage"));
    ASSERT_NE(page, nullptr);
    QQuickItem *field = waitFor(QStringLiteral("sosTimerField"));
    ASSERT_NE(field, nullptr);
    const QString before = storedTimer();
    // Gives an empty string when the label is not visible, so the later comparison with an empty
    // text means that no error is on show.
    const auto error = [this] {
        QQuickItem *label = visible(QStringLiteral("sosTimerError"));
        return label ? label->property("text").toString() : QString();
    };

    struct Case
    {
        const char *typed;
        const char *error;
        // "12a" passes through a valid "12" on its way, which is stored.
        bool storesNothing;
    };
    // The order matters. "12a" stores 12 on its way, so a case after it that expects the value
    // from `before` would fail; it has to come last. Neighbouring cases also expect different
    // texts, so a wait cannot be satisfied by the error left from the case before.
    for (const Case &c :
        { Case { "4", "Range: 5–60 seconds", true }, Case { "", "Required", true }, Case { "12a", "Invalid number", false } }) {
        retype(field, QString::fromUtf8(c.typed));
        EXPECT_TRUE(zt::waitUntil([&] { return error() == QString::fromUtf8(c.error); }, 3000)) << c.typed << ": " << error().toStdString();
        if (c.storesNothing) {
            EXPECT_EQ(storedTimer(), before) << c.typed;
        }
    }
    // Taken while the error of the last case, "Invalid number", is still on show; the next
    // retype() clears it.
    zt::saveEveryLook(window.window, QStringLiteral("settings-safety-error"), [this](bool dark, const QString &l) { setLook(dark, l); });

    // Finishing the edit of "4" settles on the nearest allowed length.
    retype(field, QStringLiteral("4"));
    // Typing "4" merely shows the range error. Return ends the edit, and 4 is raised to 5, the
    // lower end of 5–60, in the store as well as in the field.
    QTest::keyClick(window.window, Qt::Key_Return);
    EXPECT_TRUE(zt::waitUntil([&] { return storedTimer() == QLatin1String("5"); }, 3000));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("5"));
    EXPECT_EQ(error(), QString());

    // No Return this time: a number within the range is stored as it is typed.
    retype(field, QStringLiteral("7"));
    EXPECT_TRUE(zt::waitUntil([&] { return storedTimer() == QLatin1String("7"); }, 3000));
    shoot(QStringLiteral("settings-safety"));

    // The talk screen's countdown starts from what was typed.
    AppRouter::instance().push(QStringLiteral("sos"));
    QQuickItem *seconds = waitFor(QStringLiteral("sosSeconds"));
    ASSERT_NE(seconds, nullptr);
    QObject *countdown = window.window->findChild<QObject *>(QStringLiteral("sosScreenController"));
    ASSERT_NE(countdown, nullptr);
    // The countdown is already running, so the 7 has to be caught before its first tick; a look a
    // second later would find a smaller number.
    EXPECT_TRUE(zt::waitUntil([&] { return countdown->property("seconds").toInt() == 7; }, 3000)) << countdown->property("seconds").toInt();
    // Cancelled so that the countdown does not run to its end once the check is made.
    QMetaObject::invokeMethod(countdown, "cancelAndClose");
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("sosScreen")) == nullptr; }, 5000));
}

TEST_F(SettingsPages, ShakeSlidersAreInvertedAndRetuneARunningDetector)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // The settings are written before the detector's init(), so it starts switched on, in simple
    // mode, at 7 g.
    zt::runUntilDone(prefs().setBoolValue(QString(shake_keys::enabled), true));
    zt::runUntilDone(prefs().setBoolValue(QString(shake_keys::simpleMode), true));
    zt::runUntilDone(prefs().setDoubleValue(QString(shake_keys::magThresholdG), 7.0));
    // A detector of the test's own, with a callback that does nothing. The page is not handed this
    // object: what the two share is the preferences, so a change that reaches the detector has
    // come by way of them.
    ShakeController detector([] {}, Clock::instance(), &prefs());
    detector.init();
    // Kept for comparison: the slider has to lower the threshold of this same detector without a
    // second init().
    const double jerkAt7 = detector.jerkThresholdGPerS();

    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Taken to be present until the page has looked; the same question is answered with false
    // further down.
    EXPECT_TRUE(settings->hasMotionSensor());
    // No screen opens it: only its route name does.
    AppRouter::instance().push(QStringLiteral("settings_shake"), {}, QVariant::fromValue(static_cast<QObject *>(settings)));
    // The route was given the settings controller as its argument, so the page works on the object
    // held here and settings->shakeMagG() shows what the slider did.
    QQuickItem *page = waitFor(QStringLiteral("settingsShakePage"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(slidIn(page));
    // Once slid in, the page learns there is no motion sensor here and says so.
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("noMotionSensorNote")) != nullptr; }, 3000));
    EXPECT_FALSE(settings->hasMotionSensor());

    QQuickItem *slider = waitFor(QStringLiteral("shakeSlider-mag"));
    ASSERT_NE(slider, nullptr);
    // The slider runs from 12 g on the left to 2.5 g on the right. 7 g therefore sits at (12 - 7)
    // / 9.5 = 0.526, and 0.526 * 95 is step 50, each step being 0.1 g.
    EXPECT_NEAR(slider->property("value").toDouble(), 0.526, 0.001);
    EXPECT_NEAR(slider->property("value").toDouble() * 95, 50.0, 1e-6) << "on a step of the 95";
    EXPECT_EQ(visible(QStringLiteral("shakeTitle-mag"))->property("text").toString(), QStringLiteral("Shake intensity (7.00 g)"));
    shoot(QStringLiteral("settings-shake-simple"));

    // The right end is the lightest trigger; the running detector follows at once.
    QTest::mouseClick(window.window, Qt::LeftButton, {}, slider->mapToScene(QPointF(slider->width() - 1, slider->height() / 2)).toPoint());
    // The click lands one pixel inside the right edge, since one at the full width would miss the
    // slider. It settles on the last step, so the stored value can be compared exactly.
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getDoubleValue(QString(shake_keys::magThresholdG), 0) == 2.5; }, 3000));
    EXPECT_DOUBLE_EQ(settings->shakeMagG(), 2.5);
    EXPECT_LT(detector.jerkThresholdGPerS(), jerkAt7);
    EXPECT_DOUBLE_EQ(detector.jerkThresholdGPerS(), 12.0);
    EXPECT_EQ(visible(QStringLiteral("shakeTitle-mag"))->property("text").toString(), QStringLiteral("Shake intensity (2.50 g)"));

    // Advanced: three sliders; the left end of X is the hardest trigger.
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("shakeSimpleTile"))));
    // The tiles' switches share the name "tinySwitch", so a switch is looked up beneath its own
    // tile. Leaving simple mode puts the sliders for X, Y and Z in the place of the single one.
    QQuickItem *x = waitFor(QStringLiteral("shakeSlider-x"));
    ASSERT_NE(x, nullptr);
    EXPECT_NE(visible(QStringLiteral("shakeSlider-y")), nullptr);
    EXPECT_NE(visible(QStringLiteral("shakeSlider-z")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("shakeSlider-mag")), nullptr);
    QTest::mouseClick(window.window, Qt::LeftButton, {}, x->mapToScene(QPointF(1, x->height() / 2)).toPoint());
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getDoubleValue(QString(shake_keys::xThresholdG), 0) == 12.0; }, 3000));
    shoot(QStringLiteral("settings-shake-advanced"));

    // Switched off: only the card, the note and the switch stay.
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("shakeEnabledTile"))));
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("shakeSimpleTile")) == nullptr; }, 3000));
    EXPECT_EQ(visible(QStringLiteral("shakeSlider-x")), nullptr);
    EXPECT_NE(visible(QStringLiteral("shakeHelpCard")), nullptr);
    // Read with the opposite default: if nothing had been stored, this would return true and fail.
    // The other checks of switches below follow the same pattern.
    EXPECT_FALSE(prefs().getBoolValue(QString(shake_keys::enabled), true));
    EXPECT_FALSE(detector.listening());
    shoot(QStringLiteral("settings-shake-off"));
    detector.dispose();
}

// ---- privacy ----

TEST_F(SettingsPages, TwoUnblocksRunAtOnceEachWithItsOwnRing)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    const qint64 one = userIdOf(QStringLiteral("crew.one"));
    const qint64 two = userIdOf(QStringLiteral("crew.two"));
    ASSERT_GT(one, 0);
    setBlocked(QStringLiteral("operator"), { one, two });
    ASSERT_NE(openSettings(), nullptr);
    ASSERT_NE(openFromHome(QStringLiteral("privacyEntry"), QStringLiteral("settingsPrivacyPage")), nullptr);
    const QString rowOne = QStringLiteral("blockedRow-%1").arg(one);
    const QString rowTwo = QStringLiteral("blockedRow-%1").arg(two);
    ASSERT_NE(waitFor(rowOne), nullptr);
    ASSERT_NE(waitFor(rowTwo), nullptr);
    EXPECT_EQ(visible(QStringLiteral("blockedInitial"), visible(rowOne))->property("text").toString(), QStringLiteral("C"));
    shoot(QStringLiteral("settings-privacy"));

    // Both answers are held for 1.5 s while the wait below lasts 1 s. If the second request waited
    // for the first to finish, its ring would come too late and the check would fail.
    delayNext(QStringLiteral("/chat/unblock"), 1500, 2);
    zt::click(window.window, visible(QStringLiteral("unblockButton"), visible(rowOne)));
    zt::click(window.window, visible(QStringLiteral("unblockButton"), visible(rowTwo)));
    // Looks the row up afresh on each call, because rows go away when their unblock succeeds and a
    // kept pointer could outlive its item. A row that has gone counts as having no ring.
    const auto ringOn = [this](const QString &row) {
        QQuickItem *r = visible(row);
        return r && visible(QStringLiteral("unblockRing"), r) != nullptr;
    };
    EXPECT_TRUE(zt::waitUntil([&] { return ringOn(rowOne) && ringOn(rowTwo); }, 1000)) << "both requests under way together";
    // While its request is under way the row's button is disabled, so a second tap cannot send the
    // same unblock again.
    EXPECT_FALSE(visible(QStringLiteral("unblockButton"), visible(rowOne))->isEnabled());
    EXPECT_TRUE(zt::waitUntil([&] { return !visible(rowOne) && !visible(rowTwo); }, 8000));
    EXPECT_TRUE(toastShown(QStringLiteral("Cal Crew unblocked")));
    EXPECT_TRUE(toastShown(QStringLiteral("Cat Crew unblocked")));
    EXPECT_NE(waitFor(QStringLiteral("blockedEmpty")), nullptr);
    // Reads the list from the panel through a service of the test's own, so the result does not
    // rest on the page merely having dropped its rows. A missing value would mean the read failed,
    // which is not the same as an empty list.
    const auto left = zt::runUntilDone(CustomerChatService(sl().get<SharedPrefsStorageService>()).blockedUsers());
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->isEmpty());
    shoot(QStringLiteral("settings-privacy-empty"));
}

TEST_F(SettingsPages, AFailedReadOfTheBlockedListSaysSoAndTriesAgain)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    setBlocked(QStringLiteral("operator"), { userIdOf(QStringLiteral("crew.one")) });
    ASSERT_NE(openSettings(), nullptr);
    // Queued once the program's own start-up reads of the list are done.
    QTest::qWait(1000);
    // The page's first read has to use this answer up: an earlier read of the list would take it
    // and the page would show no failure. "Try again" then gets the real list.
    zt::runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", api + QStringLiteral("/chat/blocked") } } }, { "status", 500 } }));
    ASSERT_NE(openFromHome(QStringLiteral("privacyEntry"), QStringLiteral("settingsPrivacyPage")), nullptr);
    QQuickItem *failed = waitFor(QStringLiteral("blockedReadFailed"));
    ASSERT_NE(failed, nullptr);
    // A failed read and an empty list are told apart: saying "No blocked users" here would be a
    // false statement about the account.
    EXPECT_FALSE(textUnder(failed, QStringLiteral("The blocked list could not be read")).isEmpty());
    EXPECT_TRUE(textUnder(failed, QStringLiteral("No blocked users")).isEmpty());
    shoot(QStringLiteral("settings-privacy-read-failed"));
    zt::click(window.window, visible(QStringLiteral("blockedTryAgain")));
    EXPECT_NE(waitFor(QStringLiteral("blockedRow-%1").arg(userIdOf(QStringLiteral("crew.one")))), nullptr);
    EXPECT_EQ(visible(QStringLiteral("blockedReadFailed")), nullptr);
}

TEST_F(SettingsPages, PictureVisibilityIsSentAndAnAcceptedValueIsKeptEvenAfterThePageWent)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    // A mark in the panel's request log, taken before the program starts so that the syncs made
    // during start-up lie after it and are counted.
    const qint64 beforeStart = lastSeq();
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // The start-up channel syncs store the profile's own value: the odd one goes in once they
    // have been quiet for 3 s.
    qsizetype syncs = -1;
    // Counts looks in a row, 500 ms apart, that found the same non-zero number of syncs. Six of
    // them make the 3 s; another sync sets it back to 0. For counts of 0, 1, 2, 2, 2 it reads 0,
    // 0, 0, 1, 2.
    int quiet = 0;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            const qsizetype now = requestsTo(api + QStringLiteral("/channels/sync"), beforeStart).size();
            quiet = now > 0 && now == syncs ? quiet + 1 : 0;
            syncs = now;
            // The pause inside the condition sets the pace of the looks; without it, six equal
            // counts could follow each other within moments and prove nothing.
            QTest::qWait(500);
            return quiet >= 6;
        },
        30000));
    zt::runUntilDone(prefs().setStringValue(SessionKeys::avatarPrivacy, QStringLiteral("members")));
    ASSERT_NE(openSettings(), nullptr);
    ASSERT_NE(openFromHome(QStringLiteral("privacyEntry"), QStringLiteral("settingsPrivacyPage")), nullptr);
    const auto label = [this] { return visible(QStringLiteral("picturePrivacyLabel"))->property("text").toString(); };
    // Lists the values sent since the mark, in order and with repeats. Comparing it with a list of
    // one thus also proves that no second request went out.
    const auto sentPrivacies = [](qint64 since) {
        QStringList sent;
        for (const QJsonObject &r : requestsTo(api + QStringLiteral("/profile/avatar/privacy"), since))
            sent << r.value("body").toObject().value("privacy").toString();
        return sent;
    };
    // A tap near the top edge of the window, which the sheet does not cover, closes it without a
    // choice.
    const auto dismiss = [this] { QTest::mouseClick(window.window, Qt::LeftButton, {}, QPoint(window.window->width() / 2, 12)); };
    // Also false when the row is not on show, so the test first waits for the sheet before it
    // claims that no row is marked.
    const auto marked = [this](const char *value) {
        QQuickItem *row = visible(QStringLiteral("privacyChoice-") + QLatin1String(value));
        return row && visible(QStringLiteral("privacyChoiceMarked"), row) != nullptr;
    };

    // A stored value outside the four reads as the branch and marks no row.
    EXPECT_EQ(label(), QStringLiteral("Everyone in the branch"));
    // Not renewed until the page is opened again, so the single "channel" expected below covers
    // the dismissal and the choice together.
    qint64 since = lastSeq();
    zt::click(window.window, visible(QStringLiteral("picturePrivacyTile")));
    ASSERT_NE(waitFor(QStringLiteral("privacyChoice-branch")), nullptr);
    for (const char *value : { "branch", "team", "channel", "none" })
        EXPECT_FALSE(marked(value)) << value;
    shoot(QStringLiteral("settings-privacy-sheet"));
    // A dismissal sends nothing.
    dismiss();
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("privacyChoice-branch")) == nullptr; }, 3000));
    // Gives a request sent by mistake the time to arrive; checking at once would pass even if one
    // were on its way.
    QTest::qWait(300);
    EXPECT_TRUE(sentPrivacies(since).isEmpty());

    // The page goes before the server answers: the accepted value is kept all the same.
    delayNext(QStringLiteral("/profile/avatar/privacy"), 1500);
    zt::click(window.window, visible(QStringLiteral("picturePrivacyTile")));
    zt::click(window.window, waitFor(QStringLiteral("privacyChoice-channel")));
    // Long enough for the tap to send its request, and far shorter than the 1.5 s the answer is
    // held, so the page is popped between the two.
    QTest::qWait(100);
    AppRouter::instance().pop();
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("settingsPrivacyPage")) == nullptr; }, 3000));
    // The store is watched, as there is no page left to look at: whatever writes the value has to
    // outlive the page that asked for it.
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getStringValue(SessionKeys::avatarPrivacy) == QStringLiteral("channel"); }, 8000));
    EXPECT_EQ(sentPrivacies(since), QStringList { QStringLiteral("channel") });
    QTest::qWait(300);
    EXPECT_FALSE(toastShown(QStringLiteral("Who can see your picture was updated"), 200)) << "a toast for a page that went";

    // Shown again with the kept value; the marked row sends again when tapped.
    ASSERT_NE(openFromHome(QStringLiteral("privacyEntry"), QStringLiteral("settingsPrivacyPage")), nullptr);
    EXPECT_EQ(label(), QStringLiteral("People I share a channel with"));
    // A new mark, so the "channel" sent from the earlier page is not counted again.
    since = lastSeq();
    zt::click(window.window, visible(QStringLiteral("picturePrivacyTile")));
    QQuickItem *channel = waitFor(QStringLiteral("privacyChoice-channel"));
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(visible(QStringLiteral("privacyChoiceMarked"), channel), nullptr);
    zt::click(window.window, channel);
    EXPECT_TRUE(toastShown(QStringLiteral("Who can see your picture was updated")));
    EXPECT_EQ(sentPrivacies(since), QStringList { QStringLiteral("channel") });

    // A refusal keeps the old value and says so.
    zt::runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "path", api + QStringLiteral("/profile/avatar/privacy") } } }, { "status", 500 } }));
    zt::click(window.window, visible(QStringLiteral("picturePrivacyTile")));
    zt::click(window.window, waitFor(QStringLiteral("privacyChoice-none")));
    EXPECT_TRUE(toastShown(QStringLiteral("Could not update privacy")));
    // The toast has been seen by now, so the refusal was dealt with; neither the store nor the
    // label may have moved to "none".
    EXPECT_EQ(prefs().getStringValue(SessionKeys::avatarPrivacy), QStringLiteral("channel"));
    EXPECT_EQ(label(), QStringLiteral("People I share a channel with"));

    // The refusal has been used up, so this choice goes through and shows that a failed change
    // does not stand in the way of the next one.
    zt::click(window.window, visible(QStringLiteral("picturePrivacyTile")));
    zt::click(window.window, waitFor(QStringLiteral("privacyChoice-team")));
    EXPECT_TRUE(zt::waitUntil([&] { return label() == QStringLiteral("Only my team"); }, 5000));
    EXPECT_EQ(prefs().getStringValue(SessionKeys::avatarPrivacy), QStringLiteral("team"));
}

// ---- prepared messages ----

TEST_F(SettingsPages, PreparedMessagesShowTheOperatorsAndKeepFiveOfTheUsersOwn)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Seven sentences, one more than the bar holds, so that both halves of the count text are put
    // to use.
    QJsonArray fromOperator;
    for (int i = 1; i <= 7; ++i)
        fromOperator.append(QJsonObject { { "text", QStringLiteral("Operator sentence %1").arg(i) } });
    zt::runUntilDone(PanelFixture::control(
        "POST", QStringLiteral("/chat/prepared-messages"), { { "login", "operator" }, { "revision", 3 }, { "messages", fromOperator } }));
    // The checks below count the user's own sentences from none, so a list kept from before has to
    // go before the page opens.
    zt::runUntilDone(prefs().removeKey(PreparedMessagesKeys::global));
    ASSERT_NE(openSettings(), nullptr);
    ASSERT_NE(openFromHome(QStringLiteral("preparedMessagesEntry"), QStringLiteral("settingsPreparedMessagesPage")), nullptr);

    // The operator's list comes from the panel, in its order, counted against ten.
    EXPECT_NE(waitFor(QStringLiteral("operatorRow-6")), nullptr);
    // The rows are numbered from 0, so operatorRow-6 is the seventh sentence. Six of the seven fit
    // on the bar, which leaves one behind More.
    EXPECT_EQ(visible(QStringLiteral("operatorCount"))->property("text").toString(),
        QStringLiteral("7 of 10. The first 6 are on the bar and the rest are behind More."));
    shoot(QStringLiteral("settings-prepared-messages"));

    // The user's own sentences stand at the end of the page. The furthest scroll position is the
    // content height less the visible height, held at 0 when the content is shorter than the view.
    QQuickItem *list = visible(QStringLiteral("preparedList"));
    list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
    QTest::qWait(50);
    QQuickItem *field = waitFor(QStringLiteral("mineField"));
    ASSERT_NE(field, nullptr);
    // Worked out anew each time, because the content grows with each sentence added and the old
    // bottom would leave the field and its button out of place.
    const auto toBottom = [&] {
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
        QTest::qWait(30);
    };
    // The result of the wait is ignored on purpose: a sentence that is refused stays in the field
    // and the wait just runs out after 1.5 s. The caller checks which of the two happened.
    const auto add = [&](const QString &text) {
        toBottom();
        retype(field, text);
        zt::click(window.window, visible(QStringLiteral("mineAdd")));
        // A sentence taken empties the field once it is saved.
        zt::waitUntil([&] { return field->property("text").toString().isEmpty(); }, 1500);
    };
    // Reads the stored JSON array of strings directly from the preferences. A missing key counts
    // as "[]" and gives an empty list.
    const auto stored = [] {
        QStringList texts;
        for (const QJsonValue &v :
            QJsonDocument::fromJson(prefs().getStringValue(PreparedMessagesKeys::global).value_or("[]").toUtf8()).array())
            texts << v.toString();
        return texts;
    };

    add(QStringLiteral("  Be   there  soon  "));
    // Blanks at the ends are cut and runs of blanks inside shrink to one before the sentence is
    // stored.
    EXPECT_TRUE(zt::waitUntil([&] { return stored() == QStringList { QStringLiteral("Be there soon") }; }, 3000));
    EXPECT_EQ(field->property("text").toString(), QString());
    add(QStringLiteral("x"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("x")) << "too short: kept in the field";
    EXPECT_EQ(stored().size(), 1);
    // Equal but for case: the field clears and nothing new is listed or stored.
    add(QStringLiteral("BE THERE SOON"));
    EXPECT_TRUE(zt::waitUntil([&] { return field->property("text").toString().isEmpty(); }, 3000));
    EXPECT_EQ(stored().size(), 1);
    // The list held in memory has to agree with the stored one, so a duplicate cannot have slipped
    // into either.
    EXPECT_EQ(GlobalPreparedMessages::instance().texts(), stored());

    // Four more beside "Be there soon" make five, the limit at which the field and the add button
    // are disabled.
    for (const char *text : { "On my way", "Call me", "At the gate", "Need help" })
        add(QString::fromUtf8(text));
    EXPECT_TRUE(zt::waitUntil([&] { return stored().size() == 5; }, 3000));
    EXPECT_TRUE(zt::waitUntil([&] { return !field->isEnabled(); }, 3000));
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("That is as many of your own as you can keep"));
    EXPECT_FALSE(visible(QStringLiteral("mineAdd"))->isEnabled());
    shoot(QStringLiteral("settings-prepared-messages-full"));

    // The second moves up; the first cannot move up, the last cannot move down.
    toBottom();
    EXPECT_FALSE(visible(QStringLiteral("mineUp"), visible(QStringLiteral("mineRow-0")))->isEnabled());
    EXPECT_FALSE(visible(QStringLiteral("mineDown"), visible(QStringLiteral("mineRow-4")))->isEnabled());
    zt::click(window.window, visible(QStringLiteral("mineUp"), visible(QStringLiteral("mineRow-1"))));
    // Moving row 1 up puts "On my way" before "Be there soon". Removing row 0 then takes "On my
    // way" out, so "Be there soon" is first again, and with four left the field can be used once
    // more.
    EXPECT_TRUE(zt::waitUntil([&] { return stored().value(0) == QLatin1String("On my way"); }, 3000));
    EXPECT_EQ(GlobalPreparedMessages::instance().texts(), stored());
    zt::click(window.window, visible(QStringLiteral("mineRemove"), visible(QStringLiteral("mineRow-0"))));
    EXPECT_TRUE(zt::waitUntil([&] { return stored().size() == 4 && field->isEnabled(); }, 3000));
    EXPECT_EQ(stored().value(0), QStringLiteral("Be there soon"));

    // Both places off warns; the top switch off hides everything else.
    list->setProperty("contentY", 0.0);
    QTest::qWait(50);
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("preparedPrivateTile"))));
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("preparedGroupsTile"))));
    EXPECT_NE(waitFor(QStringLiteral("preparedNowhereWarning"), 3000), nullptr);
    EXPECT_FALSE(prefs().getBoolValue(PreparedMessagesKeys::inPrivate, true));
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("preparedOnTile"))));
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("preparedBody")) == nullptr; }, 3000));
    EXPECT_FALSE(prefs().getBoolValue(PreparedMessagesKeys::on, true));
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("preparedOnTile"))));
    EXPECT_NE(waitFor(QStringLiteral("preparedNowhereWarning"), 3000), nullptr) << "shown again with the stored values";
}

// ---- sounds ----

TEST_F(SettingsPages, TonePreviewsReplaceEachOtherAndStopWhenThePageGoes)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    auto journal = std::make_shared<SoundJournal>();
    journal->clock.start();
    // The journal takes the place of the real platform before the settings open, and the helper is
    // reset after the swap so that it starts afresh on the new one.
    AudioPlayerHelper::setPlatform(std::make_unique<JournalPlatform>(journal));
    AudioPlayerHelper::resetForTests();
    // Puts the platform back in a destructor, because a failed ASSERT returns from the test early.
    // Without it, later tests in the same process would go on playing into this journal.
    struct Restore
    {
        ~Restore()
        {
            AudioPlayerHelper::setPlatform(nullptr);
            AudioPlayerHelper::resetForTests();
        }
    } restore;

    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(openFromHome(QStringLiteral("soundsEntry"), QStringLiteral("settingsSoundsPage")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("ringtonePicker-shown"))->property("text").toString(), QStringLiteral("Two notes"));
    EXPECT_EQ(visible(QStringLiteral("ringbackPicker-shown"))->property("text").toString(), QStringLiteral("Classic ringback"));
    shoot(QStringLiteral("settings-sounds"));

    // Choosing a tone closes the picker, stores it and plays it; a second choice within 2 s
    // stops the first and plays for a full 2 s of its own.
    zt::click(window.window, visible(QStringLiteral("ringtonePicker-row")));
    QQuickItem *marimba = waitFor(QStringLiteral("ringtonePicker-marimba"));
    // The list unfolds: a tap on a row still on its way lands on another.
    ASSERT_TRUE(marimba && standsStill(marimba));
    EXPECT_EQ(visible(QStringLiteral("ringbackPicker-list")), nullptr) << "one picker opens alone";
    shoot(QStringLiteral("settings-sounds-picker-open"));
    zt::click(window.window, marimba);
    EXPECT_TRUE(zt::waitUntil([&] { return journal->sounding(QStringLiteral("marimba.wav")); }, 3000));
    EXPECT_EQ(prefs().getStringValue(AudioPlayerHelper::callRingtoneKey), QStringLiteral("marimba"));
    EXPECT_EQ(visible(QStringLiteral("ringtonePicker-list")), nullptr);
    // Keeps the second choice well inside the 2 s of the first. If the first tone's timer were
    // still running, it would cut the second off after at most 2000 - 600 = 1400 ms, and the
    // length check below would fail.
    QTest::qWait(600);
    zt::click(window.window, visible(QStringLiteral("ringtonePicker-row")));
    QQuickItem *urgentRow = waitFor(QStringLiteral("ringtonePicker-urgent"));
    ASSERT_TRUE(urgentRow && standsStill(urgentRow));
    zt::click(window.window, urgentRow);
    EXPECT_TRUE(zt::waitUntil([&] { return journal->sounding(QStringLiteral("urgent_alert.wav")); }, 3000));
    EXPECT_FALSE(journal->sounding(QStringLiteral("marimba.wav")));
    EXPECT_TRUE(zt::waitUntil([&] { return !journal->sounding(QStringLiteral("urgent_alert.wav")); }, 5000));
    // Taken after the tone has stopped, since of() returns copies and one taken earlier would
    // still say -1.
    const auto urgentPlays = journal->of(QStringLiteral("urgent_alert.wav"));
    ASSERT_FALSE(urgentPlays.isEmpty());
    const auto urgent = urgentPlays.last();
    // Checked against 1900 ms and not 2000, which leaves room for the timer and the journal's
    // clock to differ a little.
    EXPECT_GE(urgent.stoppedMs - urgent.startedMs, 1900) << "the second tone had its own 2 s";
    EXPECT_EQ(visible(QStringLiteral("ringtonePicker-shown"))->property("text").toString(), QStringLiteral("Urgent alert"));

    // A cue switched off plays nothing from its play button.
    const qsizetype before = journal->plays.size();
    zt::click(window.window, visible(QStringLiteral("cue-sound_incoming_call-switch")));
    EXPECT_TRUE(zt::waitUntil([] { return !prefs().getBoolValue(AudioPlayerHelper::incomingCallKey, true); }, 3000));
    zt::click(window.window, visible(QStringLiteral("ringtonePicker-play")));
    QTest::qWait(300);
    // Compares the count of all plays, so another tone started in place of the chosen one would be
    // noticed too.
    EXPECT_EQ(journal->plays.size(), before);
    // Switched back on because the last part of the test needs this tone to sound from the same
    // button.
    zt::click(window.window, visible(QStringLiteral("cue-sound_incoming_call-switch")));
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getBoolValue(AudioPlayerHelper::incomingCallKey, false); }, 3000));

    // "App sounds" off hides the cues but keeps the pickers and the connection group.
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("soundsTile"))));
    EXPECT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("cue-sound_ptt_hold")) == nullptr; }, 3000));
    EXPECT_NE(visible(QStringLiteral("ringtonePicker")), nullptr);
    EXPECT_NE(visible(QStringLiteral("connectionWarningsTile")), nullptr);
    shoot(QStringLiteral("settings-sounds-off"));
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("soundsTile"))));
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getBoolValue(AudioPlayerHelper::soundsKey, false); }, 3000));

    // Leaving the page stops a preview still sounding.
    zt::click(window.window, visible(QStringLiteral("ringtonePicker-play")));
    EXPECT_TRUE(zt::waitUntil([&] { return journal->sounding(QStringLiteral("urgent_alert.wav")); }, 3000));
    // Read before the pop, so the difference below runs from leaving to the stop. A preview left
    // to itself would last about 2 s; a stop in under 1 s shows that leaving the page ended it.
    const qint64 leftAt = journal->clock.elapsed();
    AppRouter::instance().pop();
    EXPECT_TRUE(zt::waitUntil([&] { return !journal->sounding(QStringLiteral("urgent_alert.wav")); }, 3000));
    EXPECT_LT(journal->of(QStringLiteral("urgent_alert.wav")).last().stoppedMs - leftAt, 1000);
}

// ---- speech ----

TEST(SettingsTtsTexts, TestPhraseAndPreviewToasts)
{
    // The language part of the tag decides, whatever its case and whatever region follows.
    for (const char *tag : { "fa", "FA-ir", "fA" })
        EXPECT_EQ(SettingsTtsPageState::testPhrase(QString::fromLatin1(tag)), QStringLiteral("سلام. تست صدای برنامه آماده است.")) << tag;
    // An empty tag gets the English phrase, and so does "ar-fa": there "fa" stands in the place of
    // the region, not of the language.
    for (const char *tag : { "en-US", "", "ar-fa" })
        EXPECT_EQ(SettingsTtsPageState::testPhrase(QString::fromLatin1(tag)), QStringLiteral("Text to speech is ready.")) << tag;

    struct Case
    {
        Cli009ScenarioSource source;
        Cli009SpeechDecision decision;
        const char *toast;
    };
    // The source gives the toast its subject and the reason of a refusal gives it its ending. The
    // one decision that allows speech reports its repeat count instead, here 3.
    const Case cases[] = {
        { Cli009ScenarioSource::privateChat, Cli009SpeechDecision::refused(QStringLiteral("private_chat_text_only")),
            "Skipped the private chat preview: private chat is not read out loud." },
        { Cli009ScenarioSource::teamChat, Cli009SpeechDecision::refused(QStringLiteral("temporarily_muted")),
            "Skipped the team chat preview: temporary mute is active." },
        { Cli009ScenarioSource::manageVek, { true, 3, 8000, false, {} }, "Played the operator alert preview 3 time(s)." },
        { Cli009ScenarioSource::systemEvent, Cli009SpeechDecision::refused(QStringLiteral("feature_denied")),
            "Skipped the system event preview: audio playback is blocked by the current policy." },
        { Cli009ScenarioSource::publicChat, Cli009SpeechDecision::refused(QStringLiteral("managevek_muted")),
            "Skipped the channel chat preview: operator alerts are turned off." },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsTtsPageState::previewToast(c.source, c.decision), QString::fromUtf8(c.toast));
}

TEST_F(SettingsPages, SpeechPageBindsTheCardToTheControllerAndToastsPreviews)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    QQuickItem *page = nullptr;
    // The panel decides whether the account may use speech, so a refusal skips the test and does
    // not fail it. GTEST_SKIP returns at once, and nothing below runs without the page.
    if (settings->allowedEntries().value(QStringLiteral("tts")).toBool())
        page = openFromHome(QStringLiteral("ttsEntry"), QStringLiteral("settingsTtsPage"));
    else
        GTEST_SKIP() << "speech is not allowed for this account on the panel";
    ASSERT_NE(page, nullptr);
    // The warm-up reads the device's languages once the page slid in.
    EXPECT_TRUE(zt::waitUntil([&] { return !settings->ttsLanguagesLoading(); }, 15000));
    QObject *card = waitFor(QStringLiteral("ttsCard"));
    ASSERT_NE(card, nullptr);
    shoot(QStringLiteral("settings-tts"));

    // Each control of the card reaches its controller operation and the stored value.
    // The card's signals, as its controls raise them.
    const auto raise = Overloads {
        [&](const char *signal, bool on) { return QMetaObject::invokeMethod(card, signal, Q_ARG(bool, on)); },
        [&](const char *signal, int n) { return QMetaObject::invokeMethod(card, signal, Q_ARG(int, n)); },
        [&](const char *signal, const QString &word) { return QMetaObject::invokeMethod(card, signal, Q_ARG(QString, word)); },
        [&](const char *signal, const QString &word, bool on) {
            return QMetaObject::invokeMethod(card, signal, Q_ARG(QString, word), Q_ARG(bool, on));
        },
    };
    // One control: its name for failure messages, the signal it raises, and the condition that
    // shows the controller or the store has followed.
    struct Step
    {
        const char *what;
        std::function<bool()> raise;
        std::function<bool()> done;
    };
    // The word arguments have to be QStrings: a plain literal as the one argument after the signal
    // name would turn into a bool and pick the wrong overload. "mute" stands before "clear mute",
    // because clearing proves something only once a mute is set.
    const std::vector<Step> steps {
        { "private chats", [&] { return raise("chatSwitched", QStringLiteral("private"), false); },
            [] { return !prefs().getBoolValue(TtsService::autoplayPrivateKey, true); } },
        { "say who", [&] { return raise("sayWhoSwitched", false); }, [&] { return !settings->ttsSayWhoSentIt(); } },
        { "filter", [&] { return raise("filterChosen", QStringLiteral("botsOnly")); },
            [&] { return settings->ttsMessageFilter() == ChatSpeechFilter::botsOnly; } },
        { "operator alerts", [&] { return raise("operatorAlertsSwitched", true); }, [&] { return settings->manageVekTtsEnabled(); } },
        { "lower volume", [&] { return raise("lowerVolumeSwitched", true); }, [&] { return settings->duckChannelAudio(); } },
        { "repeat count", [&] { return raise("repeatCountChosen", 3); }, [&] { return settings->ttsRepeatCount() == 3; } },
        { "repeat interval", [&] { return raise("repeatIntervalChosen", 15); },
            [&] { return settings->ttsRepeatIntervalSeconds() == 15; } },
        { "mute", [&] { return raise("mute", 15); }, [&] { return settings->ttsMuteUntil().isValid(); } },
        { "clear mute", [&] { return raise("mute", 0); }, [&] { return !settings->ttsMuteUntil().isValid(); } },
    };
    for (const Step &step : steps) {
        // invokeMethod returns false when the card has no signal with that name and those
        // parameters, so a renamed signal is caught here and not as a time-out below.
        EXPECT_TRUE(step.raise()) << step.what;
        EXPECT_TRUE(zt::waitUntil(step.done, 5000)) << step.what;
    }
    // The way back: the count chosen through a signal has reached the controller and returned to
    // the map the card is drawn from.
    EXPECT_EQ(card->property("view").toMap().value(QStringLiteral("repeatCount")).toInt(), 3);

    // Previews answer with the speech service's decision.
    raise("preview", QStringLiteral("privateChat"));
    EXPECT_TRUE(toastShown(QStringLiteral("Skipped the private chat preview: private chat is not read out loud.")));
    // Muted first so that the team chat preview has this reason to be refused; the private one
    // above was refused for its kind without a mute.
    raise("mute", 15);
    EXPECT_TRUE(zt::waitUntil([&] { return settings->ttsMuteUntil().isValid(); }, 5000));
    raise("preview", QStringLiteral("teamChat"));
    EXPECT_TRUE(toastShown(QStringLiteral("Skipped the team chat preview: temporary mute is active.")));
    shoot(QStringLiteral("settings-tts-muted"));
    // Lifted again so that the mute does not outlast the check.
    raise("mute", 0);
    QMetaObject::invokeMethod(card, "openPhoneVoices");
    EXPECT_TRUE(toastShown(QStringLiteral("Install or enable a local voice in device settings.")));
}

// ---- figures ----
// Reported, never asserted: each page's first frame after it is opened with the settings
// controller, and the speech page's warm-up (languages read from the device).
class SettingsPagesBench : public SettingsPages
{
};

// Stands in a suite of its own, so a test filter can run the figures apart from the checks or
// leave them out.
TEST_F(SettingsPagesBench, FirstFrames)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Opened once and handed to the pages on each run, so the figures do not include the making of
    // the controller.
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Route name and the object name of the page it opens. The two have to belong together, as the
    // second is how the run knows that its page has appeared and gone.
    const std::pair<const char *, const char *> pages[] = { { "settings_safety", "settingsSafetyPage" },
        { "settings_shake", "settingsShakePage" }, { "settings_privacy", "settingsPrivacyPage" },
        { "settings_prepared_messages", "settingsPreparedMessagesPage" }, { "settings_sounds", "settingsSoundsPage" },
        { "settings_tts", "settingsTtsPage" }, { "settings_hotkeys", "settingsHotkeysPage" },
        { "settings_ptt_hotkey", "settingsPttHotkeyPage" }, { "settings_sos_hotkey", "settingsSosHotkeyPage" } };
    for (const auto &[route, name] : pages) {
        std::vector<double> firstFrames;
        for (int run = 0; run < 8; ++run) {
            const double at = openToFirstFrameMs(
                [&] { AppRouter::instance().push(QString::fromLatin1(route), {}, QVariant::fromValue(static_cast<QObject *>(settings))); },
                QString::fromLatin1(name));
            // A negative time means the run gave no figure. It is left out, so the number of runs
            // printed may be lower than 8.
            if (at >= 0)
                firstFrames.push_back(at);
            // Time for the page to finish sliding in before it is popped. The wait for it to
            // vanish and the pause after it keep one run's closing movement out of the next run's
            // figure.
            QTest::qWait(400);
            AppRouter::instance().pop();
            zt::waitUntil([&] { return visible(QString::fromLatin1(name)) == nullptr; }, 5000);
            QTest::qWait(350);
        }
        std::printf("[ bench ] %s, open to first frame: median %.2f ms, p95 %.2f ms (%zu runs)\n", route, zt::percentile(firstFrames, 0.5),
            zt::percentile(firstFrames, 0.95), firstFrames.size());
    }
}
// ---- end figures ----

} // namespace
