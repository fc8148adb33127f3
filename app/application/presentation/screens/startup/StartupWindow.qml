import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    width: 420
    height: 760
    visible: true
    title: "Zelmor"
    Material.theme: Material.System

    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
