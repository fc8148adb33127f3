import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The SOS timer: typed seconds, checked at every change and settled when the edit ends.
ColumnLayout {
    id: section
    property SettingsController controller
    readonly property string error: controller ? controller.sosTimerError : ""
    spacing: 4
    SettingsTheme { id: look }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: "SOS Timer (seconds)"; font: look.titleStyle; color: look.textPrimary; Layout.fillWidth: true; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignLeft }
            Label { text: "Allowed range: 5–60"; font: look.captionStyle; color: look.textSecondary; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft }
        }
        TextField {
            id: field
            objectName: "sosTimerField"
            implicitWidth: 76
            implicitHeight: 36
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "5–60"
            // The field is only 36 high: no room for the style's floating-label padding.
            topPadding: 0
            bottomPadding: 0
            leftPadding: 4
            rightPadding: 4
            color: look.textPrimary
            background: CompactNumberDecoration { field: field; errorText: section.error }
            // Follows the controller unless the user is typing.
            Binding on text {
                when: !field.activeFocus
                value: section.controller ? section.controller.sosTimerText : ""
                restoreMode: Binding.RestoreNone
            }
            onTextEdited: if (section.controller) section.controller.onSosChanged(text)
            onEditingFinished: {
                if (!section.controller)
                    return
                section.controller.onSosEditingComplete()
                text = section.controller.sosTimerText
            }
        }
    }
    Label {
        objectName: "sosTimerError"
        visible: section.error !== ""
        text: section.error
        color: "#FF5252"
        font.pixelSize: 11
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        horizontalAlignment: Text.AlignRight
    }
}
