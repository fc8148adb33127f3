import QtQuick
import QtQuick.Controls
import Zelmor

// Shown while start-up runs: the branded loading badge on the page background, in the light or
// dark theme after the platform's brightness.
Item {
    id: splash
    objectName: "startupSplash"
    property bool slow: false
    readonly property bool dark: AppTheme.platformDark
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    AppBackground {
        anchors.fill: parent
        dark: splash.dark
    }
    AppLoadingIndicator {
        dark: splash.dark
        messageName: "startupSplashText"
        message: splash.slow ? "Still getting ready. This is taking longer than usual\u2026"
                             : "Getting your channels ready\u2026"
    }
}
