import QtQuick
import Zelmor

// The words of a bubble: links that open outside, the thread's search marks, right-to-left
// text aligned right, and room at the end of the last line for the time line laid over it.
Text {
    id: body
    objectName: "message-body"
    property string words: ""
    property string highlight: ""
    property bool isCurrentMatch: false
    property real roomForTime: 0
    // The widest the body may grow.
    property real maxWidth: 280
    property color ink: AppTheme.onSurface
    readonly property bool rightToLeft: ChatWords.rightToLeft(words)
    // The last line's width, to see whether the time fits beside it.
    property real lastLine: 0
    readonly property bool timeFits: roomForTime <= 0 || lastLine + roomForTime <= maxWidth
    text: ChatWords.richBody(words, highlight, isCurrentMatch, AppTheme.primary)
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: ink
    font.pixelSize: 15
    horizontalAlignment: rightToLeft ? Text.AlignRight : Text.AlignLeft
    width: Math.min(maxWidth, Math.max(implicitWidthOfWords.advanceWidth + 2 + (lineCount <= 1 ? roomForTime : 0), roomForTime))
    // A last line too long for the time gets a line of its own for it.
    bottomPadding: timeFits ? 0 : 11
    onLineLaidOut: (line) => { if (line.isLast) body.lastLine = line.implicitWidth }
    onLinkActivated: (link) => ChatWords.openLink(link)
    HoverHandler { cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
    TextMetrics { id: implicitWidthOfWords; font: body.font; text: body.words }
}
