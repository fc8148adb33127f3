import QtQuick
import Zelmor

// The application's full-page background in the theme in force.
Rectangle {
    gradient: Gradient {
        GradientStop { position: 0.0; color: AppTheme.gradient0 }
        GradientStop { position: 0.52; color: AppTheme.gradient1 }
        GradientStop { position: 1.0; color: AppTheme.gradient2 }
    }
}
