import QtQuick
import Zelmor

// Hands its content the responsive values of the space it is given; they change with that space.
Item {
    id: builder
    // The AppResponsive values of this item's size (see Responsive.of).
    readonly property var responsive: Responsive.of(width, height, fontScale)
    // The user's text scaling: the size a 14-pixel text gets, divided by 14.
    property real fontScale: 1.0
}
