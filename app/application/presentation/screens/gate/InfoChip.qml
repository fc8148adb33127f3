import QtQuick
import QtQuick.Controls
import Zelmor

// One pill of the maintenance view: a small icon and a one-line label.
Rectangle {
    id: chip
    property string icon
    property string text
    property bool watch: false
    property real maxWidth: 400

    implicitWidth: Math.min(maxWidth, row.implicitWidth + 24)
    implicitHeight: 34
    radius: height / 2
    color: AppTheme.alpha(AppTheme.primary, 0.10)
    border.color: AppTheme.alpha(AppTheme.primary, 0.25)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Label {
            text: chip.icon
            color: AppTheme.primary
            font: AppTheme.bodyMedium
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: chip.text
            color: AppTheme.onSurface
            font.pixelSize: 13
            width: Math.min(implicitWidth, chip.maxWidth - 44)
            elide: chip.watch ? Text.ElideRight : Text.ElideNone
            fontSizeMode: chip.watch ? Text.FixedSize : Text.HorizontalFit
            minimumPixelSize: 9
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
