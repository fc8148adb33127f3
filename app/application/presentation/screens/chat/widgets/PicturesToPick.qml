import QtQuick
import QtQuick.Dialogs

// The desktop's file dialog for pictures, videos or both. pick(kinds, several) opens it;
// `picked` hands over the chosen file addresses with the kinds it was opened for.
FileDialog {
    id: dialog
    objectName: "pictures-to-pick"
    property var kinds: []
    signal picked(var files, var kinds)

    function pick(what, several) {
        kinds = what
        fileMode = several ? FileDialog.OpenFiles : FileDialog.OpenFile
        const pictures = "*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.JPG *.JPEG *.PNG"
        const videos = "*.mp4 *.mov *.m4v *.webm *.mkv *.avi *.MP4 *.MOV"
        const both = what.indexOf("image") >= 0 && what.indexOf("video") >= 0
        nameFilters = both ? ["Pictures and videos (" + pictures + " " + videos + ")", "All files (*)"]
            : what.indexOf("video") >= 0 ? ["Videos (" + videos + ")", "All files (*)"]
            : ["Pictures (" + pictures + ")", "All files (*)"]
        open()
    }
    onAccepted: picked(selectedFiles, kinds)
}
