import QtQuick
import QtQuick.Controls
import Zelmor

// The frame of every settings sub-page: the page header with a back button and the given
// actions, and the body below it, at most 760 wide on wide windows.
Page {
    id: scaffold
    // The page's own title property is the header's title.
    default property alias body: bodyHolder.data
    property alias actions: pageHeader.actions
    background: AppBackground {}
    header: Item {
        implicitHeight: pageHeader.implicitHeight
        AppSectionHeader {
            id: pageHeader
            x: 12
            width: parent.width - 24
            title: scaffold.title
            onBack: function() { AppRouter.pop() }
        }
    }
    AdaptiveConstrainedContent {
        anchors.fill: parent
        maxWidth: scaffold.width >= 600 ? 760 : scaffold.width
        Item {
            id: bodyHolder
            anchors.fill: parent
        }
    }
}
