import QtQuick
import Qt5Compat.GraphicalEffects

// Its content over a Gaussian blur of what lies behind it (`behind`, an item under this one).
Item {
    id: blur
    property real sigma: 8
    property Item behind
    default property alias content: holder.data

    ShaderEffectSource {
        id: backdrop
        visible: false
        sourceItem: blur.behind
        sourceRect: blur.behind ? blur.mapToItem(blur.behind, 0, 0, blur.width, blur.height) : Qt.rect(0, 0, 0, 0)
        width: blur.width
        height: blur.height
    }
    GaussianBlur {
        anchors.fill: parent
        visible: blur.behind !== null
        source: backdrop
        radius: blur.sigma * 2
        samples: Math.min(64, 1 + blur.sigma * 4)
        deviation: blur.sigma
    }
    Item { id: holder; anchors.fill: parent }
}
