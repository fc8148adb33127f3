// The search sections as drawn: hits grouped under their conversation with the search text
// marked, the count or the line for nothing found once the search ends, a row handing its hit
// back, and the glow of a bubble jumped to fading out over a second. Pictures in every look.
#include "../../host_window.h"
#include "application/presentation/screens/chat/widgets/found_sections.h"

#include <QQmlProperty>
#include <QSignalSpy>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

FoundMessage hit(qint64 id, ChatScope scope, const QString &title, const QString &body, const QString &sender, qint64 groupId = 0)
{
    FoundMessage f;
    f.message.id = id;
    f.message.body = body;
    f.message.sender = sender;
    f.message.at = QDateTime::currentDateTime().addSecs(-id * 3600);
    f.foundIn.scope = scope;
    f.foundIn.title = title;
    f.foundIn.groupId = groupId;
    return f;
}

// Every shown item of that name under `root`, in tree order.
QList<QQuickItem *> shownAll(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (!root || !root->isVisible())
        return out;
    if (root->objectName() == name)
        out << root;
    for (QQuickItem *child : root->childItems())
        out << shownAll(child, name);
    return out;
}

class FoundSectionsView : public ::testing::Test
{
protected:
    QString read(const QString &name, const char *property = "text") const
    {
        QQuickItem *item = zt::findShown(host.window->contentItem(), name);
        return item ? QQmlProperty::read(item, QString::fromLatin1(property)).toString() : QStringLiteral("<not shown>");
    }
    zt::Looks looks;
    zt::Host host = zt::hostWindow(QStringLiteral(R"(
        FoundElsewhereSection { id: section; objectName: "section"; anchors.fill: parent }
        FoundHere { objectName: "glow"; x: 40; y: 600; width: 240; height: 60 }
    )"));
};

TEST_F(FoundSectionsView, GroupsMarksCountsAndHandsTheHitBack)
{
    ASSERT_TRUE(host.window);
    QQuickItem *section = host.find(QStringLiteral("section"));
    ASSERT_TRUE(section);
    const QList<FoundMessage> found { hit(1, ChatScope::group, "Night shift", "The relief at gate 2 <b>now</b>", "Ana Reyes", 4),
        hit(2, ChatScope::team, "Night shift", "RELIEF crew is late", "Bo", 0), hit(3, ChatScope::group, "Night shift", "", "Ana Reyes", 4),
        hit(4, ChatScope::private_, "  ", "relief? Relief!", "Cy") };
    const QVariantList sections = FoundSections::sections(found, QStringLiteral("relief"), QDateTime::currentDateTime());

    // Running: the ring, and neither the count nor the line for nothing, even with hits listed.
    section->setProperty("sections", sections);
    section->setProperty("running", true);
    QTest::qWait(50);
    EXPECT_NE(zt::findShown(section, QStringLiteral("found-elsewhere-running")), nullptr);
    EXPECT_EQ(zt::findShown(section, QStringLiteral("found-elsewhere-count")), nullptr);
    EXPECT_EQ(zt::findShown(section, QStringLiteral("found-elsewhere-nothing")), nullptr);

    section->setProperty("running", false);
    QTest::qWait(50);
    EXPECT_EQ(read(QStringLiteral("found-elsewhere-count")), "4 messages");
    QStringList titles;
    for (QQuickItem *title : shownAll(section, QStringLiteral("found-elsewhere-title")))
        titles << QQmlProperty::read(title, QStringLiteral("text")).toString();
    EXPECT_EQ(titles, (QStringList { "Night shift", "Night shift", "A conversation" }));
    // The marked words are the body's own, escaped: markup in a body stays words.
    const QString words = QQmlProperty::read(
        zt::findVisual(zt::findShown(section, QStringLiteral("found-1")), QStringLiteral("found-words")), QStringLiteral("text"))
                              .toString();
    EXPECT_TRUE(words.contains(QStringLiteral(">relief</span>"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("&lt;b&gt;"))) << words.toStdString();

    QSignalSpy opened(section, SIGNAL(opened(QVariant)));
    zt::click(host.window, zt::findShown(section, QStringLiteral("found-2")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toLongLong(), 2);

    // The glow of a jumped-to bubble at the moment of the jump.
    QQuickItem *glow = host.find(QStringLiteral("glow"));
    ASSERT_TRUE(glow);
    glow->setProperty("marked", true);
    QTest::qWait(20);
    looks.saveEach(host.window, QStringLiteral("found-elsewhere-section"));

    section->setProperty("sections", QVariantList {});
    QTest::qWait(50);
    EXPECT_EQ(read(QStringLiteral("found-elsewhere-nothing")), "Nothing said in a conversation matches that.");
    looks.saveEach(host.window, QStringLiteral("found-elsewhere-nothing"));
}

TEST_F(FoundSectionsView, TheGlowFadesOverASecondAndOnlyABecomingMarkRestartsIt)
{
    ASSERT_TRUE(host.window);
    QQuickItem *glow = host.find(QStringLiteral("glow"));
    ASSERT_TRUE(glow);
    // Shown unmarked first: no glow.
    EXPECT_FALSE(glow->isVisible());
    glow->setProperty("marked", true);
    QTest::qWait(300);
    const double early = glow->property("strength").toDouble();
    EXPECT_GT(early, 0.4);
    EXPECT_LT(early, 0.95);
    // Marked again while still marked: the glow goes on fading.
    glow->setProperty("marked", true);
    QTest::qWait(300);
    EXPECT_LT(glow->property("strength").toDouble(), early);
    EXPECT_TRUE(zt::waitUntil([&] { return !glow->isVisible(); }, 1500));
    // Unmarked and marked again: full strength once more.
    glow->setProperty("marked", false);
    glow->setProperty("marked", true);
    QTest::qWait(30);
    EXPECT_GT(glow->property("strength").toDouble(), 0.8);
}

} // namespace
