import QtQuick
import QtQuick.Controls
import Zelmor

// Which one person: the people the user may write to. Closes with {id, name}, or undefined
// when dismissed.
AdaptiveModal {
    id: modal
    objectName: "pick-person-sheet"
    maxWidth: 460
    property var loadPeople

    contentComponent: Component {
        Item {
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            width: modal.width
            implicitHeight: 460
            Column {
                id: top
                width: parent.width
                SheetGrabHandle {}
                SheetHeading { title: "Which person"; onCloseAsked: modal.close() }
            }
            PickAPersonPanel {
                anchors { top: top.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
                loadPeople: modal.loadPeople
                onPicked: (p) => modal.finish({ id: p.userId, name: p.displayName })
            }
        }
    }
}
