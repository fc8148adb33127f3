import QtQuick
import Zelmor

// The application's full-page background in the theme in force.
AppBackground {}
