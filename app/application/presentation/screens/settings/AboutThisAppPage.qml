import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The product with its installed version, and where the map data comes from.
Page {
    id: about
    objectName: "aboutThisAppPage"
    property RoutePage page
    background: AppBackground {}
    AboutThisAppState { id: state }
    Component.onCompleted: state.readVersion()

    header: Item {
        implicitHeight: pageHeader.implicitHeight
        AppSectionHeader {
            id: pageHeader
            x: 12
            width: parent.width - 24
            title: "About this app"
            onBack: function() { AppRouter.pop() }
        }
    }

    component Card: Rectangle {
        id: card
        property string title
        property var lines: []
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 28
        color: AppTheme.panel
        border.color: AppTheme.border
        radius: 14
        ColumnLayout {
            id: cardColumn
            x: 16; y: 14
            width: parent.width - 32
            spacing: 6
            // English-only texts too start on the reading side of the page.
            Label { text: card.title; font.pixelSize: 15; font.weight: Font.ExtraBold; color: AppTheme.onSurface; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft; textFormat: Text.PlainText }
            Repeater {
                model: card.lines
                Label { required property string modelData; text: modelData; font.pixelSize: 13; lineHeight: 1.35; color: AppTheme.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true; horizontalAlignment: Text.AlignLeft; textFormat: Text.PlainText }
            }
        }
    }

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: Math.min(list.width >= 600 ? 760 : list.width, list.width) - 32
            x: (list.width - width) / 2
            y: 8
            spacing: 12
            Card {
                objectName: "productCard"
                title: "Zelmor"
                lines: state.version !== "" ? ["Version " + state.version] : []
            }
            Card {
                objectName: "mapDataCard"
                title: "Map data"
                lines: ["The map is drawn from OpenStreetMap data.", "© OpenStreetMap contributors, ODbL."]
            }
        }
    }
}
