import QtQuick
import QtQuick.Controls
import Zelmor

// "@" and the handle in the link colour; copyable handles copy on a tap.
AbstractButton {
    id: handleView
    property string handle
    property real textSize: 14
    property bool copyable: false
    readonly property string shown: SharedViews.handleText(handle)

    visible: shown.length > 0
    enabled: copyable
    padding: 0
    Accessible.role: copyable ? Accessible.Button : Accessible.StaticText
    Accessible.name: "ID " + shown + (copyable ? ", copy" : "")
    onClicked: SharedViews.copyHandle(handle)
    background: Rectangle {
        radius: 8
        color: handleView.copyable && handleView.hovered ? AppTheme.alpha(AppTheme.link, 0.08) : "transparent"
    }
    contentItem: Row {
        spacing: 4
        Text {
            objectName: "handleText"
            text: handleView.shown
            textFormat: Text.PlainText
            color: AppTheme.link
            font.pixelSize: handleView.textSize
            font.weight: Font.Bold
            lineHeight: 1.2
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            visible: handleView.copyable
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2750"
            color: AppTheme.link
            font.pixelSize: handleView.textSize - 1
        }
    }
}
