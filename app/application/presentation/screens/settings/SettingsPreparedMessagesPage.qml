import QtQuick
import QtQuick.Controls
import Zelmor

// "Prepared Messages": where the row of ready sentences shows, the operator's, and the user's own.
SettingsScaffold {
    id: preparedPage
    objectName: "settingsPreparedMessagesPage"
    property RoutePage page
    title: "Prepared Messages"

    Flickable {
        objectName: "preparedList"
        anchors.fill: parent
        contentHeight: section.implicitHeight + 24
        clip: true
        PreparedMessagesSection {
            id: section
            y: 8
            width: parent.width
        }
    }
}
