import QtQuick
import QtQuick.Controls
import Zelmor

// A rounded pill with an optional small icon and a short bold text (the card's tags and the
// guest pill).
Rectangle {
    id: pill
    property string icon
    property string text
    property bool faded: false

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: faded ? AppTheme.alpha(AppTheme.onSurface, 0.07) : AppTheme.alpha(AppTheme.primary, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Label {
            visible: pill.icon.length > 0
            text: pill.icon
            font.pixelSize: 12
            color: pill.faded ? AppTheme.onSurfaceVariant : AppTheme.primary
        }
        Label {
            text: pill.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: pill.faded ? AppTheme.onSurfaceVariant : AppTheme.primary
        }
    }
}
