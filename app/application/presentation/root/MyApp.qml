import QtQuick
import QtQuick.Controls
import Zelmor

// The main application view: the router's pages in the theme and language in force, with the
// toast layer above them.
Item {
    id: root
    objectName: "myApp"
    anchors.fill: parent

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground
    Material.foreground: AppTheme.onSurface

    // Right to left for Persian, on every page.
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true

    MyAppController {
        id: controller
        width: root.width
    }

    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "title"
        value: L10n.text("app.title", L10n.revision)
    }

    Rectangle {
        id: background
        anchors.fill: parent
        color: AppTheme.surface
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    }

    // Above every page while a call is up, but the call's own screen, which it would push down and
    // whose clock it would repeat; a tap goes back to that screen.
    OngoingCallBar {
        id: callBar
        visible: callBar.controller.shown && !(navigator.currentItem && navigator.currentItem.page && navigator.currentItem.page.name === "call")
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        // The signed-in frame's watches open the screen again; without a frame it fails loudly.
        onReturnToCall: {
            const host = navigator.find((item) => item.page !== undefined && item.page !== null && item.page.name === "ptt")
            const frame = host ? host.screenItem : null
            if (!frame || typeof frame.returnToCall !== "function") {
                console.error("The ongoing call has no signed-in frame to return through")
                return
            }
            frame.returnToCall()
        }
    }

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: callBar.bottom
        anchors.bottom: parent.bottom

        property string nextKind: "plain"
        readonly property bool sliding: nextKind === "slide"

        pushEnter: sliding ? slideIn : fadeIn
        pushExit: sliding ? stay : fadeOut
        popEnter: sliding ? stay : fadeIn
        popExit: sliding ? slideOut : fadeOut
        replaceEnter: sliding ? slideIn : fadeIn
        replaceExit: sliding ? stay : fadeOut

        Transition {
            id: slideIn
            NumberAnimation { property: "x"; from: navigator.width; to: 0; duration: 300; easing.type: Easing.InOutQuad }
        }
        Transition {
            id: slideOut
            NumberAnimation { property: "x"; from: 0; to: navigator.width; duration: 300; easing.type: Easing.InOutQuad }
        }
        Transition { id: stay }
        Transition {
            id: fadeIn
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
        }
        Transition {
            id: fadeOut
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
        }

        function show(pages) {
            // Pages the router kept stay as they are; the rest are rebuilt.
            let same = 0
            while (same < depth && same < pages.length && get(same).page === pages[same])
                ++same
            if (same === depth && same === pages.length)
                return
            const fresh = []
            for (let i = same; i < pages.length; ++i)
                fresh.push(pageHost, { page: pages[i] })
            nextKind = pages[pages.length - 1].kind
            if (same === 0)
                replace(null, fresh)
            else {
                pop(get(same - 1))
                // A go back to a kept page (the signed-in frame) only pops.
                if (fresh.length > 0)
                    push(fresh)
            }
        }

        Connections {
            target: AppRouter
            function onStackReset(pages) { navigator.show(pages) }
            function onPagePushed(page) {
                navigator.nextKind = page.kind
                navigator.push(pageHost, { page: page })
            }
            function onPagePopped() {
                navigator.nextKind = navigator.currentItem ? navigator.currentItem.page.kind : "plain"
                navigator.pop()
            }
        }
    }

    // Above every page: toasts and other floating layers.
    Item {
        id: overlay
        objectName: "rootOverlay"
        anchors.fill: parent
        z: 100
    }

    Component {
        id: pageHost
        RouteScreenHost {}
    }

    Component.onCompleted: {
        controller.attachNavigator(navigator, overlay)
        AppRouter.start()
        if (navigator.depth === 0 && AppRouter.depth > 0)
            navigator.show(AppRouter.pagesForView())
    }
    Connections {
        target: root.Window.window
        enabled: root.Window.window !== null
        function onFrameSwapped() { controller.firstFrameDrawn() }
    }
}
