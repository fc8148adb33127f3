// The settings' compact switch row in an offscreen window: its thumb is drawn in every look, on
// and off, and only the switch takes taps, once each.
#include "../../host_window.h"

#include <QQuickItem>

#include <algorithm>
#include <cstdlib>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The largest difference in a single channel, alpha left out. For (10, 20, 30) and (12, 60, 25)
// the channels differ by 2, 40 and 5, so the result is 40.
int apart(const QColor &a, const QColor &b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
}

// Reads the colour under a point given in the item's own coordinates. The shot must be of the
// whole window, and it is in device pixels: at a ratio of 2, scene point (10, 5) is pixel (20,
// 10).
QColor pixelAt(const QImage &shot, QQuickItem *item, QPointF local)
{
    return shot.pixelColor((item->mapToScene(local) * shot.devicePixelRatio()).toPoint());
}

TEST(TinySwitchTileTest, TheThumbIsDrawnOnAndOffInEveryLook)
{
    auto host = zt::hostWindow(QStringLiteral(R"(Column {
        width: parent.width
        TinySwitchTile { objectName: "onTile"; width: parent.width; title: "Sounds"; subtitle: "Every app sound"; value: true }
        TinySwitchTile { objectName: "offTile"; width: parent.width; title: "Whisper"; subtitle: "The whisper cue"; value: false }
    })"));
    ASSERT_NE(host.window, nullptr);
    zt::Looks looks;
    for (const zt::Look &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        QTest::qWait(300); // the thumb slides to its side
        // One shot serves both tiles, so it may only be taken once both thumbs have come to rest.
        const QImage shot = host.window->grabWindow();
        for (const char *name : { "onTile", "offTile" }) {
            const std::string where = std::string(name) + look.suffix().toStdString();
            QQuickItem *toggle = zt::findVisual(host.find(QString::fromLatin1(name)), QStringLiteral("tinySwitch"));
            ASSERT_NE(toggle, nullptr) << where;
            QQuickItem *thumb = zt::findVisual(toggle, QStringLiteral("switchThumb"));
            QQuickItem *track = zt::findVisual(toggle, QStringLiteral("switchTrack"));
            ASSERT_TRUE(thumb && track) << where;
            const QColor middle = pixelAt(shot, thumb, QPointF(thumb->width() / 2, thumb->height() / 2));
            // The end of the track the thumb is away from.
            const double thumbX = thumb->mapToItem(track, QPointF(thumb->width() / 2, 0)).x();
            // Half the track's height in from the end stays clear of a rounded corner. On a track
            // 40 wide and 20 high, a thumb centred at 30 gives 10, and one centred at 10 gives 30.
            const double endX = thumbX > track->width() / 2 ? track->height() / 2 : track->width() - track->height() / 2;
            const QColor bare = pixelAt(shot, track, QPointF(endX, track->height() / 2));
            EXPECT_GE(apart(middle, bare), 40) << where << ": thumb " << middle.name().toStdString() << " on track "
                                               << bare.name().toStdString();
            // A thumb that let the track show through would miss its own colour; up to 3 steps per
            // channel are accepted.
            if (toggle->property("checked").toBool()) {
                // An opaque thumb in the settings' own colour.
                const QColor own = toggle->property("thumbColor").value<QColor>();
                EXPECT_EQ(own.alpha(), 255) << where;
                EXPECT_LE(apart(middle, own), 3) << where << ": " << middle.name().toStdString() << " for " << own.name().toStdString();
            }
        }
        zt::saveScreenshot(host.window, QStringLiteral("settings-tiny-switch") + look.suffix());
    }
}

TEST(TinySwitchTileTest, OnlyTheSwitchTakesATapAndItFlipsOnce)
{
    // The handler writes the reported value back into the tile, so the next tap starts from the
    // new state, and told keeps every report in order.
    auto host = zt::hostWindow(QStringLiteral(R"(TinySwitchTile {
        objectName: "tile"; width: parent.width; title: "Sounds"; subtitle: "Every app sound"; value: true
        property var told: []
        onToggled: function(on) { told = told.concat([on]); value = on }
    })"));
    ASSERT_NE(host.window, nullptr);
    QQuickItem *tile = host.find(QStringLiteral("tile"));
    ASSERT_NE(tile, nullptr);
    QQuickItem *toggle = zt::findVisual(tile, QStringLiteral("tinySwitch"));
    ASSERT_NE(toggle, nullptr);
    // Reads the property again on each call, because the list it returns is a copy that does not
    // follow later taps.
    const auto told = [&] { return tile->property("told").toList(); };

    // The row's text is not a control.
    QTest::mouseClick(host.window, Qt::LeftButton, {}, tile->mapToScene(QPointF(30, tile->height() / 2)).toPoint());
    // Leaves time for an unwanted report to arrive before the list is found empty.
    QTest::qWait(50);
    EXPECT_TRUE(told().isEmpty());

    zt::click(host.window, toggle);
    ASSERT_EQ(told().size(), 1);
    EXPECT_FALSE(told().first().toBool());
    EXPECT_FALSE(toggle->property("checked").toBool());
    zt::click(host.window, toggle);
    ASSERT_EQ(told().size(), 2);
    EXPECT_TRUE(told().last().toBool());
    EXPECT_TRUE(toggle->property("checked").toBool());

    // A value set from elsewhere moves the switch.
    tile->setProperty("value", false);
    EXPECT_FALSE(toggle->property("checked").toBool());
    // Still the two reports from the taps: a value set in code moves the switch but is not handed
    // back as a toggle.
    EXPECT_EQ(told().size(), 2);
}

} // namespace
