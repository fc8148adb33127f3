// The chat information page's voice tab on the test sound server: the row of the message the
// player holds shows it strong with a pause mark, and a tap on it pauses and plays; the page's own
// player strip follows; another row hands its message to the conversation to be started there.
#include "application/presentation/screens/chat/chat_information_page.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/chat/voice_playback.h"
#include "core/media/person_picture_store.h"
#include "core/theme/app_theme_controller.h"

#include "../../ui/application/presentation/host_window.h"
#include "voice_fixture.h"

#include <QColor>
#include <QQuickItem>
#include <QTest>

namespace zelmor::testing {
namespace {

// Joins a window for the information page to the voice fixture, so that page and conversation both
// work against the one shared player.
class InformationVoice : public VoiceOnDevice
{
protected:
    void TearDown() override
    {
        // The page's request carries the address of host, so the page is let go before the base
        // fixture tears down.
        page = Host {};
        VoiceOnDevice::TearDown();
    }
    // Looks for the name inside one row only, as every row repeats the same names. Null when the
    // row is not shown; the test reads the result unchecked, so it waits for the row first.
    QQuickItem *in(const QString &row, const QString &name) const
    {
        QQuickItem *item = findShown(page.window->contentItem(), row);
        return item ? findVisual(item, name) : nullptr;
    }
    void click(QQuickItem *item)
    {
        // A failed assertion here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(item);
        QTest::mouseClick(
            page.window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    Host page;
};

TEST_F(InformationVoice, TheRowOfThePlayingMessageFollowsThePlayer)
{
    runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("a.m4a")), 3), 3000, QString() }));
    runUntilDone(host.sendSpokenNow(SpokenMessage { madeVoiceFile(files.filePath(QStringLiteral("b.m4a")), 1), 1000, QString() }));
    const QList<ChatMessage> voices = voiceMessages();
    ASSERT_GE(voices.size(), 2);
    // Counted from the end, so earlier voice messages do not matter: with two, index 0 is the 3000
    // ms one and index 1 the 1000 ms one.
    const ChatMessage playing = voices[voices.size() - 2];
    const ChatMessage other = voices.last();

    page = hostWindow(QStringLiteral("ChatInformationPage { anchors.fill: parent }"), 420, 760);
    ASSERT_TRUE(page.window);
    auto *state = page.window->findChild<ChatInformationPage *>(QStringLiteral("chatInformationState"));
    ASSERT_TRUE(state);
    const ChatInformationRequest request { ChatScope::branch, std::nullopt, QStringLiteral("Branch"), QString(), QString(), QColor(),
        &host };
    state->setInputs(QVariant::fromValue(std::make_shared<ChatInformationInputs>(informationInputsFor(request, prefs))));
    state->start();
    state->select(QStringLiteral("voice"));
    // Being idle is not enough; both messages must be listed too.
    ASSERT_TRUE(waitUntil([&] { return !state->loading() && state->count() >= 2; }, 8000));
    const QString playingRow = QStringLiteral("chat-info-row-%1").arg(playing.id);
    const QString otherRow = QStringLiteral("chat-info-row-%1").arg(other.id);
    // A counted row may not have its item on screen yet, and the lines below dereference what they
    // find in it.
    ASSERT_TRUE(waitUntil([&] { return findShown(page.window->contentItem(), playingRow) != nullptr; }, 3000));
    EXPECT_FALSE(in(playingRow, QStringLiteral("chat-info-voice-glyph"))->property("pause").toBool());
    EXPECT_FALSE(findShown(page.window->contentItem(), QStringLiteral("chat-info-voice-bar")));

    auto &player = VoicePlayback::instance();
    // Started through the conversation rather than by a tap here, so the row can only have learned
    // of it from the player.
    host.pressVoice(playing.id);
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(in(playingRow, QStringLiteral("chat-info-voice-glyph"))->property("pause").toBool());
    // Strong is 0.9 and at rest 0.16; with a tolerance of 0.01 neither can pass for the other.
    EXPECT_NEAR(in(playingRow, QStringLiteral("chat-info-voice-button"))->property("color").value<QColor>().alphaF(), 0.9, 0.01);
    EXPECT_NEAR(in(otherRow, QStringLiteral("chat-info-voice-button"))->property("color").value<QColor>().alphaF(), 0.16, 0.01);
    EXPECT_FALSE(in(otherRow, QStringLiteral("chat-info-voice-glyph"))->property("pause").toBool());
    QQuickItem *strip = findShown(page.window->contentItem(), QStringLiteral("chat-info-voice-bar"));
    EXPECT_TRUE(strip && strip->height() > 0) << "the page's player strip follows the message";
    saveEveryLook(page.window, QStringLiteral("chat-info-voice-playing"), [this](bool dark, const QString &language) {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        // Theme and language are both set before the wait, which gives the page time to redraw.
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    });

    // The playing row pauses and plays again in place; the conversation is not asked.
    const QStringList before = host.calls;
    click(findShown(page.window->contentItem(), playingRow));
    EXPECT_TRUE(waitUntil([&] { return !player.playing(); }, 2000));
    EXPECT_FALSE(in(playingRow, QStringLiteral("chat-info-voice-glyph"))->property("pause").toBool());
    click(findShown(page.window->contentItem(), playingRow));
    EXPECT_TRUE(waitUntil([&] { return player.playing(); }, 5000));
    // The snapshot was taken after pressVoice, so any call added since then, by either tap, makes
    // the lists differ.
    EXPECT_EQ(host.calls, before);

    // Another row asks the conversation to open its message.
    click(findShown(page.window->contentItem(), otherRow));
    // Reads the first call after the snapshot: with two calls before, index 2. If none came,
    // value() gives an empty string and the comparison fails without reading out of range.
    EXPECT_EQ(host.calls.value(before.size()), QStringLiteral("openAttachment:%1").arg(other.id));
    // The player is a single instance that outlives this test, so its message is closed here.
    player.close();
}

} // namespace
} // namespace zelmor::testing
