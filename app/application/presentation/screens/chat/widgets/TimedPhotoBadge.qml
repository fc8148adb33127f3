import QtQuick
import Zelmor

// The countdown a timed picture carries in its bubble; when it runs out the bubble asks the
// thread to read the conversation again.
Rectangle {
    id: badge
    objectName: "timed-photo-badge"
    // The message's `photo_expires_at` (an invalid date when none) and `photo_ttl_seconds`.
    property date expiresAt
    property int ttlSeconds: 0
    signal expired()
    width: ring.size + 4
    height: width
    radius: width / 2
    color: Qt.rgba(0, 0, 0, 0.5)
    TimedPhotoCountdown {
        id: countdown
        expiresAt: badge.expiresAt
        ttlSeconds: badge.ttlSeconds
        onExpired: badge.expired()
    }
    Component.onCompleted: countdown.start()
    TimedRing {
        id: ring
        anchors.centerIn: parent
        size: 32
        strokeWidth: 2.6
        secondsLeft: countdown.left
        totalSeconds: badge.ttlSeconds
    }
}
