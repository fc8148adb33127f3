import QtQuick
import QtQuick.Controls
import Zelmor

// An icon button of the composer: at least 40 wide and 44 high, its icon at 40 % when disabled.
AbstractButton {
    id: button
    property string glyph
    property real glyphSize: 22
    property color tint: AppTheme.onSurfaceVariant
    property string tip
    // A small spinner instead of the icon (the thread is busy).
    property bool spinning: false
    implicitWidth: 40
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: tip
    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.spinning
            text: button.glyph
            color: button.enabled ? button.tint : AppTheme.onSurfaceVariant
            opacity: button.enabled ? 1 : 0.4
            font.pixelSize: button.glyphSize * 0.85
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.spinning
            running: visible
            width: 18
            height: 18
        }
    }
}
