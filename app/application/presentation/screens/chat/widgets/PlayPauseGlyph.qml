import QtQuick
import QtQuick.Shapes

// A play triangle or two pause bars, drawn (the fonts have only a coloured emoji for them).
Item {
    id: glyph
    property bool pause: false
    property color color: "black"
    property real size: 14
    implicitWidth: size
    implicitHeight: size
    Shape {
        anchors.fill: parent
        visible: !glyph.pause
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: glyph.color
            startX: glyph.size * 0.18; startY: 0
            PathLine { x: glyph.size * 0.95; y: glyph.size / 2 }
            PathLine { x: glyph.size * 0.18; y: glyph.size }
            PathLine { x: glyph.size * 0.18; y: 0 }
        }
    }
    Row {
        anchors.centerIn: parent
        visible: glyph.pause
        spacing: glyph.size * 0.22
        Rectangle { width: glyph.size * 0.28; height: glyph.size * 0.9; radius: 1; color: glyph.color }
        Rectangle { width: glyph.size * 0.28; height: glyph.size * 0.9; radius: 1; color: glyph.color }
    }
}
