// The pure helpers of message bodies: previews, emoji markers, writing direction, links and the
// words of named chats; and opening a link through the desktop's URL handlers.

#include "core/chat/message_bodies.h"
#include "core/navigation/outside_links.h"
#include "core/notifications/app_notifications.h"
#include "core/time/clock.h"

#include "recording_socket_holder.h"

#include <QDesktopServices>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(MessageBodies, PreviewsAndEmojiMarkers)
{
    const struct
    {
        const char *body;
        const char *preview;
    } rows[] = {
        { "  \t\nZELMOR-SOS\nAna asked for help.", "Asked for help" },
        { "I said ZELMOR-SOS earlier", "I said ZELMOR-SOS earlier" },
        { "nice [e:1f44d]!", "nice \xF0\x9F\x91\x8D!" },
        { "[e:41]", "[e:41]" }, // the letter A is no emoji
        { "[e:0031]", "[e:0031]" }, // a digit only counts next to the keycap mark
        { "[e:0023_fe0f_20e3]", "#\xEF\xB8\x8F\xE2\x83\xA3" },
        { "[e:xyz]", "[e:xyz]" }, // not hexadecimal
        { "[e:]", "[e:]" }, // not a marker at all
        { "[e:1F468_200D_1F469]", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9" },
        { "[e:1f44d__1f44d]", "[e:1f44d__1f44d]" }, // an empty part
        { "[e:110000]", "[e:110000]" }, // beyond Unicode
        { "[e:0x1f44d]", "[e:0x1f44d]" },
        { "plain words", "plain words" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(chatMessagePreview(u8(row.body)), u8(row.preview)) << row.body;

    EXPECT_EQ(emojiMarkerIdFor(QString()), std::nullopt);
    EXPECT_EQ(emojiMarkerIdFor(u8("\xF0\x9F\x91\x8D")), std::nullopt) << "unknown to the animated set";
    animatedEmojiIds().insert(QStringLiteral("1f44d"));
    EXPECT_EQ(emojiMarkerIdFor(u8("\xF0\x9F\x91\x8D")), QStringLiteral("1f44d"));
    animatedEmojiIds().clear();
}

TEST(MessageBodies, WritingDirection)
{
    EXPECT_EQ(chatTextDirection(u8("123 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D")), Qt::RightToLeft);
    EXPECT_EQ(chatTextDirection(u8("ok \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D")), Qt::LeftToRight);
    EXPECT_EQ(chatTextDirection(u8("\xF0\x9F\x91\x8D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85")), Qt::RightToLeft);
    EXPECT_EQ(chatTextDirection(QStringLiteral("12:30")), Qt::LeftToRight);
    EXPECT_EQ(chatTextDirection(QString()), Qt::LeftToRight);
}

TEST(MessageBodies, LinksFoundAndTrimmed)
{
    const struct
    {
        const char *text;
        QList<LinkInWords> links;
    } rows[] = {
        { "see (https://a.example/x).", { { 5, 24, "https://a.example/x" } } },
        { "wiki https://w.example/Foo_(bar) ok", { { 5, 32, "https://w.example/Foo_(bar)" } } },
        { "www., then", {} },
        { "ftp://x.example", {} },
        { "write to mailto:desk@a.example.", { { 9, 30, "mailto:desk@a.example" } } },
        { "http://a", { { 0, 8, "http://a" } } },
        { "WWW.Example.com!", { { 0, 15, "https://WWW.Example.com" } } },
        { "two: https://a.example, www.b.example;", { { 5, 22, "https://a.example" }, { 24, 37, "https://www.b.example" } } },
        { "\xD8\xA7\xD9\x86\xD8\xB8\xD8\xB1 https://a.example\xD8\x8C", { { 5, 22, "https://a.example" } } },
        { "", {} },
    };
    for (const auto &row : rows)
        EXPECT_EQ(WordsAndLinks::spansIn(u8(row.text)), row.links) << row.text;
    EXPECT_EQ(WordsAndLinks::firstIn(QStringLiteral("go to www.x.example now")), QStringLiteral("https://www.x.example"));
    EXPECT_EQ(WordsAndLinks::firstIn(QStringLiteral("nothing here")), std::nullopt);
    EXPECT_EQ(WordsAndLinks::addressOf(QStringLiteral("  WwW.a.example ")), QStringLiteral("https://WwW.a.example"));
}

TEST(MessageBodies, ColourAndIconWords)
{
    EXPECT_EQ(chatColourFor(QStringLiteral(" Teal ")), QColor::fromRgba(0xFF2DD4BF));
    EXPECT_EQ(chatColourFor(QStringLiteral("pink")), QColor::fromRgba(0xFFF472B6));
    EXPECT_EQ(chatColourFor(QStringLiteral("mauve")), std::nullopt);
    EXPECT_EQ(chatSymbolFor(QStringLiteral("SHIELD")), QStringLiteral("shield"));
    EXPECT_EQ(chatSymbolFor(QStringLiteral("unicorn")), std::nullopt);
}

// The desktop's handler for a scheme, installed by the test.
class FakeHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void openIt(const QUrl &url) { opened << url; }
};

class ThrowingOpener final : public LinkOpener
{
public:
    bool open(const QUrl &) override { throw std::runtime_error("the portal is gone"); }
};

using zelmor::testing::toastTexts;

TEST(MessageBodies, OpenTheLinkThroughTheDesktopsHandlers)
{
    VirtualClock clock;
    AppNotifications toasts { std::make_unique<zelmor::testing::PresentToastOverlay>(), clock, nullptr };
    DesktopLinkOpener desktop;
    FakeHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &handler, "openIt");
    EXPECT_TRUE(openTheLink(QStringLiteral(" www.a.example/x "), desktop, toasts));
    ASSERT_EQ(handler.opened.size(), 1);
    EXPECT_EQ(handler.opened[0], QUrl(QStringLiteral("https://www.a.example/x")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    EXPECT_FALSE(openTheLink(QStringLiteral("just words"), desktop, toasts));
    // The offscreen platform opens nothing by itself.
    EXPECT_FALSE(openTheLink(QStringLiteral("https://b.example"), desktop, toasts));
    ThrowingOpener broken;
    EXPECT_FALSE(openTheLink(QStringLiteral("https://c.example"), broken, toasts));
    EXPECT_EQ(toastTexts(toasts),
        (QStringList { "That is not an address this can open.", "Nothing on this device opens links.", "That link could not be opened." }));
    EXPECT_EQ(handler.opened.size(), 1);

    // Only web pages and mail leave the application, whatever scheme a message carries.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "openIt");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "openIt");
    QDesktopServices::setUrlHandler(QStringLiteral("ftp"), &handler, "openIt");
    AppNotifications more { std::make_unique<zelmor::testing::PresentToastOverlay>(), clock, nullptr };
    EXPECT_TRUE(openTheLink(QStringLiteral("mailto:desk@a.example"), desktop, more));
    EXPECT_FALSE(openTheLink(QStringLiteral("mailto:someone"), desktop, more)) << "no address";
    EXPECT_FALSE(openTheLink(QStringLiteral("file:///etc/passwd"), desktop, more));
    EXPECT_FALSE(openTheLink(QStringLiteral("ftp://files.example/x"), desktop, more));
    EXPECT_FALSE(openTheLink(QStringLiteral("javascript://a.example/%0Aalert(1)"), desktop, more));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("ftp"));
    ASSERT_EQ(handler.opened.size(), 2);
    EXPECT_EQ(handler.opened[1], QUrl(QStringLiteral("mailto:desk@a.example")));
    // The four refusals merge into one toast.
    EXPECT_EQ(toastTexts(more), QStringList { QStringLiteral("That is not an address this can open.") });
}

} // namespace

#include "message_bodies_test.moc"
