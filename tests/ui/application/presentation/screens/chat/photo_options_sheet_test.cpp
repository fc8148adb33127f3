// The photo options sheet as the thread asks it, driven by taps: what it offers for one picture
// and for several under the account's timed and no-save rights, the answer it gives, and its
// pictures in every look.
#include "application/presentation/screens/chat/photo_send_options.h"

#include "../../host_window.h"

#include <QQuickItem>
#include <QSignalSpy>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

// Opens the photo options sheet, taps through it and reads back the answer it closes with. A test
// first puts a spy on the sheet's signals, then calls ask(), which turns a count and two rights
// into the sheet's contents and waits until it has settled. Taps change the state, and sending
// emits one map that answer() parses into PhotoSendOptions. The sheet object is loaded once per
// test and can be asked again after it has closed.
class PhotoOptionsSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = zt::hostWindow(QStringLiteral("PhotoOptionsSheet { objectName: \"sheet\" }"), 420, 760);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use sheet without checking it.
        ASSERT_NE(host.window, nullptr);
        sheet = host.findObject(QStringLiteral("sheet"));
        ASSERT_NE(sheet, nullptr);
    }
    // Opens the sheet with the thread's texts for `count` pictures and the given rights.
    void ask(int count, bool timed, bool noSave)
    {
        // QML functions expose untyped parameters as QVariant, so both arguments must be wrapped
        // as such or the call finds no match. The sheet gets the result of sheetFor rather than
        // the rights themselves.
        QMetaObject::invokeMethod(sheet, "ask", Q_ARG(QVariant, count), Q_ARG(QVariant, photos::sheetFor(count, timed, noSave)));
        // The send button serves as the sign of an open sheet because it is there for any count
        // and rights. A timeout here only leaves this helper; the test goes on and fails at its
        // next expectation.
        ASSERT_TRUE(zt::waitUntil([&] { return shown(QStringLiteral("photo-options-send")); }, 3000));
        // The sheet slides in; its pictures and taps wait until it stands still.
        QTest::qWait(400);
    }
    // Items of the open sheet hang under the window's overlay.
    QQuickItem *item(const QString &name) const { return zt::findVisual(host.window->contentItem(), name); }
    // False both for an item that was never created and for one that is hidden, so the tests do
    // not depend on how the sheet leaves a control out.
    bool shown(const QString &name) const
    {
        QQuickItem *it = item(name);
        return it && it->isVisible();
    }
    // A missing item yields its own name in the text, so a failed comparison says which one was
    // not found.
    QString text(const QString &name) const
    {
        QQuickItem *it = item(name);
        return it ? it->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // Insists on a visible item, since a click is aimed at its place in the window and would
    // otherwise land on whatever is there.
    void tap(const QString &name)
    {
        QQuickItem *it = item(name);
        ASSERT_TRUE(it && it->isVisible()) << name.toStdString();
        zt::click(host.window, it);
        QTest::qWait(50);
    }
    // The answer the sheet closed with, as the thread reads it for `count` pictures.
    std::optional<PhotoSendOptions> answer(QSignalSpy &chosen, int count) const
    {
        // Gives nullopt when no answer arrives in three seconds, so callers assert on the optional
        // before reading it.
        if (!zt::waitUntil([&] { return !chosen.isEmpty(); }, 3000))
            return std::nullopt;
        // Takes the first argument of the first emission. The count goes in again because the map
        // is read in the light of how many pictures were asked about.
        return PhotoSendOptions::fromSheet(chosen.first().first().toMap(), count);
    }

    zt::Looks looks;
    zt::Host host;
    // Not owned: it belongs to the window held by host and is valid only as long as that is.
    QObject *sheet = nullptr;
};

// Follows one set of choices from tap to result: 30 seconds, screenshots off, saving left alone
// and a caption typed with blanks around it.
TEST_F(PhotoOptionsSheet, OnePictureWithBothRightsTakesATimerAndWhoMayCaptureIt)
{
    QSignalSpy chosen(sheet, SIGNAL(chosen(QVariant)));
    ask(1, true, true);
    EXPECT_EQ(text(QStringLiteral("photo-options-title")), QStringLiteral("Send picture"));
    EXPECT_EQ(text(QStringLiteral("photo-options-subtitle")), QStringLiteral("Set a self-destruct timer and who may capture it."));
    EXPECT_FALSE(shown(QStringLiteral("photo-options-timer-note")));
    // Zero is the choice without a timer, and the others are seconds, the same numbers that come
    // back in timerSeconds.
    for (int seconds : { 0, 10, 30, 60, 300 })
        EXPECT_TRUE(shown(QStringLiteral("photo-options-timer-%1").arg(seconds))) << seconds;
    EXPECT_TRUE(item(QStringLiteral("photo-options-timer-0"))->property("checked").toBool()) << "Permanent is chosen at first";
    EXPECT_EQ(text(QStringLiteral("photo-options-send")), QStringLiteral("Send picture"));

    tap(QStringLiteral("photo-options-timer-30"));
    EXPECT_FALSE(item(QStringLiteral("photo-options-timer-0"))->property("checked").toBool()) << "one choice at a time";
    EXPECT_EQ(text(QStringLiteral("photo-options-send")), QStringLiteral("Send timed picture"));
    EXPECT_EQ(text(QStringLiteral("photo-options-screenshots-line")), QStringLiteral("Others can screenshot this picture"));
    // Capturing starts out allowed, so one tap turns it off. The saving line is checked next to
    // show that the two switches are independent.
    tap(QStringLiteral("photo-options-screenshots"));
    EXPECT_EQ(text(QStringLiteral("photo-options-screenshots-line")), QStringLiteral("Screenshots are blocked for everyone"));
    EXPECT_EQ(text(QStringLiteral("photo-options-saving-line")), QStringLiteral("Others can save this picture"));
    zt::type(host.window, item(QStringLiteral("photo-options-caption")), QStringLiteral("  at the gate  "));
    looks.saveEach(host.window, QStringLiteral("chat-photo-options-one-timed-no-save"));

    tap(QStringLiteral("photo-options-send"));
    const auto options = answer(chosen, 1);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->timerSeconds, 30);
    EXPECT_FALSE(options->allowScreenshots);
    EXPECT_TRUE(options->allowSaving);
    // The two blanks typed on either side are trimmed, while those between the words stay.
    EXPECT_EQ(options->caption, QStringLiteral("at the gate"));
}

// The timed right is granted here too, so it is the count of 12 alone that replaces the timers
// with the note.
TEST_F(PhotoOptionsSheet, SeveralPicturesGetTheNoteInsteadOfTimersAndGoWithoutOne)
{
    QSignalSpy chosen(sheet, SIGNAL(chosen(QVariant)));
    ask(12, true, true);
    EXPECT_EQ(text(QStringLiteral("photo-options-title")), QStringLiteral("Send 12 pictures"));
    EXPECT_EQ(text(QStringLiteral("photo-options-subtitle")), QStringLiteral("Say who may capture them and who may save them."));
    EXPECT_EQ(text(QStringLiteral("photo-options-timer-note")),
        QStringLiteral("A timer is for one picture at a time. Send one on its own to give it one."));
    EXPECT_FALSE(shown(QStringLiteral("photo-options-timer-30")));
    EXPECT_EQ(text(QStringLiteral("photo-options-send")), QStringLiteral("Send 12 pictures"));
    tap(QStringLiteral("photo-options-saving"));
    EXPECT_EQ(text(QStringLiteral("photo-options-saving-line")), QStringLiteral("Saving is turned off for everyone"));
    looks.saveEach(host.window, QStringLiteral("chat-photo-options-several-timed-no-save"));

    tap(QStringLiteral("photo-options-send"));
    const auto options = answer(chosen, 12);
    ASSERT_TRUE(options);
    // With no timer to choose, the answer falls back to 0. Only the tapped switch differs from its
    // default, and an untouched caption comes back empty.
    EXPECT_EQ(options->timerSeconds, 0);
    EXPECT_TRUE(options->allowScreenshots);
    EXPECT_FALSE(options->allowSaving);
    EXPECT_TRUE(options->caption.isEmpty());
}

TEST_F(PhotoOptionsSheet, WithoutEitherRightOnlyTheCaptionIsAskedAndAClosedSheetSendsNothing)
{
    struct Case
    {
        int count;
        const char *title;
        const char *subtitle;
        const char *picture;
    };
    const Case cases[] = {
        { 1, "Send picture", "Say something about it.", "chat-photo-options-one-plain" },
        { 3, "Send 3 pictures", "Say something about them.", "chat-photo-options-several-plain" },
    };
    for (const Case &c : cases) {
        // New spies for each round start empty, so the signals of the first round cannot satisfy
        // the second, although the sheet is the same object.
        QSignalSpy chosen(sheet, SIGNAL(chosen(QVariant)));
        QSignalSpy dismissed(sheet, SIGNAL(dismissed()));
        ask(c.count, false, false);
        EXPECT_EQ(text(QStringLiteral("photo-options-title")), QString::fromLatin1(c.title));
        EXPECT_EQ(text(QStringLiteral("photo-options-subtitle")), QString::fromLatin1(c.subtitle));
        EXPECT_FALSE(shown(QStringLiteral("photo-options-timer-0")));
        EXPECT_FALSE(shown(QStringLiteral("photo-options-timer-note")));
        EXPECT_FALSE(shown(QStringLiteral("photo-options-screenshots")));
        EXPECT_FALSE(shown(QStringLiteral("photo-options-saving")));
        looks.saveEach(host.window, QString::fromLatin1(c.picture));
        // Escape leaves the sheet without an answer: dismissed is emitted and chosen is not.
        // Waiting for the first makes the check on the second meaningful.
        QTest::keyClick(host.window, Qt::Key_Escape);
        ASSERT_TRUE(zt::waitUntil([&] { return !dismissed.isEmpty(); }, 3000)) << c.count;
        EXPECT_TRUE(chosen.isEmpty());
        // The next ask() takes a visible send button as proof that the sheet is open, so the old
        // one must be gone before the loop goes round.
        ASSERT_TRUE(zt::waitUntil([&] { return !shown(QStringLiteral("photo-options-send")); }, 3000));
    }
}

} // namespace
