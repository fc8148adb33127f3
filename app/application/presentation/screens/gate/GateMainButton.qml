import QtQuick
import QtQuick.Controls
import Zelmor

// The full-width main button (filled) or its outlined counterpart: a leading icon, or a small
// spinner in its place while busy, and a label cut with an ellipsis.
Button {
    id: button
    property string glyph
    property bool busy: false
    property bool outlined: false

    implicitHeight: Math.max(52, implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        implicitHeight: 52
        radius: AppTheme.radius
        color: button.outlined ? "transparent"
             : !button.enabled ? AppTheme.alpha(AppTheme.onSurface, 0.12)
             : button.down ? Qt.darker(AppTheme.primary, 1.1) : AppTheme.primary
        border.width: button.outlined ? 1 : 0
        border.color: AppTheme.outline
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            spacing: 8
            anchors.centerIn: parent

            BusyIndicator {
                visible: button.busy
                running: button.busy
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: button.outlined ? AppTheme.primary : AppTheme.onPrimary
            }
            Label {
                visible: !button.busy && button.glyph.length > 0
                text: button.glyph
                font.pixelSize: 18
                color: button.outlined ? AppTheme.primary : AppTheme.onPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: button.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, button.width - 64)
                font.bold: true
                color: button.outlined ? AppTheme.primary
                     : button.enabled ? AppTheme.onPrimary : AppTheme.alpha(AppTheme.onSurface, 0.5)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
