import QtQuick
import QtQuick.Controls
import Zelmor

// The emoji panel in the keyboard's place: the category bar, a grid of 8 columns, and a bottom bar
// with search and backspace. Emoji with skin tones carry a small mark; holding one offers its tones.
Rectangle {
    id: panel
    objectName: "emoji-panel"
    property real panelHeight: 280
    signal emoji(string text)
    signal backspace()
    readonly property alias model: emojiModel
    readonly property var icons: ["\uD83D\uDD52", "\uD83D\uDE42", "\uD83D\uDC3E", "\uD83C\uDF54", "\uD83C\uDFC3",
                                  "\uD83C\uDFD9", "\uD83D\uDCA1", "\uD83D\uDD23", "\uD83C\uDFF3"]
    readonly property color toneMark: AppTheme.dark ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(0, 0, 0, 0.26)
    property bool searching: false

    width: parent ? parent.width : 400
    height: panelHeight
    color: AppTheme.dialogSurface
    clip: true

    EmojiPanelModel { id: emojiModel }

    function choose(text) {
        emojiModel.used(text)
        panel.emoji(text)
    }

    // Category bar, or the search field while searching.
    Item {
        id: bar
        width: parent.width
        height: 46
        Row {
            id: tabs
            visible: !panel.searching
            anchors.fill: parent
            Repeater {
                model: panel.icons
                AbstractButton {
                    required property int index
                    required property string modelData
                    objectName: "emoji-category-" + emojiModel.categories[index]
                    width: tabs.width / panel.icons.length
                    height: bar.height
                    focusPolicy: Qt.NoFocus
                    Accessible.name: emojiModel.categories[index]
                    onClicked: { emojiModel.category = index; grid.positionViewAtBeginning() }
                    contentItem: Text {
                        text: parent.modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 18
                        opacity: emojiModel.category === parent.index ? 1 : 0.55
                    }
                }
            }
        }
        Rectangle {
            objectName: "emoji-tab-indicator"
            visible: !panel.searching
            y: bar.height - 3
            height: 3
            width: tabs.width / panel.icons.length
            x: emojiModel.category * width
            color: AppTheme.primary
            Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        }
        InlineSearchField {
            id: search
            objectName: "emoji-search"
            visible: panel.searching
            anchors { fill: parent; margins: 4 }
            hintText: "Search emoji"
            onTextChanged: emojiModel.query = text
        }
    }

    GridView {
        id: grid
        objectName: "emoji-grid"
        anchors { top: bar.bottom; bottom: bottomBar.top; left: parent.left; right: parent.right }
        cellWidth: width / 8
        cellHeight: cellWidth
        model: emojiModel
        clip: true
        cacheBuffer: 200
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        // Rows scrolled away are reused, not made again: a cell is a glyph and a tap.
        reuseItems: true
        delegate: Item {
            id: cell
            required property string emoji
            required property string name
            required property var variants
            width: grid.cellWidth
            height: grid.cellHeight
            Accessible.role: Accessible.Button
            Accessible.name: name
            TapHandler {
                onTapped: panel.choose(cell.emoji)
                onLongPressed: if (cell.variants.length > 0) tones.offer(cell, cell.emoji, cell.variants)
            }
            Text {
                anchors.centerIn: parent
                text: cell.emoji
                font.family: "Noto Color Emoji"
                font.pixelSize: 28
            }
            // The skin-tone mark: this emoji has tones to choose from.
            Rectangle {
                visible: cell.variants.length > 0
                anchors { right: parent.right; bottom: parent.bottom; margins: 4 }
                width: 5; height: 5; radius: 1
                color: panel.toneMark
            }
        }
    }

    Text {
        objectName: "emoji-recent-empty"
        visible: !emojiModel.loading && emojiModel.count === 0 && emojiModel.category === 0 && !panel.searching
        anchors.centerIn: grid
        text: "Emoji you use will show up here"
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 13
    }
    BusyIndicator { anchors.centerIn: grid; running: emojiModel.loading; visible: running }

    Item {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 44
        ComposerIconButton {
            objectName: "emoji-search-button"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            glyph: panel.searching ? "\u2715" : "\uD83D\uDD0D"
            tip: "Search emoji"
            onClicked: {
                panel.searching = !panel.searching
                if (!panel.searching)
                    search.text = ""
            }
        }
        ComposerIconButton {
            objectName: "emoji-backspace"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            glyph: "\u232B"
            tip: "Backspace"
            onClicked: panel.backspace()
        }
    }

    // The tones of one emoji, over the cell that was held.
    Popup {
        id: tones
        objectName: "emoji-tones"
        property var choices: []
        function offer(cell, base, variants) {
            choices = [base].concat(variants)
            const at = cell.mapToItem(panel, 0, 0)
            x = Math.max(0, Math.min(panel.width - width, at.x - width / 2 + cell.width / 2))
            y = Math.max(0, at.y - height)
            open()
        }
        padding: 4
        background: Rectangle { radius: 12; color: AppTheme.card; border.color: AppTheme.border }
        contentItem: Row {
            Repeater {
                model: tones.choices
                AbstractButton {
                    required property string modelData
                    width: 40; height: 40
                    focusPolicy: Qt.NoFocus
                    onClicked: { tones.close(); panel.choose(modelData) }
                    contentItem: Text {
                        text: parent.modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 26
                    }
                }
            }
        }
    }
}
