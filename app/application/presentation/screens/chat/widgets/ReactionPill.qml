import QtQuick
import QtQuick.Controls
import Zelmor

// One reaction under a bubble: the emoji with its count, or the faces of the few who chose it.
// A tap adds the reaction or takes the user's own back; a long press lists who reacted.
AbstractButton {
    id: pill
    objectName: "reaction-pill"
    property var reaction: ({})
    property bool ownBubble: false
    property color bubbleColour: "transparent"
    // (person id, hasAvatar) -> a picture address or "".
    property var pictureFor: function(id, hasAvatar) { return "" }
    signal react(string emoji)
    signal peopleAsked()

    readonly property bool mine: !!reaction.mine
    readonly property bool faces: MessageMarks.showsFaces(reaction)
    readonly property var shownPeople: faces ? reaction.people.slice(0, 3) : []
    readonly property color fill: ownBubble ? AppTheme.alpha(AppTheme.onPrimary, mine ? 0.34 : 0.15)
                                            : (mine ? AppTheme.primary : AppTheme.panel)
    readonly property color ink: (ownBubble || mine) ? AppTheme.onPrimary : AppTheme.onSurfaceVariant

    height: 26
    leftPadding: 7
    rightPadding: faces ? 5 : 8
    Accessible.role: Accessible.Button
    Accessible.name: (mine ? "Remove " : "") + reaction.emoji + ", " + reaction.count
    background: Rectangle {
        radius: height / 2
        color: pill.fill
        border.width: (!pill.ownBubble && !pill.mine) ? 1 : 0
        border.color: AppTheme.border
    }
    contentItem: Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.reaction.emoji || ""
            textFormat: Text.PlainText
            font.pointSize: 15 * 0.75
        }
        Text {
            visible: !pill.faces
            anchors.verticalCenter: parent.verticalCenter
            objectName: "reaction-count"
            text: MessageMarks.howMany(pill.reaction.count || 0)
            color: pill.ink
            font.pointSize: 12.5 * 0.75
            font.weight: Font.ExtraBold
        }
        Item {
            visible: pill.faces
            anchors.verticalCenter: parent.verticalCenter
            width: (pill.shownPeople.length - 1) * 14 + 19
            height: 19
            Repeater {
                model: pill.shownPeople
                Rectangle {
                    required property var modelData
                    required property int index
                    x: index * 14
                    width: 19
                    height: 19
                    radius: 9.5
                    // The ring: the pill's fill over the bubble.
                    color: Qt.tint(pill.bubbleColour, pill.fill)
                    ReactionFace {
                        anchors.centerIn: parent
                        diameter: 16
                        person: parent.modelData
                        address: pill.pictureFor(parent.modelData.id, parent.modelData.hasAvatar) || ""
                    }
                }
            }
        }
    }
    onClicked: react(mine ? "" : reaction.emoji)
    onPressAndHold: peopleAsked()
}
