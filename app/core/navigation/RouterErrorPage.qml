import QtQuick
import QtQuick.Controls
import Zelmor

// Shown for a location that matches no route or redirects too often; its only way out is "/".
Item {
    id: errorPage
    property RoutePage page

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "This page could not be found."
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            opacity: 0.8
            text: errorPage.page ? errorPage.page.queryParameter("message") : ""
        }
        Button {
            objectName: "routerErrorHome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Go to the start"
            onClicked: AppRouter.go("/")
        }
    }
}
