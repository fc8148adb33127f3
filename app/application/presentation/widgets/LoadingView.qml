import QtQuick
import Zelmor

// The loading indicator with the "loading" text.
Item {
    AppLoadingIndicator {
        message: L10n.text("loading", L10n.revision)
    }
}
