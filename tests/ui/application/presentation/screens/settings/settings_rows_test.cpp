// The settings' drop-down and ringtone rows in an offscreen window: a value missing from the
// items shows no selection, and the ringtone row's play button plays without choosing.
#include "../../host_window.h"

#include <QQuickItem>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

TEST(SettingsRowsTest, ADropDownShowsNoSelectionForAMissingValueAndHandsBackTheItemPicked)
{
    // Each pick replaces told with a longer array, so the test can count the picks as well as read
    // them.
    auto host = zt::hostWindow(QStringLiteral(R"(TinyDropdownTile {
        objectName: "tile"; width: parent.width; title: "Language"; subtitle: "Read with"
        items: ["fr-FR", "en-GB", "en-US"]; value: "de-DE"
        labelOf: function(tag) { return "Voice " + tag }
        property var told: []
        onPicked: function(item) { told = told.concat([item]) }
    })"));
    ASSERT_NE(host.window, nullptr);
    QQuickItem *tile = host.find(QStringLiteral("tile"));
    QQuickItem *box = zt::findVisual(tile, QStringLiteral("tinyDropdown"));
    ASSERT_NE(box, nullptr);
    // "de-DE" is not among the three items, so nothing is displayed; the count of 3 shows the
    // items did load and the missing value was not added as a fourth.
    EXPECT_EQ(box->property("displayText").toString(), QString());
    EXPECT_EQ(box->property("count").toInt(), 3);

    tile->setProperty("value", QStringLiteral("en-GB"));
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Voice en-GB"));

    // Raises activated directly, so no popup has to open. Index 2 is the third item, and the tile
    // must hand back "en-US" itself, not the index or the label "Voice en-US".
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 2));
    const QVariantList told = tile->property("told").toList();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().toString(), QStringLiteral("en-US"));
}

TEST(SettingsRowsTest, TheRingtoneRowsPlayButtonPlaysWithoutChoosingAndTheRowChooses)
{
    // Separate counters for the two signals: a click that raised both would show up in the wrong
    // one.
    auto host = zt::hostWindow(QStringLiteral(R"(RingtoneRow {
        objectName: "row"; width: parent.width
        choice: ({ id: "two_note", title: "Two notes", description: "" })
        property int selects: 0
        property int plays: 0
        onSelect: selects++
        onPlay: plays++
    })"));
    ASSERT_NE(host.window, nullptr);
    QQuickItem *row = host.find(QStringLiteral("row"));
    ASSERT_NE(row, nullptr);
    // An empty description shows the title alone.
    EXPECT_FALSE(zt::findVisual(row, QStringLiteral("ringtoneDescription"))->isVisible());

    zt::click(host.window, zt::findVisual(row, QStringLiteral("ringtonePlay")));
    QTest::qWait(50);
    EXPECT_EQ(row->property("plays").toInt(), 1);
    EXPECT_EQ(row->property("selects").toInt(), 0);

    // A click 40 units in from the left, at half the height, lands on the row itself: selects goes
    // from 0 to 1, and plays keeps the 1 it got from the earlier click.
    QTest::mouseClick(host.window, Qt::LeftButton, {}, row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
    QTest::qWait(50);
    EXPECT_EQ(row->property("selects").toInt(), 1);
    EXPECT_EQ(row->property("plays").toInt(), 1);
}

} // namespace
