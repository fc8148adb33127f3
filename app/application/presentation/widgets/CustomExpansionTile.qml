import QtQuick
import QtQuick.Controls
import Zelmor

// A compact drop-down list: tap the header to open, tap an option to choose it.
Rectangle {
    id: tile
    property string title
    property var options: []
    property Component leading
    property bool open: false
    // The bottom inset last seen (the on-screen keyboard); a jump past 100 closes the list.
    property real lastInset: 0
    signal selected(string option)

    radius: 8
    color: AppTheme.alpha(AppTheme.primary, 0.08)
    clip: true
    implicitWidth: 260
    height: header.height + (open ? list.implicitHeight : 0)
    Behavior on height { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    Timer {
        id: closeLater
        interval: 100
        onTriggered: tile.open = false
    }
    Connections {
        target: Qt.inputMethod
        function onKeyboardRectangleChanged() {
            const inset = Qt.inputMethod.keyboardRectangle.height
            if (tile.open && tile.lastInset <= 100 && inset > 100)
                tile.open = false
            tile.lastInset = inset
        }
    }

    AbstractButton {
        id: header
        objectName: "expansionHeader"
        width: parent.width
        height: 47
        onClicked: tile.open = !tile.open
        contentItem: Row {
            spacing: 10
            leftPadding: 10
            rightPadding: 10
            Loader { sourceComponent: tile.leading; anchors.verticalCenter: parent.verticalCenter }
            Text {
                width: header.width - 20 - 28 - (tile.leading ? 40 : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: AppTheme.bodySmall
                color: AppTheme.onSurface
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25BE"
                font.pixelSize: 18
                color: AppTheme.onSurface
                rotation: tile.open ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
            }
        }
    }
    Column {
        id: list
        y: header.height
        width: parent.width
        Repeater {
            model: tile.options
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                objectName: "expansionOption_" + index
                width: list.width
                height: 38
                contentItem: Text {
                    text: modelData
                    textFormat: Text.PlainText
                    font: AppTheme.bodySmall
                    color: AppTheme.onSurface
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    tile.selected(modelData)
                    closeLater.restart()
                }
            }
        }
    }
}
