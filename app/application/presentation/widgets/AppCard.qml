import QtQuick
import Zelmor

// A flat card in the theme's card colour with the panel border and corners of 12. Screens
// change the fill or border only where their own look asks for it (unread, warned, chosen).
Rectangle {
    radius: AppTheme.radius
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.border
}
