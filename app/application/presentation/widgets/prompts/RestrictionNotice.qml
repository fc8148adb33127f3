import QtQuick
import Zelmor

// The account's moderation restriction, placed first on the settings page and the "Me" tab.
// Shows nothing while there is none or it has ended.
Item {
    id: notice
    objectName: "restriction-notice"

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    visible: model.shown

    RestrictionNoticeModel { id: model }

    Loader {
        id: loader
        width: notice.width
        active: model.shown
        sourceComponent: RestrictionCard {
            restriction: model.card
        }
    }
}
