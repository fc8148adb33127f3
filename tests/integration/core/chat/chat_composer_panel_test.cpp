// The composer in the test thread against the panel: typing and sending with the desktop's keys,
// the send pause and a 429's wait, the reply and edit banners and the error line, the emoji panel
// in the keyboard's place, Persian typed right-aligned, pictures and other things pasted from the
// clipboard, and a very long paste. Pictures of every mode are saved for people to look at.
#include "application/presentation/screens/chat/widgets/composer_panel.h"
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "recording_socket_holder.h"
#include "ui_test.h"
#include "under_x.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QMimeData>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

class Composer : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
        ChatMediaStore::instance().attach(prefs);
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
        runUntilDone(host->load(ChatScope::branch));
        ASSERT_NE(host->openWindow(420, 760), nullptr);
        focusField();
    }
    void TearDown() override
    {
        setLook(false, QStringLiteral("en"));
        host.reset();
        ChatPanel::TearDown();
    }
    QQuickItem *find(const QString &name) const { return findShown(host->window()->contentItem(), name); }
    QQuickItem *field() const { return find(QStringLiteral("chat-composer-field")); }
    QString fieldText() const { return QQmlProperty::read(field(), QStringLiteral("text")).toString(); }
    void focusField()
    {
        host->window()->requestActivate();
        field()->forceActiveFocus();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Letters of the Latin keyboard as keys; other scripts as the input method commits them.
    void type(const QString &words)
    {
        for (const QChar c : words) {
            if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
                QTest::keyClick(host->window(), char(c.unicode()));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QGuiApplication::sendEvent(host->window()->focusObject(), &commit);
            }
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(host->window(), k, modifiers); }
    QStringList bodiesSent() const
    {
        QStringList out;
        for (const auto &request : requestsTo(QStringLiteral("/chat/send")))
            out << request.value(QStringLiteral("body")).toObject().value(QStringLiteral("body")).toString();
        return out;
    }
    QString trailing() const
    {
        for (const char *name : { "say-it", "cooldown", "send", "save" }) {
            QQuickItem *item = find(QString::fromLatin1(name));
            // Only the control that has faded in counts.
            if (item && item->parentItem() && item->parentItem()->opacity() > 0.99)
                return QString::fromLatin1(name);
        }
        return {};
    }
    QString ringSeconds() const { return QQmlProperty::read(find(QStringLiteral("cooldown-seconds")), QStringLiteral("text")).toString(); }
    QStringList toasts() const { return toastTexts(AppNotifications::instance()); }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(60);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(host->window(), name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }
    ChatMessage shown(bool mine) const
    {
        for (const auto &m : host->messages())
            if (m.mine == mine && !m.body.isEmpty() && (m.kind.isEmpty() || m.kind == QLatin1String("text")) && !m.attachment)
                return m;
        ADD_FAILURE() << "no message with mine=" << mine;
        return {};
    }

    std::unique_ptr<ChatThreadTestHost> host;
};

TEST_F(Composer, EnterSendsShiftEnterBreaksTheLineAndThePauseRunsOut)
{
    EXPECT_EQ(trailing(), QStringLiteral("say-it"));
    shoot(QStringLiteral("composer-plain"));
    type(QStringLiteral("first line"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("second"));
    EXPECT_EQ(fieldText(), QStringLiteral("first line\nsecond"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return trailing() == QLatin1String("send"); }, 1000));
    EXPECT_TRUE(bodiesSent().isEmpty());
    shoot(QStringLiteral("composer-typed"));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodiesSent().size() == 1; }, 5000));
    EXPECT_EQ(bodiesSent(), QStringList { QStringLiteral("first line\nsecond") });
    EXPECT_EQ(fieldText(), QString());
    // The 3 s pause after a send outside a private conversation: the ring from 3, then the
    // microphone again.
    // The pause runs in real time: on a busy machine the ring fades in late and may have moved on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trailing() == QLatin1String("cooldown"); }, 3000));
    EXPECT_EQ(host->cooldownTotal(), 3);
    const int ring = ringSeconds().toInt();
    EXPECT_TRUE(ring >= 1 && ring <= 3) << ring;
    // Typed and sent within the pause; the pictures wait until after, since saving them can take
    // longer than the pause.
    type(QStringLiteral("too soon"));
    ASSERT_GT(host->cooldownLeft(), 0) << "typed within the pause";
    key(Qt::Key_Return);
    shoot(QStringLiteral("composer-paused"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->cooldownLeft() == 0; }, 5000));
    EXPECT_EQ(bodiesSent().size(), 1);
    EXPECT_EQ(fieldText(), QStringLiteral("too soon"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return trailing() == QLatin1String("send"); }, 1000));
    // The message is in the thread the panel gave back.
    EXPECT_TRUE(std::any_of(host->messages().begin(), host->messages().end(),
        [](const ChatMessage &m) { return m.body == QLatin1String("first line\nsecond") && m.mine; }));
}

TEST_F(Composer, TooManyRequestsWithAWaitStartsTheRingFromIt)
{
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/send" } } }, { "status", 429 },
        { "body", QJsonObject { { "error", QJsonObject { { "code", "rate_limited" }, { "retry_after", 5 } } } } } }));
    type(QStringLiteral("hurry"));
    key(Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trailing() == QLatin1String("cooldown"); }, 5000));
    EXPECT_EQ(ringSeconds(), QStringLiteral("5"));
    EXPECT_EQ(host->cooldownTotal(), 5);
    // The refused words came back to the field.
    EXPECT_EQ(fieldText(), QStringLiteral("hurry"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringSeconds() == QLatin1String("4"); }, 2000));
}

TEST_F(Composer, ReplyAndEditBannersTheErrorLineAndEscape)
{
    // Starting a reply or an edit gives the field the keyboard, wherever it was.
    const auto lookAway = [this] {
        field()->setFocus(false);
        ASSERT_FALSE(field()->hasActiveFocus());
    };
    lookAway();
    host->startReplying(shown(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chat-composer-replying")) != nullptr; }, 1000));
    EXPECT_TRUE(field()->hasActiveFocus()) << "a reply can be typed at once";
    shoot(QStringLiteral("composer-replying"));
    key(Qt::Key_Escape);
    EXPECT_EQ(host->replyingTo(), QString());
    EXPECT_EQ(find(QStringLiteral("chat-composer-replying")), nullptr);

    // Reply, then edit: only the editing banner shows.
    host->startReplying(shown(false));
    const ChatMessage mine = shown(true);
    lookAway();
    host->startEditing(mine);
    QTest::qWait(50);
    EXPECT_TRUE(field()->hasActiveFocus()) << "an edit can be typed at once";
    EXPECT_NE(find(QStringLiteral("chat-composer-editing")), nullptr);
    EXPECT_EQ(find(QStringLiteral("chat-composer-replying")), nullptr);
    EXPECT_EQ(fieldText(), mine.body);
    EXPECT_TRUE(QTest::qWaitFor([&] { return trailing() == QLatin1String("save"); }, 1000)) << trailing().toStdString();
    EXPECT_FALSE(find(QStringLiteral("chat-composer-attach"))->isEnabled());
    EXPECT_EQ(QQmlProperty::read(field(), QStringLiteral("placeholderText")).toString(), QStringLiteral("Edit this message"));
    shoot(QStringLiteral("composer-editing"));

    // The server refuses the edit: the error line and the outlined box, until the words change.
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/edit" } } }, { "status", 500 } }));
    type(QStringLiteral(" (fixed)"));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chat-composer-error")) != nullptr; }, 5000));
    EXPECT_EQ(host->composerError(), QStringLiteral("That change was not saved. Try again."));
    shoot(QStringLiteral("composer-error"));
    type(QStringLiteral("!"));
    EXPECT_EQ(find(QStringLiteral("chat-composer-error")), nullptr);

    // Saved for real, then Escape is no longer needed; a second edit is left with Escape.
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->editing(); }, 5000));
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/edit")).size(), 2);
    EXPECT_EQ(
        requestsTo(QStringLiteral("/chat/edit")).last().value(QStringLiteral("body")).toObject().value(QStringLiteral("body")).toString(),
        mine.body + QStringLiteral(" (fixed)!"));
    host->startEditing(mine);
    key(Qt::Key_Escape);
    EXPECT_FALSE(host->editing());
}

TEST_F(Composer, BusyDisablesAllButTheBanners)
{
    type(QStringLiteral("words"));
    host->startReplying(shown(false));
    host->setComposerBusy(true);
    QTest::qWait(250);
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("chat-composer-emoji"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("send"))->isEnabled());
    shoot(QStringLiteral("composer-busy"));
    click(QStringLiteral("chat-composer-cancel-reply"));
    EXPECT_EQ(host->replyingTo(), QString());
    host->setComposerBusy(false);
}

TEST_F(Composer, EmojiPanelTakesTheKeyboardsPlaceAndWritesAtTheCaret)
{
    auto *controller = host->window()->findChild<ComposerPanelController *>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->panelName(), QStringLiteral("keyboard"));
    click(QStringLiteral("chat-composer-emoji"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("emoji-panel")) != nullptr; }, 2000));
    EXPECT_EQ(controller->panelName(), QStringLiteral("emoji"));
    EXPECT_EQ(find(QStringLiteral("emoji-panel"))->height(), 280);
    // Nothing used yet: the recently used show their note; the smileys are one tap away.
    EXPECT_NE(find(QStringLiteral("emoji-recent-empty")), nullptr);
    shoot(QStringLiteral("emoji-panel-recent"));
    click(QStringLiteral("emoji-category-smileys"));
    QTest::qWait(250);
    shoot(QStringLiteral("emoji-panel"));
    auto *grid = find(QStringLiteral("emoji-grid"));
    ASSERT_NE(grid, nullptr);
    // The first cell of the grid: the first smiley.
    const QPointF cell = grid->mapToScene(QPointF(grid->width() / 16, grid->width() / 16));
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, cell.toPoint());
    EXPECT_EQ(host->composerText(), QStringLiteral("\U0001F600"));
    host->writeEmoji(QStringLiteral("\U0001F1EE\U0001F1F7"));
    EXPECT_EQ(fieldText(), QStringLiteral("\U0001F600\U0001F1EE\U0001F1F7"));
    // Backspace takes the flag whole.
    click(QStringLiteral("emoji-backspace"));
    EXPECT_EQ(fieldText(), QStringLiteral("\U0001F600"));
    // Pressing Emoji again: the keyboard and the field's focus come back.
    click(QStringLiteral("chat-composer-emoji"));
    EXPECT_EQ(controller->panelName(), QStringLiteral("keyboard"));
    EXPECT_TRUE(field()->hasActiveFocus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("emoji-panel")) == nullptr; }, 1000));
}

TEST_F(Composer, PersianIsTypedRightAligned)
{
    setLook(false, QStringLiteral("fa"));
    const QString persian = QStringLiteral("\u0633\u0644\u0627\u0645 \u062F\u0648\u0633\u062A\u0627\u0646");
    type(persian);
    EXPECT_EQ(fieldText(), persian);
    EXPECT_EQ(QQmlProperty::read(field(), QStringLiteral("effectiveHorizontalAlignment")).toInt(), int(Qt::AlignRight));
    shoot(QStringLiteral("composer-persian"));
}

TEST_F(Composer, LongPasteKeepsTheFieldResponsive)
{
    const QString pasted = QString(100'000, QLatin1Char('x'));
    QGuiApplication::clipboard()->setText(pasted);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(fieldText().size(), 100'000);
    // The field is limited to five lines and scrolls; a keystroke still lands at once.
    EXPECT_LE(find(QStringLiteral("chat-composer-box"))->height(), 5 * 18.85 + 16 + 8 + 1);
    QElapsedTimer typing;
    typing.start();
    type(QStringLiteral("y"));
    QTest::qWait(1);
    EXPECT_EQ(fieldText().size(), 100'001);
    RecordProperty("keystroke_after_100k_ms", QString::number(typing.elapsed()).toStdString());
}

// The clipboard parts, in the X server that ComposerUnderX starts: another program (this one in
// the ClipboardOwner role) holds a picture, then a kind the field does not take, on the X
// clipboard; the composer pastes each with Ctrl+V. The two take turns through files in a folder.
bool waitForFile(const QString &path, int timeoutMs)
{
    return QTest::qWaitFor([&] { return QFile::exists(path); }, timeoutMs);
}

void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

TEST(ClipboardOwner, HoldsAPictureThenAnOddKind)
{
    const QString folder = qEnvironmentVariable("ZELMOR_CLIPBOARD_OWNER");
    if (folder.isEmpty())
        GTEST_SKIP() << "the other program of ComposerUnderX";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QGuiApplication::clipboard()->setImage(picture);
    touch(folder + QStringLiteral("/picture"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/pasted-picture"), 40'000));
    auto *odd = new QMimeData;
    odd->setData(QStringLiteral("application/x-zelmor-odd"), QByteArray("\x01\x02"));
    QGuiApplication::clipboard()->setMimeData(odd);
    touch(folder + QStringLiteral("/odd"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/done"), 40'000));
}

class ComposerClipboard : public Composer
{
protected:
    void SetUp() override
    {
        folder = qEnvironmentVariable("ZELMOR_CLIPBOARD_PASTER");
        if (folder.isEmpty())
            GTEST_SKIP() << "runs inside the X server of ComposerUnderX";
        Composer::SetUp();
    }
    void TearDown() override
    {
        // Skipped outside the X server: nothing was set up.
        if (folder.isEmpty())
            return;
        // The owner never waits for a paster that stopped early.
        touch(folder + QStringLiteral("/pasted-picture"));
        touch(folder + QStringLiteral("/done"));
        Composer::TearDown();
    }
    QString folder;
};

TEST_F(ComposerClipboard, PictureIsSentAndUnknownKindsAreRefused)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/picture"), 60'000));
    QTest::qWait(200);
    ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(host->pictureSend.has_value());
    runUntilDone(std::move(*host->pictureSend), 20'000);
    EXPECT_EQ(host->sentPictures, QStringList { QStringLiteral("sticker.png") });
    EXPECT_EQ(fieldText(), QString());
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1);

    host->pictureSend.reset();
    touch(folder + QStringLiteral("/pasted-picture"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/odd"), 60'000));
    QTest::qWait(200);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(host->pictureSend.has_value());
    EXPECT_TRUE(toasts().contains(QStringLiteral("That cannot be pasted here."))) << toasts().join('|').toStdString();
    EXPECT_EQ(fieldText(), QString());
}

// Starts this program twice in a fresh X server: one holds the clipboard, the other pastes.
TEST(ComposerUnderX, ClipboardThroughAnXServer)
{
    if (qEnvironmentVariableIsSet("ZELMOR_CLIPBOARD_PASTER") || qEnvironmentVariableIsSet("ZELMOR_CLIPBOARD_OWNER"))
        GTEST_SKIP();
    QTemporaryDir folder;
    const QString program = QCoreApplication::applicationFilePath();
    const QString script = QStringLiteral("ZELMOR_CLIPBOARD_OWNER='%1' '%2' --gtest_filter=ClipboardOwner.* & owner=$!; "
                                          "ZELMOR_CLIPBOARD_PASTER='%1' '%2' --gtest_filter=ComposerClipboard.*; pasted=$?; "
                                          "wait $owner; owned=$?; exit $((pasted + owned))")
                               .arg(folder.path(), program);
    const UnderX ran = runUnderX(script, 100'000);
    ASSERT_TRUE(ran.finished) << ran.output.toStdString();
    const QString &out = ran.output;
    EXPECT_EQ(ran.exitCode, 0) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("[  PASSED  ] 1 test")), 2) << out.toStdString();
}

} // namespace
} // namespace zelmor::testing
