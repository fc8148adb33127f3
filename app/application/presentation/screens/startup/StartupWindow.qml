import QtQuick
import QtQuick.Controls
import Zelmor

// The top-level window: shows the view of the start-up phase.
ApplicationWindow {
    id: window
    objectName: "startupWindow"
    required property AppStartup startup
    // The page shown once ready; the start-up views' own tests leave it empty.
    property url rootViewSource: "qrc:/Zelmor/application/presentation/root/MyApp.qml"

    // Logical pixels: Qt scales them to the screen.
    x: 10
    y: 10
    width: 1280
    height: 820
    minimumWidth: 480
    minimumHeight: 560
    visible: true
    title: "Zelmor"
    // Themed from the first frame: the platform's brightness while starting, then the chosen one.
    readonly property bool starting: window.startup.phaseName === "settingUp" || window.startup.phaseName === ""
    readonly property bool dark: starting ? AppTheme.platformDark : AppTheme.dark
    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    color: AppTheme.pageBackgroundOf(dark)

    Loader {
        id: view
        objectName: "startupView"
        anchors.fill: parent
        sourceComponent: {
            switch (window.startup.phaseName) {
            case "ready": return rootView
            case "stopped": return gateView
            case "blocked": return blockedView
            case "failed": return errorView
            default: return splash
            }
        }
    }

    Component {
        id: splash
        StartupSplash { slow: window.startup.slow }
    }
    Component {
        id: rootView
        // A view whose build fails is replaced by the fallback; the rest stays usable.
        Loader {
            source: window.rootViewSource
            onStatusChanged: if (status === Loader.Error) sourceComponent = buildError
        }
    }
    Component {
        id: buildError
        BuildErrorFallback {}
    }
    Component {
        id: gateView
        AppGateApp { startup: window.startup }
    }
    Component {
        id: blockedView
        StartupMessageView {
            objectName: "blockedView"
            title: "This device cannot open Zelmor."
            message: ""
        }
    }
    Component {
        id: errorView
        StartupErrorApp { failureText: window.startup.failureText }
    }
}
