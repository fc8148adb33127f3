import QtQuick
import Zelmor

// The call screens' fixed colour set: one for each brightness of the theme, both of them dark.
QtObject {
    property bool dark: AppTheme.dark

    readonly property color background: dark ? "#0B140F" : "#12241B"
    readonly property color text: "#FFFFFF"
    readonly property color softText: dark ? AppTheme.alpha("white", 0.7) : "#DCEFE3"
    readonly property color mutedText: dark ? AppTheme.alpha("white", 0.6) : "#B6CFC0"
    readonly property color accent: dark ? "#8CF0A0" : "#6EE787"
    readonly property color surface: dark ? "#2A3441" : "#33465A"
    readonly property color green: dark ? "#30A46C" : "#1F9254"
    readonly property color red: dark ? "#E5484D" : "#CE2E33"
    readonly property color overlay: dark ? "#14FFFFFF" : AppTheme.alpha("white", 0.12)
}
