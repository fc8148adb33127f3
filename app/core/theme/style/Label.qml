import QtQuick
import QtQuick.Templates as T
import Zelmor

// Body text in the on-surface colour of the theme in force, links in the link colour.
T.Label {
    color: enabled ? AppTheme.onSurface : AppTheme.alpha(AppTheme.onSurface, 0.6)
    linkColor: AppTheme.link
}
