import QtQuick
import Zelmor

// The faint line between list rows, 76 in from the leading edge.
Item {
    implicitHeight: 1
    Rectangle { x: 76; width: parent.width - 76; height: 1; color: AppTheme.alpha(AppTheme.outline, 0.25) }
}
