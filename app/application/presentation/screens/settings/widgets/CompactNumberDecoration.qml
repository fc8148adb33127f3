import QtQuick
import Zelmor

// The background of a small number field; red when an error is given (the field's owner shows
// the error text itself).
Rectangle {
    property Item field: parent
    property string errorText: ""
    SettingsTheme { id: look }
    radius: 10
    color: look.fieldFill
    border.width: field && field.activeFocus ? 1.2 : 0.8
    border.color: errorText !== "" ? "#FF5252" : (field && field.activeFocus ? AppTheme.primary : look.fieldBorder)
}
