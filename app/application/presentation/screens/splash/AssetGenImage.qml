import QtQuick
import Zelmor

// A picture that ships with the application, by its asset path; the symbol stands in for it
// when it cannot be loaded. The old picture stays on screen while a new one loads.
Item {
    id: asset
    // Asset path, e.g. "assets/images/ptt/no_user.png".
    property string asset
    // Shown in the picture's place when it cannot be loaded.
    property string symbol
    property color symbolColor: AppTheme.primary
    property double radius: 0

    implicitWidth: 30
    implicitHeight: 30
    readonly property bool failed: picture.status === Image.Error || asset.length === 0

    Rectangle {
        anchors.fill: parent
        radius: asset.radius
        color: "transparent"
        clip: asset.radius > 0
        Image {
            id: picture
            anchors.fill: parent
            source: asset.asset.length > 0 ? "qrc:/Zelmor/" + asset.asset : ""
            fillMode: Image.PreserveAspectFit
            visible: !asset.failed
        }
    }
    Loader {
        anchors.centerIn: parent
        active: asset.failed
        sourceComponent: SymbolInstead {
            objectName: asset.objectName.length > 0 ? asset.objectName + "-symbol" : ""
            symbol: asset.symbol
            size: Math.min(asset.width, asset.height)
            color: asset.symbolColor
            errorText: "Cannot open " + asset.asset
        }
    }
}
