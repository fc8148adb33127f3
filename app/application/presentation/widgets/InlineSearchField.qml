import QtQuick
import QtQuick.Controls
import Zelmor

// A rounded search box with a clear button; an optional trailing button sits outside it.
Item {
    id: field
    property alias text: input.text
    property string hintText
    property bool autofocus: false
    // Placed to the right of the box when given.
    property Component trailing
    readonly property bool focused: input.activeFocus
    signal changed(string text)

    implicitHeight: 44
    implicitWidth: 280

    Rectangle {
        id: box
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: trailingLoader.left }
        anchors.rightMargin: field.trailing ? 8 : 0
        radius: 14
        color: AppTheme.alpha(AppTheme.surfaceContainerHighest, AppTheme.dark ? 0.34 : 0.55)
        border.color: field.focused ? AppTheme.alpha(AppTheme.primary, 0.7)
                                    : AppTheme.alpha(AppTheme.outlineVariant, AppTheme.dark ? 0.28 : 0.5)
        border.width: field.focused ? 1.4 : 1
        Behavior on border.color { ColorAnimation { duration: 140 } }
        Behavior on border.width { NumberAnimation { duration: 140 } }

        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 8
            // Magnifier: a ring and its handle.
            Item {
                width: 20; height: 20
                anchors.verticalCenter: parent.verticalCenter
                readonly property color tint: field.focused ? AppTheme.primary : AppTheme.onSurfaceVariant
                Rectangle { x: 2; y: 2; width: 12; height: 12; radius: 6; color: "transparent"; border.width: 2; border.color: parent.tint }
                Rectangle { x: 12; y: 14; width: 7; height: 2.4; radius: 1.2; rotation: 45; color: parent.tint }
            }
            TextInput {
                id: input
                objectName: "searchInput"
                width: parent.width - 20 - 8 - clearButton.width - 8
                anchors.verticalCenter: parent.verticalCenter
                font.pointSize: 14.5 * 0.75 // 14.5 logical pixels at 96 dpi
                color: AppTheme.onSurface
                selectionColor: AppTheme.alpha(AppTheme.primary, 0.4)
                cursorDelegate: Rectangle { width: 2; color: AppTheme.primary; visible: input.cursorVisible }
                clip: true
                focus: field.autofocus
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextEdited: field.changed(text)
                Text {
                    visible: input.text.length === 0
                    text: field.hintText
                    color: AppTheme.onSurfaceVariant
                    font: input.font
                    elide: Text.ElideRight
                    width: parent.width
                }
            }
            AbstractButton {
                id: clearButton
                objectName: "searchClear"
                visible: input.text.length > 0
                width: 32; height: 32
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Clear"
                contentItem: Text {
                    text: "\u2715"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: AppTheme.bodyMedium
                    color: AppTheme.onSurfaceVariant
                }
                background: Rectangle { radius: 16; color: clearButton.hovered ? AppTheme.alpha(AppTheme.onSurface, 0.08) : "transparent" }
                onClicked: {
                    input.clear()
                    field.changed("")
                }
            }
        }
    }
    Loader {
        id: trailingLoader
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        sourceComponent: field.trailing
        width: item ? item.implicitWidth : 0
    }
}
