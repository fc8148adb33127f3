import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Zelmor

// The onboarding: three swipeable pages, "Skip", and "Continue" / "Get started".
Item {
    id: screen
    objectName: "splash-screen"

    // Made with the screen; tests may hand one in.
    property SplashCubit cubit: SplashCubit {}
    readonly property double windowWidth: Window.window ? Window.window.width : width
    readonly property double windowHeight: Window.window ? Window.window.height : height
    readonly property bool watch: Responsive.isWatchDisplay(windowWidth)
    readonly property double margin: windowWidth >= 720 ? 40 : 24
    readonly property double swipePosition: pagesView.width > 0 ? pagesView.visualPosition : 0

    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light

    // The application background, edge to edge.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: screen.width / 2
                centerY: screen.height / 2 * (1 - 0.35)
                focalX: centerX
                focalY: centerY
                centerRadius: 1.55 * Math.min(screen.width, screen.height)
                focalRadius: 0
                GradientStop { position: 0; color: AppTheme.gradient0 }
                GradientStop { position: 0.52; color: AppTheme.gradient1 }
                GradientStop { position: 1; color: AppTheme.gradient2 }
            }
            startX: 0; startY: 0
            PathLine { x: screen.width; y: 0 }
            PathLine { x: screen.width; y: screen.height }
            PathLine { x: 0; y: screen.height }
            PathLine { x: 0; y: 0 }
        }
    }

    component PageDots: Row {
        property double dotWidth: 34
        property double dotHeight: 4
        property double currentWidth: 34
        property double otherAlpha: 0.18
        spacing: 8
        Repeater {
            model: screen.cubit.pageCount
            Rectangle {
                required property int index
                // Follows the finger while the pages move.
                readonly property double nearness: Math.max(0, 1 - Math.abs(screen.swipePosition - index))
                width: parent.dotWidth + (parent.currentWidth - parent.dotWidth) * nearness
                height: parent.dotHeight
                radius: height / 2
                color: Qt.tint(AppTheme.alpha(AppTheme.onSurface, parent.otherAlpha), AppTheme.alpha(AppTheme.primary, nearness))
            }
        }
    }

    component PrimaryButton: Button {
        objectName: "splash-primary"
        text: screen.cubit.buttonLabel
        highlighted: true
        Material.accent: AppTheme.primary
        onClicked: screen.cubit.primary()
    }

    component SkipButton: Button {
        objectName: "splash-skip"
        text: "Skip"
        flat: true
        visible: screen.cubit.skipShown
        onClicked: screen.cubit.launch()
    }

    // The pages, shared by both forms.
    ListView {
        id: pagesView
        objectName: "splash-pages"
        parent: screen.watch ? watchPageArea : normalPageArea
        anchors.fill: parent
        orientation: ListView.Horizontal
        layoutDirection: L10n.rightToLeft ? Qt.RightToLeft : Qt.LeftToRight
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        cacheBuffer: Math.max(0, width * 3)
        model: screen.cubit.pages
        // Page position (0 … count-1), fractional while moving.
        readonly property double visualPosition: {
            if (width <= 0)
                return currentIndex
            const fromStart = (contentX - originX) / width
            return L10n.rightToLeft ? Math.max(0, count - 1 - fromStart) : fromStart
        }
        // One page per swipe, and the page that settles is the current one.
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: width
        highlightMoveDuration: 320
        highlightMoveVelocity: -1
        delegate: SplashPage {
            required property var modelData
            objectName: "splash-page-" + index
            item: modelData
            width: pagesView.width
            height: pagesView.height
            watchArea: screen.watch ? watchPageArea.area : null
        }
        onMovementEnded: screen.cubit.currentPage = currentIndex
        // A turn by the button: the page it goes to is current at once.
        onCurrentIndexChanged: if (!moving) screen.cubit.currentPage = currentIndex
        Connections {
            target: screen.cubit
            function onNextRequested(page) { pagesView.currentIndex = page }
            function onStateChanged() { if (pagesView.currentIndex !== screen.cubit.currentPage && !pagesView.moving) pagesView.currentIndex = screen.cubit.currentPage }
        }
    }

    // Normal form.
    Item {
        id: normalForm
        visible: !screen.watch
        anchors.fill: parent
        anchors.leftMargin: screen.margin
        anchors.rightMargin: screen.margin

        ColumnLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: Math.min(parent.width, 1180)
            spacing: 0

            RowLayout {
                objectName: "splash-header"
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 10
                AssetGenImage {
                    objectName: "splash-icon"
                    asset: "assets/images/ptt/ptt_icon.png"
                    symbol: "\uD83D\uDCE1"
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    radius: 8
                }
                Label {
                    text: "Zelmor"
                    font.pixelSize: 18
                    font.weight: 700
                    color: AppTheme.onSurface
                    Layout.fillWidth: true
                }
                Item {
                    implicitWidth: skip.implicitWidth
                    implicitHeight: skip.implicitHeight
                    SkipButton { id: skip; anchors.fill: parent }
                }
            }
            Item {
                id: normalPageArea
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            Item { implicitHeight: 28 }
            PageDots { Layout.alignment: Qt.AlignHCenter }
            Item { implicitHeight: 20 }
            PrimaryButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(normalForm.width, 460)
                Layout.minimumHeight: 52
            }
            Item { implicitHeight: 24 }
        }
    }

    // Compact form, for a round watch display.
    Item {
        id: watchForm
        visible: screen.watch
        anchors.fill: parent
        readonly property double h: screen.windowHeight
        readonly property double w: screen.windowWidth
        readonly property double buttonHeight: Math.max(28, Math.min(38, 0.16 * h))

        Item {
            objectName: "splash-watch-skip-row"
            y: 0.03 * watchForm.h
            height: 0.15 * watchForm.h
            width: Responsive.roundSafeWidth(watchForm.w, watchForm.h, 0.03 * watchForm.h, 0.18 * watchForm.h)
            anchors.horizontalCenter: parent.horizontalCenter
            SkipButton {
                anchors.centerIn: parent
                font.pixelSize: 12
                font.weight: 600
                implicitWidth: Math.max(44, contentItem.implicitWidth + 16)
                implicitHeight: Math.max(28, contentItem.implicitHeight + 8)
                topInset: 0; bottomInset: 0
            }
        }
        Item {
            id: watchPageArea
            objectName: "watch-page-area"
            y: 0.18 * watchForm.h
            width: parent.width
            height: Math.max(0, watchForm.h - 0.18 * watchForm.h - 0.02 * watchForm.h - 9 - 0.03 * watchForm.h
                                 - watchForm.buttonHeight - 0.09 * watchForm.h)
            // What the compact pages read: the window's size and where the page area starts.
            readonly property var area: ({ windowWidth: watchForm.w, windowHeight: watchForm.h, top: 0.18 * watchForm.h })
        }
        PageDots {
            y: watchPageArea.y + watchPageArea.height + 0.02 * watchForm.h + 2
            anchors.horizontalCenter: parent.horizontalCenter
            dotWidth: 5
            currentWidth: 16
            dotHeight: 5
            otherAlpha: 0.28
            spacing: 6
        }
        PrimaryButton {
            readonly property double topEdge: watchForm.h - 0.09 * watchForm.h - watchForm.buttonHeight
            y: topEdge
            height: watchForm.buttonHeight
            width: Math.min(0.8 * watchForm.w, Responsive.roundSafeWidth(watchForm.w, watchForm.h, topEdge, topEdge + watchForm.buttonHeight))
            anchors.horizontalCenter: parent.horizontalCenter
            topInset: 0; bottomInset: 0
            font.pixelSize: 13
            font.weight: 600
        }
    }
}
