import QtQuick

// The root application view shown once start-up is ready.
Item {
    id: root
    objectName: "myApp"
}
