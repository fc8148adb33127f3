import QtQuick
import Zelmor

// The settings look, read from the app theme at every use so it follows light and dark.
QtObject {
    readonly property color textPrimary: AppTheme.alpha(AppTheme.onSurface, 0.92)
    readonly property color textSecondary: AppTheme.alpha(AppTheme.onSurface, 0.68)
    readonly property font titleStyle: Qt.font({ family: AppTheme.titleSmall.family, pixelSize: AppTheme.titleSmall.pixelSize > 0 ? AppTheme.titleSmall.pixelSize : 14, weight: Font.DemiBold })
    readonly property font captionStyle: AppTheme.bodySmall
    readonly property color fieldFill: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.20) : Qt.rgba(1, 1, 1, 0.78)
    readonly property color fieldBorder: AppTheme.alpha(AppTheme.outlineVariant, 0.82)
    readonly property color switchActive: AppTheme.primary
    readonly property color switchActiveTrack: AppTheme.alpha(AppTheme.primary, 0.72)
    readonly property color switchInactiveTrack: AppTheme.alpha(AppTheme.outlineVariant, 0.70)
    readonly property color switchThumb: AppTheme.dark ? "white" : AppTheme.onPrimary
}
