import QtQuick
import Zelmor

// Slide the knob up to answer: half-way and let go springs back; the top answers, once, until
// the screen hands the slide back (reset).
Item {
    id: slide
    objectName: "slide-to-answer"
    property CallPalette callPalette
    property bool enabled: true
    property real travel: 116
    property real progress: 0
    property bool answered: false
    property real hintValue: 0
    signal answer()

    function reset() {
        answered = false
        progress = 0
    }
    // Moves the knob by `dy` (negative is up), as a drag does.
    function drag(dy) {
        if (!enabled || answered)
            return
        progress = Math.max(0, Math.min(1, progress - dy / travel))
        if (progress >= 1)
            take()
    }
    function letGo() {
        if (!answered)
            progress = 0
    }
    function take() {
        if (answered)
            return
        answered = true
        answer()
    }

    width: 92
    height: 194
    Accessible.role: Accessible.Button
    Accessible.name: "Answer"
    Accessible.description: "Slide up to take this call"
    Accessible.onPressAction: if (slide.enabled) slide.take()

    NumberAnimation on hintValue {
        from: 0; to: 1; duration: 1500; loops: Animation.Infinite
        running: slide.visible && slide.progress === 0
    }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        radius: width / 2
        color: AppTheme.alpha(slide.callPalette.green, 0.1)
        border.color: AppTheme.alpha(slide.callPalette.green, 0.22)
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        opacity: 1 - slide.progress
        Repeater {
            model: 3
            Text {
                required property int index
                text: "\u2303"
                color: slide.callPalette.green
                font.pixelSize: 22
                opacity: 0.9 * Math.max(0.25, Math.min(1, 1 - Math.abs(3 * slide.hintValue - (2 - index))))
            }
        }
    }
    Rectangle {
        id: knob
        objectName: "slide-knob"
        width: 68
        height: 68
        radius: 34
        anchors.horizontalCenter: parent.horizontalCenter
        y: slide.height - height - 5 - slide.travel * slide.progress
        color: slide.callPalette.green
        opacity: slide.enabled ? 1 : 0.5
        Rectangle {
            anchors.centerIn: parent
            z: -1
            width: parent.width + 18 + 14 * slide.progress
            height: width
            radius: width / 2
            color: AppTheme.alpha(slide.callPalette.green, 0.45 * 0.4)
        }
        Text {
            anchors.centerIn: parent
            text: "\u260E"
            color: "white"
            font.pixelSize: 30
        }
        DragHandler {
            id: dragger
            target: null
            xAxis.enabled: false
            property real last: 0
            onActiveChanged: {
                if (active)
                    last = 0
                else
                    slide.letGo()
            }
            onTranslationChanged: {
                slide.drag(translation.y - last)
                last = translation.y
            }
        }
    }
}
