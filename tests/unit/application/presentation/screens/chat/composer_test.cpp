// The composer's side of the thread (send, pause, reply, edit, emoji keys, keyboard pictures), the
// panel under the composer, and the emoji panel's data.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/widgets/composer_panel.h"
#include "application/presentation/screens/chat/widgets/emoji_panel.h"
#include "core/notifications/app_notifications.h"

#include "coro_test.h"
#include "fake_chat_thread.h"
#include "prefs_fixture.h"
#include "recording_socket_holder.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zelmor::testing {
namespace {

using Thread = FakeChatThread;

// A refusal as the server would give it: status 429 with the seconds to wait before the next try.
ChatSendResult waitFor(int seconds)
{
    ChatSendResult r;
    r.status = 429;
    r.waitSeconds = seconds;
    return r;
}

ChatMessage message(qint64 id, const QString &sender, const QString &body)
{
    ChatMessage m;
    m.id = id;
    m.sender = sender;
    m.body = body;
    return m;
}

// Drives the composer through a fake thread that records what goes out in sent and replies from
// the answers a test queues. Pauses run on a virtual clock, so a test moves time itself and does
// not sleep.
class Composer : public ::testing::Test
{
protected:
    // Passes the text's length for both positions, which leaves the caret at the end with nothing
    // selected.
    void type(const QString &words) { thread.typed(words, int(words.size()), int(words.size())); }
    void send() { runUntilDone(thread._send()); }
    QStringList toasts() const { return toastTexts(AppNotifications::instance()); }
    void SetUp() override
    {
        // The notifications object is shared by the whole process, so toasts left by an earlier
        // test must be cleared before this one reads them.
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }

    // Must stay above the thread: members are built in this order, and the thread takes the clock
    // in its constructor.
    VirtualClock clock;
    Thread thread { clock };
};

// Follows one pause from 3 seconds down to 0 and checks that a send is held back during it and
// goes through afterwards.
TEST_F(Composer, SendEmptiesTheFieldAndPausesThreeSecondsOutsidePrivate)
{
    QSignalSpy replaced(&thread, &ChatThreadPort::composerReplaced);
    type(QStringLiteral("  Gate B is open  "));
    send();
    // The recorded line holds the trimmed text, then the id of the message replied to (0 for
    // none), then the quoted passage, empty here.
    EXPECT_EQ(thread.sent, QStringList { QStringLiteral("send:Gate B is open:0:") });
    EXPECT_EQ(thread.composerText(), QString());
    ASSERT_FALSE(replaced.isEmpty());
    EXPECT_EQ(replaced.last().at(0).toString(), QString());
    EXPECT_EQ(thread.cooldownLeft(), 3);
    EXPECT_EQ(thread.cooldownTotal(), 3);
    // While the pause has a second or more left, nothing goes.
    type(QStringLiteral("again"));
    send();
    EXPECT_EQ(thread.sent.size(), 1);
    clock.advance(1000);
    EXPECT_EQ(thread.cooldownLeft(), 2);
    clock.advance(2000);
    EXPECT_EQ(thread.cooldownLeft(), 0);
    EXPECT_EQ(thread.cooldownTotal(), 0);
    // More time after the end must leave the count at 0 and not take it below.
    clock.advance(5000);
    EXPECT_EQ(thread.cooldownLeft(), 0);
    // Nothing is typed again here: the refused send left its words in the field, and those are
    // what goes out now.
    send();
    EXPECT_EQ(thread.sent.size(), 2);
}

// Sends the same word twice with no time passing, which outside a private conversation would run
// into both the pause and the repeat check.
TEST_F(Composer, PrivateConversationsHaveNoPauseAndNoRepeatCheck)
{
    thread.isPrivate = true;
    type(QStringLiteral("ok"));
    send();
    type(QStringLiteral("ok"));
    send();
    EXPECT_EQ(thread.sent.size(), 2);
    EXPECT_EQ(thread.cooldownLeft(), 0);
}

TEST_F(Composer, RepeatOfTheLastWordsIsRefusedOutsidePrivate)
{
    type(QStringLiteral("on my way"));
    send();
    // The 3 second pause has to be over first, or it would stop the second send before the repeat
    // check could.
    clock.advance(3000);
    // The added spaces show that the comparison ignores blanks around the words.
    type(QStringLiteral(" on my way "));
    send();
    EXPECT_EQ(thread.sent.size(), 1);
    EXPECT_TRUE(toasts().contains(QStringLiteral("You just sent that — try something new."))) << toasts().join('|').toStdString();
    // The words stay in the field.
    EXPECT_EQ(thread.composerText(), QStringLiteral(" on my way "));
}

// The length of the pause comes from the answer, 5 seconds here, and not from the usual 3. The
// message did not go out, so its words must survive for another try.
TEST_F(Composer, RefusalWithAWaitStartsThatPauseAndKeepsTheWords)
{
    thread.answers << waitFor(5);
    type(QStringLiteral("too fast"));
    send();
    EXPECT_EQ(thread.cooldownLeft(), 5);
    EXPECT_EQ(thread.cooldownTotal(), 5);
    EXPECT_EQ(thread.composerText(), QStringLiteral("too fast"));
    clock.advance(1000);
    EXPECT_EQ(thread.cooldownLeft(), 4);
    // A new pause replaces the running one.
    thread._startCooldown(2);
    // The total follows the new pause too, so a display of the part left starts again from full.
    EXPECT_EQ(thread.cooldownTotal(), 2);
    clock.advance(2000);
    EXPECT_EQ(thread.cooldownLeft(), 0);
}

// Covers two separate stops: text that is blank once trimmed, and real words while the composer is
// marked busy.
TEST_F(Composer, NothingGoesWhileBusyOrEmpty)
{
    type(QStringLiteral("   "));
    send();
    type(QStringLiteral("words"));
    thread.setComposerBusy(true);
    send();
    EXPECT_TRUE(thread.sent.isEmpty());
}

// A reply target is used up by a successful send, and cancelling clears both the name and the text
// shown for it.
TEST_F(Composer, ReplySendsItsTargetWithoutAQuoteAndIsDropped)
{
    thread.startReplying(message(41, QStringLiteral("Dana"), QStringLiteral("  Where are you?  ")));
    EXPECT_EQ(thread.replyingTo(), QStringLiteral("Dana"));
    type(QStringLiteral("North gate"));
    send();
    // A plain reply names its message; only a quote carries a passage.
    EXPECT_EQ(thread.sent, QStringList { QStringLiteral("send:North gate:41:") });
    EXPECT_EQ(thread.replyingTo(), QString());
    thread.startReplying(message(42, QStringLiteral("Dana"), QStringLiteral("x")));
    thread._cancelReply();
    EXPECT_EQ(thread.replyingTo(), QString());
    EXPECT_EQ(thread.replyingText(), QString());
}

// Entering edit mode swaps the field's draft for the message's words, and leaving it brings the
// draft back, whether or not anything was saved. A saved edit starts no pause.
TEST_F(Composer, EditSavesOtherWordsAndPutsTheDraftBack)
{
    type(QStringLiteral("half a draft"));
    thread.startEditing(message(7, QStringLiteral("Me"), QStringLiteral("old words")));
    EXPECT_TRUE(thread.editing());
    EXPECT_EQ(thread.composerText(), QStringLiteral("old words"));
    // The same words only leave edit mode.
    send();
    EXPECT_TRUE(thread.sent.isEmpty());
    EXPECT_FALSE(thread.editing());
    EXPECT_EQ(thread.composerText(), QStringLiteral("half a draft"));

    thread.startEditing(message(7, QStringLiteral("Me"), QStringLiteral("old words")));
    type(QStringLiteral("new words"));
    send();
    EXPECT_EQ(thread.sent, QStringList { QStringLiteral("edit:7:new words") });
    EXPECT_FALSE(thread.editing());
    EXPECT_EQ(thread.composerText(), QStringLiteral("half a draft"));
    EXPECT_EQ(thread.cooldownLeft(), 0);
}

// A failed save keeps edit mode open and frees the composer, so the user can try again. The error
// belongs to the text that failed and goes with the next change to it.
TEST_F(Composer, FailedEditShowsTheErrorUntilTheTextChanges)
{
    ChatSendResult failed;
    failed.status = 500;
    thread.answers << failed;
    thread.startEditing(message(7, QStringLiteral("Me"), QStringLiteral("old")));
    type(QStringLiteral("new"));
    send();
    EXPECT_TRUE(thread.editing());
    EXPECT_FALSE(thread.composerBusy());
    EXPECT_EQ(thread.composerError(), QStringLiteral("That change was not saved. Try again."));
    type(QStringLiteral("newer"));
    EXPECT_EQ(thread.composerError(), QString());
}

// An offline answer counts as held for later and not as refused: the user is told so, and no pause
// starts.
TEST_F(Composer, OfflineSendIsHeldWithANote)
{
    ChatSendResult offline;
    offline.offline = true;
    thread.answers << offline;
    type(QStringLiteral("later"));
    send();
    EXPECT_TRUE(toasts().contains(QStringLiteral("No connection. This will be sent when there is one.")));
    EXPECT_EQ(thread.cooldownLeft(), 0);
}

// Inserting and deleting both happen at the caret, and deleting takes one visible character at a
// time, however many code points it has.
TEST_F(Composer, EmojiKeysWorkAtTheCaret)
{
    // Three emoji joined by two zero-width joiners: 8 UTF-16 units drawn as one picture, which a
    // single backspace must remove whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Puts the caret between the two letters, so the emoji lands there and later deletes leave the
    // b alone.
    thread.typed(QStringLiteral("ab"), 1, 1);
    thread._writeEmoji(family);
    EXPECT_EQ(thread.composerText(), "a" + family + "b");
    thread._backspace();
    EXPECT_EQ(thread.composerText(), QStringLiteral("ab"));
    thread._backspace();
    EXPECT_EQ(thread.composerText(), QStringLiteral("b"));
    // The caret now stands at the start, so there is nothing before it to delete.
    thread._backspace();
    EXPECT_EQ(thread.composerText(), QStringLiteral("b"));
}

// The file name's ending follows the MIME type, and empty data is dropped without a send.
TEST_F(Composer, KeyboardPictureGoesOutAsASticker)
{
    thread._sendWhatTheKeyboardGave(QByteArray("GIF89a"), QStringLiteral("image/gif"));
    thread._sendWhatTheKeyboardGave(QByteArray(), QStringLiteral("image/png"));
    EXPECT_EQ(thread.sent, QStringList { QStringLiteral("picture:sticker.gif:GIF89a") });
}

// The panel under the composer against a real field's focus.
class Panel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 200);
        field.setParentItem(window.contentItem());
        window.show();
        controller.setFocusNode(&field);
    }
    // Destruction runs in reverse order, so the controller goes before the field it watches, and
    // the field before its window.
    QQuickWindow window;
    QQuickItem field;
    ComposerPanelController controller;
};

// Walks through none, keyboard, none, emoji, keyboard, emoji and keyboard. That is six switches,
// and the count at the end shows that each one is announced once.
TEST_F(Panel, FollowsFocusAndTheEmojiButton)
{
    QSignalSpy told(&controller, &ComposerPanelController::changed);
    EXPECT_EQ(controller.panelName(), QStringLiteral("none"));
    field.forceActiveFocus();
    EXPECT_EQ(controller.panelName(), QStringLiteral("keyboard"));
    field.setFocus(false);
    EXPECT_EQ(controller.panelName(), QStringLiteral("none"));
    controller.toggleEmoji();
    EXPECT_EQ(controller.panelName(), QStringLiteral("emoji"));
    // Opening the emoji panel takes focus from the field, and that loss must not close the panel
    // again.
    EXPECT_FALSE(field.hasActiveFocus());
    // A focus loss leaves the emoji panel; pressing Emoji again brings focus and the keyboard back.
    controller.toggleEmoji();
    EXPECT_EQ(controller.panelName(), QStringLiteral("keyboard"));
    EXPECT_TRUE(field.hasActiveFocus());
    controller.toggleEmoji();
    EXPECT_EQ(controller.panelName(), QStringLiteral("emoji"));
    // Tapping into the field replaces the emoji panel with the keyboard.
    field.forceActiveFocus();
    EXPECT_EQ(controller.panelName(), QStringLiteral("keyboard"));
    EXPECT_EQ(told.size(), 6);
}

// The remembered height starts at 280. Readings that are too small, or within a fraction of the
// stored value, are ignored.
TEST_F(Panel, KeyboardHeight)
{
    QSignalSpy told(&controller, &ComposerPanelController::changed);
    EXPECT_EQ(controller.keyboardHeight(), 280);
    // Stored silently while the emoji panel is not up.
    controller.sawKeyboardHeight(336);
    EXPECT_EQ(controller.keyboardHeight(), 336);
    EXPECT_TRUE(told.isEmpty());
    for (const double ignored : { 80.0, 0.0, 336.4, -5.0 })
        controller.sawKeyboardHeight(ignored);
    EXPECT_EQ(controller.keyboardHeight(), 336);
    controller.toggleEmoji();
    // Opening the panel is itself a change, so the spy is emptied to count just what the new
    // height causes.
    told.clear();
    controller.sawKeyboardHeight(337);
    EXPECT_EQ(controller.keyboardHeight(), 337);
    // With the emoji panel up, a new height is announced, unlike the silent store above.
    EXPECT_EQ(told.size(), 1);
}

TEST(EmojiCatalogue, ReadsCategoriesTonesAndLeavesOutWhatCannotBeDrawn)
{
    // Columns are category, emoji, name and a space-separated list of tone variants. Of the five
    // lines two survive: the flag cannot be drawn, the Component line is a bare skin tone, and the
    // last line has no columns.
    const QByteArray tsv = "smileys\t\xF0\x9F\x98\x80\tgrinning face\t\n"
                           "smileys\t\xF0\x9F\x91\x8B\twaving hand\t\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBB \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBF\n"
                           "flags\tX\tflag: nowhere\t\n"
                           "Component\t\xF0\x9F\x8F\xBB\tlight skin tone\t\n"
                           "broken line\n";
    // "X" stands for an emoji the font lacks; the dark tone is lacking too.
    const auto catalogue
        = EmojiCatalogue::parse(tsv, [](const QString &e) { return e != QLatin1String("X") && !e.contains(QStringLiteral("\U0001F3FF")); });
    ASSERT_EQ(catalogue.all().size(), 2);
    EXPECT_EQ(catalogue.all()[1].variants, QStringList { QStringLiteral("\U0001F44B\U0001F3FB") });
    EXPECT_EQ(catalogue.inCategory(8).size(), 0);
    // Search ignores case and word order and accepts the beginning of a word, so wav finds waving.
    EXPECT_EQ(catalogue.search(QStringLiteral("HAND wav")).size(), 1);
    // Both words must match the same entry; here face and hand belong to different ones.
    EXPECT_EQ(catalogue.search(QStringLiteral("face hand")).size(), 0);
}

// Runs against the real list and the font in use, so a font without these glyphs makes it fail.
TEST(EmojiCatalogue, TheShippedListIsDrawnByTheFont)
{
    const auto &catalogue = EmojiCatalogue::instance();
    // Most of Unicode's list is drawn; a family, a flag and a keycap among it.
    EXPECT_GT(catalogue.all().size(), 1500);
    for (const QString &e : { QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
             QStringLiteral("\U0001F1EE\U0001F1F7"), QStringLiteral("#\uFE0F\u20E3") })
        EXPECT_NE(catalogue.find(e), nullptr) << e.toStdString();
    // Starts at 1 because category 0 holds the recently used emoji, which are empty until
    // something is picked.
    for (int category = 1; category < EmojiCatalogue::categories().size(); ++category)
        EXPECT_FALSE(catalogue.inCategory(category).isEmpty()) << category;
    EXPECT_FALSE(EmojiCatalogue::fontDraws(QStringLiteral("\U000E0100")));
}

class EmojiRecentsTest : public PrefsFixture
{
protected:
    // The recents object outlives the test, so it must let go of preferences that belong to the
    // fixture.
    void TearDown() override { EmojiRecents::instance().attach(nullptr); }
};

TEST_F(EmojiRecentsTest, KeepsThe32LastInThePreferences)
{
    // The deleter does nothing because the fixture owns the preferences; a normal one would delete
    // a member object.
    auto shared = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
    EmojiRecents::instance().attach(shared);
    EmojiPanelModel model;
    EXPECT_EQ(model.category(), 0);
    EXPECT_EQ(model.count(), 0);
    const auto &all = EmojiCatalogue::instance().all();
    // Forty picks against a limit of 32 leave entries 39 down to 8, newest first.
    for (int i = 0; i < 40; ++i)
        model.used(all[i].emoji);
    // Entry 35 is already in the list, so it moves to the front and is not added twice: the count
    // stays 32 and entry 39 becomes second.
    model.used(all[35].emoji);
    EXPECT_EQ(model.count(), 32);
    EXPECT_EQ(model.data(model.index(0), EmojiPanelModel::EmojiRole).toString(), all[35].emoji);
    EXPECT_EQ(model.data(model.index(1), EmojiPanelModel::EmojiRole).toString(), all[39].emoji);
    clock.advance(5000);
    // Read back from the preferences by a fresh attach.
    EmojiRecents::instance().attach(shared);
    EXPECT_EQ(EmojiRecents::instance().list().size(), 32);
    EXPECT_EQ(EmojiRecents::instance().list().first(), all[35].emoji);
    model.setQuery(QStringLiteral("grinning"));
    EXPECT_GT(model.count(), 1);
}

} // namespace
} // namespace zelmor::testing
