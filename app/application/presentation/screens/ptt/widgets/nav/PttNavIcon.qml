import QtQuick
import QtQuick.Shapes

// The home bars' symbols, drawn on a 24-unit grid: outlined, or filled for the selected state.
// The fonts carry these only as coloured emoji, which cannot take the bars' colours.
Item {
    id: icon
    property string name: "house"
    property bool filled: false
    property real size: 24
    property color color: "black"

    // Per symbol: `line` is stroked, `solid` is filled; the filled form has its own pair.
    readonly property var symbols: ({
        "chat": {
            line: "M5 4 H19 A2 2 0 0 1 21 6 V15 A2 2 0 0 1 19 17 H10 L6 20.5 V17 H5 A2 2 0 0 1 3 15 V6 A2 2 0 0 1 5 4 Z",
            solid: ""
        },
        "chat-filled": {
            line: "",
            solid: "M5 3.5 H19 A2.5 2.5 0 0 1 21.5 6 V15 A2.5 2.5 0 0 1 19 17.5 H10.2 L5.5 21.5 V17.5 H5 A2.5 2.5 0 0 1 2.5 15 V6 A2.5 2.5 0 0 1 5 3.5 Z"
        },
        "group": {
            line: "M5.8 8 A3.2 3.2 0 1 0 12.2 8 A3.2 3.2 0 1 0 5.8 8 Z "
                  + "M2.5 20 V18.8 C2.5 16.3 5.4 14.6 9 14.6 S15.5 16.3 15.5 18.8 V20 Z "
                  + "M15 4.9 A2.7 2.7 0 1 1 15.6 10.6 "
                  + "M17.6 14 C20 14.5 21.5 16 21.5 18 V20 H18.5",
            solid: ""
        },
        "group-filled": {
            line: "",
            solid: "M5.6 8 A3.4 3.4 0 1 0 12.4 8 A3.4 3.4 0 1 0 5.6 8 Z "
                   + "M2 20.5 V18.8 C2 16.1 5.2 14.2 9 14.2 S16 16.1 16 18.8 V20.5 Z "
                   + "M13.7 10.5 A3.4 3.4 0 0 0 13.7 5.5 A2.9 2.9 0 1 1 13.7 10.5 Z "
                   + "M17.6 13.8 C20.4 14.3 22 15.9 22 18 V20.5 H17.4 V18.8 C17.4 16.9 16.8 15.2 15.6 14 Z"
        },
        "house": {
            line: "M3.5 10.5 L12 3.5 L20.5 10.5 V19.5 A1 1 0 0 1 19.5 20.5 H14.5 V14.5 H9.5 V20.5 H4.5 A1 1 0 0 1 3.5 19.5 Z",
            solid: ""
        },
        "house-filled": {
            line: "",
            solid: "M2.8 10.6 L12 2.8 L21.2 10.6 V19.8 A1.2 1.2 0 0 1 20 21 H14.6 V15 H9.4 V21 H4 A1.2 1.2 0 0 1 2.8 19.8 Z"
        },
        "map": {
            line: "M3.5 6.2 L9 4.3 L15 6.3 L20.5 4.4 V17.8 L15 19.7 L9 17.7 L3.5 19.6 Z M9 4.3 V17.7 M15 6.3 V19.7",
            solid: ""
        },
        "map-filled": {
            line: "",
            solid: "M2.8 5.8 L8.3 3.8 V17.9 L2.8 19.9 Z M9.7 3.9 L14.3 5.6 V19.9 L9.7 18.2 Z M15.7 5.7 L21.2 3.8 V17.9 L15.7 19.9 Z"
        },
        "person": {
            line: "M8 7.5 A4 4 0 1 0 16 7.5 A4 4 0 1 0 8 7.5 Z M4.5 20.5 V19.2 C4.5 16.4 7.9 14.8 12 14.8 S19.5 16.4 19.5 19.2 V20.5 Z",
            solid: ""
        },
        "person-filled": {
            line: "",
            solid: "M7.6 7.5 A4.4 4.4 0 1 0 16.4 7.5 A4.4 4.4 0 1 0 7.6 7.5 Z M4 21 V19.2 C4 16.1 7.6 14.3 12 14.3 S20 16.1 20 19.2 V21 Z"
        },
        "radio-filled": {
            line: "M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12 Z",
            solid: "M7 12 A5 5 0 1 0 17 12 A5 5 0 1 0 7 12 Z"
        },
        "link-off": {
            line: "M10.5 7 H7 A5 5 0 0 0 7 17 H10.5 M13.5 7 H17 A5 5 0 0 1 20.6 15.5 M8 12 H10 M3.5 3.5 L20.5 20.5",
            solid: ""
        }
    })
    readonly property var symbol: symbols[filled && symbols[name + "-filled"] ? name + "-filled" : name] || symbols["house"]

    implicitWidth: size
    implicitHeight: size
    // Drawn at the final size into a multisampled layer, so that small symbols keep smooth edges.
    layer.enabled: true
    layer.samples: 4

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeWidth: icon.symbol.line === "" ? -1 : 1.8
            strokeColor: icon.symbol.line === "" ? "transparent" : icon.color
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.symbol.line === "" ? "M0 0" : icon.symbol.line }
        }
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: icon.symbol.solid === "" ? "transparent" : icon.color
            fillRule: ShapePath.WindingFill
            PathSvg { path: icon.symbol.solid === "" ? "M0 0" : icon.symbol.solid }
        }
    }
}
