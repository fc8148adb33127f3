import QtQuick
import QtQuick.Controls
import Zelmor

// A live place message: the map of the last position with the count-down, or how long ago the
// position was last known once the share is over. Own shares offer "Stop".
Item {
    id: card
    // {sharing, secondsLeft, latitude, longitude, movedAt, stopped}
    property var live: ({})
    property bool mine: false
    property var openAction: null
    property var stopAction: null
    readonly property bool placed: live.latitude !== undefined && live.latitude !== null
        && live.longitude !== undefined && live.longitude !== null
    readonly property bool active: countdown.active
    implicitWidth: 232
    implicitHeight: placed ? mapCard.implicitHeight : status.height

    LiveCountdown {
        id: countdown
        sharing: card.live.sharing === true
        secondsLeft: card.live.secondsLeft || 0
    }

    Component {
        id: statusRow
        Rectangle {
            objectName: "live-status"
            width: card.width
            height: row.implicitHeight + 20
            radius: 12
            color: AppTheme.panel
            border.width: 1
            border.color: card.active ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.5) : AppTheme.border
            Row {
                id: row
                x: 10; y: 10
                width: parent.width - 20
                spacing: 10
                Rectangle {
                    width: 36; height: 36; radius: 11
                    readonly property color tint: card.active ? AppTheme.primary : AppTheme.onSurfaceVariant
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
                    Text {
                        anchors.centerIn: parent
                        text: card.active ? "\u25CE" : "\u2300"
                        font.pixelSize: 19
                        color: card.active ? AppTheme.primary : AppTheme.onSurfaceVariant
                    }
                }
                Column {
                    width: row.width - 46 - (stop.visible ? stop.width + 8 : 0)
                    spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "live-title"
                        width: parent.width
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: AppTheme.onSurface
                        text: card.active ? (card.mine ? "You are sharing where you are" : "Sharing where they are")
                            : (card.live.stopped === true ? "Sharing stopped" : "Sharing has ended")
                    }
                    Text {
                        objectName: "live-line"
                        width: parent.width
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.bold: card.active
                        color: card.active ? AppTheme.primary : AppTheme.onSurfaceVariant
                        text: card.active ? PlaceWords.timeLeft(countdown.left) : PlaceWords.lastKnown(card.live)
                    }
                }
                Button {
                    id: stop
                    objectName: "live-stop"
                    visible: card.active && card.mine && card.stopAction !== null
                    flat: true
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Stop"
                    ink: AppTheme.error
                    onClicked: card.stopAction()
                }
            }
        }
    }

    PlaceMapCard {
        id: mapCard
        visible: card.placed
        width: card.width
        latitude: card.placed ? card.live.latitude : 0
        longitude: card.placed ? card.live.longitude : 0
        live: true
        tapAction: card.openAction
        footer: statusRow
    }
    Loader {
        id: status
        visible: !card.placed
        active: !card.placed
        width: card.width
        sourceComponent: statusRow
    }
}
