import QtQuick
import QtQuick.Window

Window {
    visible: true
    width: 300
    height: 200
    NoSuchItem {}
}
