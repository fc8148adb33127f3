import QtQuick

// A small symbol of the chat views by name; a crossed one has a stroke through it.
Item {
    id: glyph
    property string name: "file"
    property real size: 22
    property color color: "white"
    readonly property var symbols: ({
        "phone": "\uD83D\uDCF1", "timer-off": "\u23F1", "eye-off": "\uD83D\uDC41", "image-off": "\uD83D\uDDBC",
        "wifi-off": "\uD83D\uDCF6", "picture": "\uD83D\uDDBC", "camera": "\uD83D\uDCF7", "broken": "\uD83D\uDDBC",
        "pdf": "\uD83D\uDCD5", "zip": "\uD83D\uDDC4", "text": "\uD83D\uDCC4", "table": "\uD83D\uDCCA",
        "slides": "\uD83D\uDCFD", "article": "\uD83D\uDCDD", "file": "\uD83D\uDCC1", "download": "\u2B07",
        "eye": "\uD83D\uDC41", "clock": "\u23F1", "check": "\u2713", "error": "!", "sos": "\uD83C\uDD98", "location-off": "\u2316", "lock": "\uD83D\uDD12", "refresh": "\u21BB", "play": "\u25B6",
        "video": "\uD83D\uDCF9", "film": "\uD83C\uDF9E", "stop": "\u25A0", "close": "\u2715", "arrow-down": "\u2193",
        "audio": "\uD83C\uDFB5", "gallery": "\uD83D\uDDBC", "location": "\uD83D\uDCCD", "contact": "\uD83D\uDC64",
        "storage": "\uD83D\uDCBE", "arrow-ne": "\u2197", "chevron": "\u203A",
        "arrow-up": "\u2191", "pin": "\uD83D\uDCCC", "forward": "\u21AA", "search": "\uD83D\uDD0D", "search-off": "\uD83D\uDD0D",
        "broadcast": "\uD83D\uDCE1", "person": "\uD83D\uDC64", "group": "\uD83D\uDC65", "building": "\uD83C\uDFE2",
        "forum": "\uD83D\uDCAC", "edit": "\u270E", "double-check": "\u2713\u2713", "lock-small": "\uD83D\uDD12",
        "history": "\u231B", "quote": "\u201C", "paperclip": "\uD83D\uDCCE"
    })
    readonly property bool crossed: name.endsWith("-off") || name === "broken"
    implicitWidth: size
    implicitHeight: size
    Text {
        anchors.centerIn: parent
        text: glyph.symbols[glyph.name] || "\u25A1"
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
