import QtQuick

// A small symbol of the chat views by name; a crossed one has a stroke through it.
Item {
    id: glyph
    property string name: "file"
    property real size: 22
    property color color: "white"
    // A function, not a table: a table would be built again for every glyph made.
    function symbolOf(name) {
        switch (name) {
        case "phone": return "\uD83D\uDCF1"
        case "timer-off": return "\u23F1"
        case "eye-off": return "\uD83D\uDC41"
        case "image-off": return "\uD83D\uDDBC"
        case "wifi-off": return "\uD83D\uDCF6"
        case "picture": return "\uD83D\uDDBC"
        case "camera": return "\uD83D\uDCF7"
        case "broken": return "\uD83D\uDDBC"
        case "pdf": return "\uD83D\uDCD5"
        case "zip": return "\uD83D\uDDC4"
        case "text": return "\uD83D\uDCC4"
        case "table": return "\uD83D\uDCCA"
        case "slides": return "\uD83D\uDCFD"
        case "article": return "\uD83D\uDCDD"
        case "file": return "\uD83D\uDCC1"
        case "download": return "\u2B07"
        case "eye": return "\uD83D\uDC41"
        case "clock": return "\u23F1"
        case "check": return "\u2713"
        case "error": return "!"
        case "sos": return "\uD83C\uDD98"
        case "location-off": return "\u2316"
        case "lock": return "\uD83D\uDD12"
        case "refresh": return "\u21BB"
        case "play": return "\u25B6"
        case "video": return "\uD83D\uDCF9"
        case "film": return "\uD83C\uDF9E"
        case "stop": return "\u25A0"
        case "close": return "\u2715"
        case "arrow-down": return "\u2193"
        case "audio": return "\uD83C\uDFB5"
        case "gallery": return "\uD83D\uDDBC"
        case "location": return "\uD83D\uDCCD"
        case "contact": return "\uD83D\uDC64"
        case "storage": return "\uD83D\uDCBE"
        case "arrow-ne": return "\u2197"
        case "chevron": return "\u203A"
        case "arrow-up": return "\u2191"
        case "pin": return "\uD83D\uDCCC"
        case "forward": return "\u21AA"
        case "search": return "\uD83D\uDD0D"
        case "search-off": return "\uD83D\uDD0D"
        case "broadcast": return "\uD83D\uDCE1"
        case "person": return "\uD83D\uDC64"
        case "group": return "\uD83D\uDC65"
        case "building": return "\uD83C\uDFE2"
        case "forum": return "\uD83D\uDCAC"
        case "edit": return "\u270E"
        case "double-check": return "\u2713\u2713"
        case "lock-small": return "\uD83D\uDD12"
        case "history": return "\u231B"
        case "quote": return "\u201C"
        case "paperclip": return "\uD83D\uDCCE"
        default: return "\u25A1"
        }
    }
    readonly property bool crossed: name.endsWith("-off") || name === "broken"
    implicitWidth: size
    implicitHeight: size
    Text {
        anchors.centerIn: parent
        text: glyph.symbolOf(glyph.name)
        color: glyph.color
        font.pixelSize: glyph.size * 0.85
        font.bold: glyph.name === "error" || glyph.name === "check"
    }
    Rectangle {
        visible: glyph.crossed
        anchors.centerIn: parent
        width: glyph.size * 1.2
        height: Math.max(2, glyph.size / 10)
        radius: height / 2
        rotation: -45
        color: glyph.color
    }
}
