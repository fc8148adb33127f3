import QtQuick
import Zelmor

// The lit panel a page's mark stands in. Decorative: hidden from assistive technology.
Item {
    id: stage
    required property int mark

    Accessible.ignored: true
    readonly property double corner: 0.16 * Math.min(width, height)

    Rectangle {
        anchors.fill: parent
        radius: stage.corner
        color: AppTheme.alpha(AppTheme.primary, AppTheme.dark ? 0.09 : 0.07)
        clip: true
        // A soft glow a little above the centre.
        Rectangle {
            width: parent.width * 0.9
            height: width
            radius: width / 2
            x: (parent.width - width) / 2
            y: parent.height * 0.42 - height / 2
            gradient: null
            color: "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: parent.width; height: parent.height; radius: width / 2
                color: AppTheme.alpha(AppTheme.primary, 0.10)
                scale: 0.55
            }
            Rectangle {
                anchors.centerIn: parent
                width: parent.width; height: parent.height; radius: width / 2
                color: AppTheme.alpha(AppTheme.primary, 0.06)
                scale: 0.8
            }
        }
    }
    GradientBoxBorder {
        anchors.fill: parent
        radius: stage.corner
        borderWidth: 1
        topColor: AppTheme.alpha(AppTheme.primary, 0.55)
        bottomColor: AppTheme.alpha(AppTheme.primary, 0.04)
    }
    IntroMarkView {
        objectName: "splash-mark-" + stage.mark
        anchors.centerIn: parent
        side: stage.height * 0.84
        width: side
        height: side
        mark: stage.mark
    }
}
