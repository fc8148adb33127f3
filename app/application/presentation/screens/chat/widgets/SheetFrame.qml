import QtQuick
import Zelmor

// A chat bottom sheet's frame: the grab handle, the heading, the rows, and 10 of space; it keeps
// clear of the bottom safe inset.
Column {
    id: frame
    property string title
    property string subtitle
    property real bottomInset: 0
    default property alias rows: body.data
    signal closeAsked()
    width: parent ? parent.width : 0

    SheetGrabHandle {}
    SheetHeading { title: frame.title; subtitle: frame.subtitle; onCloseAsked: frame.closeAsked() }
    Column { id: body; width: frame.width }
    Item { width: 1; height: 10 + frame.bottomInset }
}
