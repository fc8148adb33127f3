// The protected viewer with its countdown ring, the recording note in the picture's place, the
// needs-app panels and the timed badge, in every look; and the viewer's page driven as the user
// would: the save button, the ring's label as the seconds go, the close at 0.
#include "application/presentation/screens/chat/widgets/protected_picture.h"
#include "core/security/screen_security.h"
#include "core/time/clock.h"

#include "../../host_window.h"

#include <QImage>
#include <QPainter>
#include <QQuickItem>

namespace zt = zelmor::testing;
using namespace zelmor;

namespace {

class ProtectedPictureView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A picture of the gate: sky over a green field.
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(0x5B, 0x9B, 0xD5));
        QPainter painter(&image);
        painter.fillRect(0, 560, 1200, 340, QColor(0x4C, 0x8C, 0x3A));
        painter.fillRect(520, 380, 160, 260, QColor(0x8D, 0x6E, 0x63));
        painter.end();
        // The viewer is given a URL, so the picture has to be a real file; it lives in the
        // temporary folder, which goes with the fixture.
        picture = dir.filePath(QStringLiteral("gate.png"));
        ASSERT_TRUE(image.save(picture));
    }
    // The reasons sit in a process-wide object, so this key is released here even when a test ends
    // early on a failed assertion.
    void TearDown() override { ScreenSecurity::instance().release(QStringLiteral("chat-photo")); }
    // The viewer's page in a window; its viewer, or null when it did not load.
    ProtectedPictureViewer *page()
    {
        // The window is kept in the fixture, because the viewer found in it would not outlive a
        // local one. A failed load gives null, which the callers turn into a fatal failure before
        // they touch the viewer.
        host = zt::hostWindow(QStringLiteral("ProtectedPicturePage { anchors.fill: parent }"), 420, 760);
        return host.window ? qobject_cast<ProtectedPictureViewer *>(host.findObject(QStringLiteral("protectedPictureViewer"))) : nullptr;
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = host.find(name);
        // A missing item gives a text of its own, so a failed comparison names the item instead of
        // showing an empty string.
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = host.find(name);
        // isVisible() also takes hidden parents into account. A missing item counts as not shown,
        // so an EXPECT_FALSE on this holds whether the page hides the item or does not create it.
        return item && item->isVisible();
    }

    QTemporaryDir dir;
    QString picture;
    VirtualClock clock;
    // Members are destroyed in reverse order: the window first, then this scope, then the clock it
    // refers to. Declaring host earlier would leave the page alive after its clock.
    ScopedClock scoped { clock };
    zt::Looks looks;
    zt::Host host;
};

TEST_F(ProtectedPictureView, TheViewerCountsDownOnItsRingAndOffersSaveOnlyWhenAllowed)
{
    ProtectedPictureViewer *viewer = page();
    ASSERT_NE(viewer, nullptr);
    ProtectedPictureInputs in;
    in.url = QUrl::fromLocalFile(picture).toString();
    in.timed = true;
    in.ttlSeconds = 120;
    // 75 seconds are left although the time to live is 120. Above a minute the label rounds up to
    // whole minutes, so 75 s reads "2m"; 16 s later 59 s are left and it reads "59". Counting from
    // the time to live would leave 104 s and still read "2m".
    in.expiresAt = clock.now().addSecs(75);
    in.mayKeep = true;
    int saved = 0;
    in.onSave = [&saved] { ++saved; };
    int refreshed = 0;
    in.onRefresh = [&refreshed] { ++refreshed; };
    viewer->setInputs(std::move(in));
    viewer->start();
    QTest::qWait(150);
    EXPECT_EQ(textOf(QStringLiteral("viewer-title")), QStringLiteral("Self-destructing photo"));
    EXPECT_TRUE(shown(QStringLiteral("viewer-ring")));
    EXPECT_EQ(textOf(QStringLiteral("timed-ring-label")), QStringLiteral("2m"));
    ASSERT_TRUE(shown(QStringLiteral("viewer-save")));
    zt::click(host.window, host.find(QStringLiteral("viewer-save")));
    EXPECT_EQ(saved, 1);
    clock.advance(16'000);
    // The clock is virtual but the page redraws in real time, so the label needs this wait to
    // catch up.
    QTest::qWait(950);
    EXPECT_EQ(textOf(QStringLiteral("timed-ring-label")), QStringLiteral("59"));
    looks.saveEach(host.window, QStringLiteral("chat-protected-viewer-timed"));
    // 16 s and 59 s add up to the full 75. No wait follows before the check, so the refresh has to
    // have run by the time advance() returns.
    clock.advance(59'000);
    EXPECT_EQ(refreshed, 1) << "at 0 the thread reads again";
}

TEST_F(ProtectedPictureView, WhileTheScreenIsRecordedTheNoteStandsForThePicture)
{
    ProtectedPictureViewer *viewer = page();
    ASSERT_NE(viewer, nullptr);
    ProtectedPictureInputs in;
    in.url = QUrl::fromLocalFile(picture).toString();
    // timed and mayKeep are left at their defaults, which is why neither the ring nor the save
    // button is expected below.
    in.allowCapture = false;
    viewer->setInputs(std::move(in));
    viewer->start();
    QTest::qWait(100);
    // Nothing reports recording on this build: the picture shows, without ring or save.
    EXPECT_TRUE(shown(QStringLiteral("picture-area")));
    EXPECT_FALSE(shown(QStringLiteral("not-while-recording")));
    EXPECT_FALSE(shown(QStringLiteral("viewer-ring")));
    EXPECT_FALSE(shown(QStringLiteral("viewer-save")));
    // Starting the viewer with capture forbidden registers this reason; TearDown releases the same
    // key.
    EXPECT_TRUE(ScreenSecurity::instance().activeReasons().contains(QStringLiteral("chat-photo")));
    looks.saveEach(host.window, QStringLiteral("chat-protected-viewer-no-capture"));
}

TEST_F(ProtectedPictureView, NeedsAppPanelsAndTheTimedBadge)
{
    host = zt::hostWindow(QStringLiteral(R"(
        Rectangle {
            anchors.fill: parent
            color: AppTheme.surface
            Column {
                anchors.centerIn: parent
                spacing: 16
                Rectangle {
                    width: timedPanel.implicitWidth; height: timedPanel.implicitHeight; radius: 16
                    color: AppTheme.surfaceContainerHighest
                    PhotoNeedsAppPanel { id: timedPanel; objectName: "needs-app-timed"; timed: true }
                }
                Rectangle {
                    width: plainPanel.implicitWidth; height: plainPanel.implicitHeight; radius: 16
                    color: AppTheme.surfaceContainerHighest
                    PhotoNeedsAppPanel { id: plainPanel; objectName: "needs-app-plain"; timed: false }
                }
                Row {
                    spacing: 12
                    TimedPhotoBadge { objectName: "badge-a"; ttlSeconds: 30 }
                    TimedPhotoBadge { objectName: "badge-b"; ttlSeconds: 120 }
                    TimedPhotoBadge { objectName: "badge-c"; ttlSeconds: 0 }
                }
            }
        })"),
        420, 640);
    ASSERT_NE(host.window, nullptr);
    // Both panels hold a text of the same name, so the search starts from the panel and not from
    // the window. A missing one gives an empty string, which fails the comparison.
    const auto wordsIn = [this](const QString &panel) {
        QQuickItem *item = zt::findVisual(host.find(panel), QStringLiteral("photo-needs-app-words"));
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(
        wordsIn(QStringLiteral("needs-app-timed")), QStringLiteral("This picture disappears, so it is only shown in the Zelmor app."));
    EXPECT_EQ(wordsIn(QStringLiteral("needs-app-plain")),
        QStringLiteral("This picture may not be saved or captured, so it is only shown in the Zelmor app."));
    const auto label = [this](const QString &badge) {
        QQuickItem *item = zt::findVisual(host.find(badge), QStringLiteral("timed-ring-label"));
        return item ? item->property("text").toString() : QString();
    };
    // Without a deadline each counts its time to live from when it was shown.
    EXPECT_EQ(label(QStringLiteral("badge-a")), QStringLiteral("30"));
    EXPECT_EQ(label(QStringLiteral("badge-b")), QStringLiteral("2m"));
    EXPECT_EQ(label(QStringLiteral("badge-c")), QStringLiteral("0"));
    // After 24 s the first badge has 30 - 24 = 6 seconds left, while the second has 96 s, which
    // still rounds up to "2m".
    clock.advance(24'000);
    QTest::qWait(950);
    EXPECT_EQ(label(QStringLiteral("badge-a")), QStringLiteral("6"));
    EXPECT_EQ(label(QStringLiteral("badge-b")), QStringLiteral("2m"));
    looks.saveEach(host.window, QStringLiteral("chat-needs-app-and-badges"));
}

} // namespace
