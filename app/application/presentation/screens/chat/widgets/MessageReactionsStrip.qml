import QtQuick
import Zelmor

// The reactions under a bubble: one pill per emoji, popping in when one arrives and shrinking
// away for 260 ms when one goes. Pills that were there when the strip was built stand at once.
Item {
    id: strip
    objectName: "reactions-strip"
    // The message's reactions: [{emoji, count, mine, people}].
    property var reactions: []
    // Own messages gather the pills at the end of the line.
    property bool atEnd: false
    property bool ownBubble: false
    property color bubbleColour: "transparent"
    property var pictureFor: function(id, hasAvatar) { return "" }
    signal react(string emoji)
    signal peopleAsked()

    readonly property bool empty: pills.count === 0
    implicitHeight: empty ? 0 : flow.implicitHeight + 6
    height: implicitHeight
    Behavior on height { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
    clip: false

    ReactionsStripState {
        id: marks
        reactions: strip.reactions
        onPillsChanged: strip.sync()
    }
    // Keyed by emoji: a pill that stays keeps its view (and its motion).
    ListModel { id: pills }
    Component.onCompleted: sync()

    function sync() {
        const wanted = marks.pills
        for (let i = pills.count - 1; i >= 0; --i) {
            if (!wanted.some(p => p.emoji === pills.get(i).emoji))
                pills.remove(i)
        }
        for (let at = 0; at < wanted.length; ++at) {
            const pill = wanted[at]
            let found = -1
            for (let i = 0; i < pills.count; ++i)
                if (pills.get(i).emoji === pill.emoji) { found = i; break }
            if (found < 0)
                pills.insert(at, { emoji: pill.emoji, settled: pill.settled })
            else if (found !== at)
                pills.move(found, at, 1)
        }
    }
    // The pill of this emoji as the state has it now.
    function pillOf(emoji, all) {
        for (const pill of all)
            if (pill.emoji === emoji)
                return pill
        return { emoji: emoji, count: 0, people: [], going: true }
    }

    Flow {
        id: flow
        y: 6
        width: strip.width
        spacing: 4
        layoutDirection: (strip.atEnd !== L10n.rightToLeft) ? Qt.RightToLeft : Qt.LeftToRight
        Repeater {
            model: pills
            // The pill's motion: shown when it has arrived and is not going.
            Item {
                id: motion
                required property string emoji
                required property bool settled
                readonly property var reaction: strip.pillOf(emoji, marks.pills)
                readonly property bool going: !!reaction.going
                property bool arrived: settled
                readonly property bool shown: arrived && !going
                width: pill.implicitWidth
                height: pill.height
                Component.onCompleted: if (!arrived) Qt.callLater(() => { motion.arrived = true })
                ReactionPill {
                    id: pill
                    reaction: motion.reaction
                    ownBubble: strip.ownBubble
                    bubbleColour: strip.bubbleColour
                    pictureFor: strip.pictureFor
                    enabled: !motion.going
                    opacity: motion.shown ? 1 : 0
                    scale: motion.shown ? 1 : 0.7
                    y: motion.shown ? 0 : height * 0.55
                    Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutQuad } }
                    Behavior on scale { NumberAnimation { duration: 260; easing.type: motion.shown ? Easing.OutBack : Easing.InQuad } }
                    Behavior on y { NumberAnimation { duration: 260; easing.type: motion.shown ? Easing.OutBack : Easing.InQuad } }
                    onReact: (emoji) => strip.react(emoji)
                    onPeopleAsked: strip.peopleAsked()
                }
            }
        }
    }
}
