import QtQuick

// Published by the signed-in frame: how far its bottom navigation reaches up over the page.
// Pages below read it with Responsive.bottomChromeOf(item).
Item {
    property real overhang: 0
    // The name Responsive.bottomChromeOf looks for.
    readonly property real appBottomChromeOverhang: overhang
}
