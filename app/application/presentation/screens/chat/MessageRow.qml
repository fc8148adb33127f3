import QtQuick
import Zelmor

// One row of the thread: the date line and the "New messages" line above it when they stand
// there, the bubble on its side (others' with the sender's small picture at the end of a run),
// its reactions under it, and a short light when the thread shows this message.
// An Item with a height bound to its parts: a Column's height comes only at its first polish, and
// a list that sees rows of height 0 makes every row at once.
Item {
    id: row
    required property ChatThreadPort port
    property int revision: 0
    property real pictureWidthInWindow: 280
    property real maxTextWidth: 300
    required property int index
    required property string kind
    required property var messageId
    required property var messageIds
    required property bool mine
    required property string sender
    required property string body
    required property bool firstInRun
    required property bool lastInRun
    required property string dayBreak
    required property bool divider
    required property int pictureWidth
    required property int pictureHeight
    required property bool hasMedia
    required property string fileName
    required property string fileSize
    required property string fileMime
    required property bool canDownload
    required property real voiceLength
    required property string voiceLevels
    required property bool hasVoiceTrack
    required property var senderId
    required property bool hasAvatar
    required property bool edited
    required property bool pinned
    required property string clock
    required property string status
    required property var quotedId
    required property string quotedSender
    required property string quotedPreview
    required property bool quotedDeleted
    required property string forwardedFrom
    required property bool rightToLeft
    required property real timeRoom
    required property bool photoExpired
    readonly property bool filled: kind === "picture" || kind === "album" || kind === "video"
    // The time stands on the picture: a picture or a video without words.
    readonly property bool timeOnPicture: (kind === "picture" || kind === "video" || kind === "album") && body === ""
    readonly property bool cardLike: kind === "place" || kind === "live" || kind === "help" || kind === "contact"
    readonly property color ink: mine ? AppTheme.onPrimary : AppTheme.onSurface
    readonly property color secondary: mine ? AppTheme.alpha(AppTheme.onPrimary, 0.75) : AppTheme.onSurfaceVariant
    readonly property real gutter: mine ? 0 : 38
    readonly property bool choosing: port.choosing === true
    readonly property bool chosen: choosing && port.chosenIds.some((id) => messageIds.length > 1 ? messageIds.indexOf(id) >= 0 : id === messageId)
    // The message's reactions; the strip is made at the first and kept, so leaving pills finish.
    readonly property var reactionsNow: { revision; return port.reactionsOf(messageId) }
    property bool reacted: false
    onReactionsNowChanged: if (reactionsNow.length > 0) reacted = true
    // The sender's small picture was tapped.
    signal profileWanted(var userId, string name, string avatarUrl)
    height: dayLine.height + newLine.height + holder.height

    // What most rows never show is made only where it shows: a thread opens on many rows at once.
    Loader {
        id: dayLine
        width: parent.width
        active: row.dayBreak !== ""
        height: active && item ? item.implicitHeight : 0
        sourceComponent: DayBreak { words: row.dayBreak }
    }
    Loader {
        id: newLine
        y: dayLine.height
        width: parent.width
        active: row.divider
        height: active && item ? item.implicitHeight : 0
        sourceComponent: NewMessagesLine { }
    }
    Item {
        id: holder
        y: dayLine.height + newLine.height
        width: parent.width
        // 5 above and below the last bubble of a run, 1 inside it.
        readonly property real gap: row.lastInRun ? 5 : 1
        height: bubble.height + strip.height + 2 * gap
        FoundHere {
            anchors.fill: parent
            marked: row.port.flashing !== 0 && row.port.flashing === row.messageId
        }
        Loader {
            anchors.fill: parent
            active: row.chosen
            sourceComponent: Rectangle {
                objectName: "chosen-" + row.messageId
                color: AppTheme.alpha(AppTheme.primary, 0.12)
                Text {
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    visible: !row.mine
                    text: "\u2713"
                    color: AppTheme.primary
                    font.pixelSize: 18
                    font.bold: true
                }
            }
        }
        Loader {
            LayoutMirroring.enabled: false
            active: !row.mine && row.lastInRun
            x: 14
            y: holder.gap + bubble.height - height
            sourceComponent: MiniAvatar {
                objectName: "sender-picture"
                name: row.sender
                address: { row.revision; return row.hasAvatar ? row.port.reactionPicture(row.senderId, true) : "" }
                TapHandler { onTapped: if (row.senderId > 0) row.profileWanted(row.senderId, row.sender, parent.address) }
            }
        }
        Loader {
            id: strip
            LayoutMirroring.enabled: false
            x: 14 + row.gutter
            y: holder.gap + bubble.height
            width: parent.width - 28 - row.gutter
            active: row.reacted || row.reactionsNow.length > 0
            sourceComponent: MessageReactionsStrip {
                objectName: "strip-" + row.messageId
                visible: !empty
                reactions: row.reactionsNow
                atEnd: row.mine
                ownBubble: row.mine
                bubbleColour: MessageMarks.bubbleGround(AppTheme.primary, AppTheme.surfaceContainerHighest, row.mine)
                pictureFor: (id, hasAvatar) => row.port.reactionPicture(id, hasAvatar)
                onReact: (emoji) => row.port.react(row.messageId, emoji)
                onPeopleAsked: row.port.showWhoReacted(row.messageId)
            }
        }
        Item {
            id: bubble
            objectName: "bubble-" + row.messageId
            // Own bubbles stay on the right in both directions; their pictures keep their order.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            x: row.mine ? parent.width - width - 14 : 14 + row.gutter
            y: holder.gap
            width: content.width + (row.filled ? 3 : 26)
            height: content.height + (row.filled ? 3 : 18)
            // The message menu: a tap on words alone, the secondary button on any bubble.
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                // A long press chooses the row; while choosing, taps choose and unchoose.
                onLongPressed: row.messageIds.length > 1 ? row.port.startChoosingSend(row.messageIds) : row.port.holdMessage(row.messageId)
                onTapped: (point, button) => {
                    if (row.choosing && button === Qt.LeftButton) {
                        if (row.messageIds.length > 1)
                            row.port.toggleChosenSend(row.messageIds)
                        else
                            row.port.toggleChosen(row.messageId)
                        return
                    }
                    if (button === Qt.RightButton || !row.filled && (row.kind === "text"))
                        row.port.openMessageMenu(row.messageId, Qt.rect(bubble.mapToGlobal(0, 0).x, bubble.mapToGlobal(0, 0).y,
                                                                        bubble.width, bubble.height), bubble)
                    else if (row.kind === "file")
                        row.port.openAttachment(row.messageId)
                }
            }
            BubbleSkin {
                id: skin
                anchors.fill: parent
                anchors.margins: -skin.margin
                mine: row.mine
                firstInRun: row.firstInRun
                lastInRun: row.lastInRun
                tail: row.lastInRun
                primary: AppTheme.primary
                surface: AppTheme.surfaceContainerHighest
                dark: AppTheme.dark
            }
            Column {
                id: content
                x: row.filled ? 1.5 : 13
                y: row.filled ? 1.5 : 9
                spacing: 4
                // Headers: forwarded, then the message it answers.
                Loader {
                    active: row.forwardedFrom !== ""
                    visible: active
                    sourceComponent: Row {
                        objectName: "forwarded-line"
                        leftPadding: row.filled ? 8 : 0
                        topPadding: row.filled ? 7 : 0
                        spacing: 4
                        ChatGlyph { name: "forward"; size: 12; color: row.secondary }
                        Text {
                            text: "Forwarded from " + row.forwardedFrom
                            textFormat: Text.PlainText
                            font.italic: true
                            font.pixelSize: 12
                            color: row.secondary
                        }
                    }
                }
                Loader {
                    active: row.quotedId > 0
                    visible: active
                    x: row.filled ? 8 : 0
                    sourceComponent: QuotedBlock {
                        width: Math.min(implicitWidth, row.filled ? row.pictureWidthInWindow - 16 : row.maxTextWidth)
                        sender: row.quotedSender
                        preview: row.quotedPreview
                        deleted: row.quotedDeleted
                        accent: row.mine ? AppTheme.onPrimary : AppTheme.primary
                        ink: row.ink
                        onTapped: row.port.showQuoted(row.quotedId)
                    }
                }
                // A picture this client may not show: the needs-app panel; a tap gives the warning.
                readonly property bool mayShowPicture: { row.revision; return row.kind !== "picture" || row.port.mayShowPhoto(row.messageId) }
                readonly property var timedPicture: { row.revision; return row.kind === "picture" ? row.port.timedOf(row.messageId) : ({ timed: false }) }
                Loader {
                    active: row.kind === "picture" && !content.mayShowPicture
                    visible: active
                    sourceComponent: PhotoNeedsAppPanel {
                        timed: content.timedPicture.timed
                        ink: row.ink
                        TapHandler { onTapped: row.port.openPicture(row.messageId); onLongPressed: row.port.holdMessage(row.messageId) }
                    }
                }
                Loader {
                    active: row.kind === "picture" && content.mayShowPicture
                    visible: active
                    sourceComponent: PictureInABubble {
                        port: row.port
                        messageId: row.messageId
                        pictureWidth: row.pictureWidth
                        pictureHeight: row.pictureHeight
                        hasMedia: row.hasMedia
                        address: row.port.pictureAddress(row.messageId)
                        boxWidth: row.pictureWidthInWindow
                        corners: ChatDrawing.innerCorners(row.mine, row.firstInRun, row.lastInRun)
                        onRefused: row.port.pictureRefused(row.messageId)
                        TapHandler { onTapped: row.port.openPicture(row.messageId); onLongPressed: row.port.holdMessage(row.messageId) }
                        Loader {
                            x: 8; y: 8
                            active: content.timedPicture.timed
                            sourceComponent: TimedPhotoBadge {
                                expiresAt: content.timedPicture.expiresAt
                                ttlSeconds: content.timedPicture.ttlSeconds
                                onExpired: row.port.timedPictureRanOut(row.messageId)
                            }
                        }
                    }
                }
                Loader {
                    active: row.kind === "album"
                    visible: active
                    sourceComponent: AlbumOfPictures {
                        port: row.port
                        messageIds: row.messageIds
                        albumWidth: row.pictureWidthInWindow
                        corners: {
                            // Square at the foot when the caption stands under the album.
                            const c = ChatDrawing.innerCorners(row.mine, row.firstInRun, row.lastInRun)
                            if (row.body !== "") { c.bottomLeft = 0; c.bottomRight = 0 }
                            return c
                        }
                        onOpen: (id) => row.port.openPicture(id)
                        onHold: (id) => row.port.holdMessage(id)
                    }
                }
                Loader {
                    active: row.kind === "video"
                    visible: active
                    sourceComponent: VideoInABubble {
                        port: row.port
                        messageId: row.messageId
                        boxWidth: row.pictureWidthInWindow
                        corners: ChatDrawing.innerCorners(row.mine, row.firstInRun, row.lastInRun)
                    }
                }
                Loader {
                    active: row.kind === "file"
                    visible: active
                    sourceComponent: FileAttachmentBubble {
                        name: row.fileName
                        mime: row.fileMime
                        readableSize: row.fileSize
                        canDownload: row.canDownload
                        tint: row.ink
                        onOpen: row.port.openAttachment(row.messageId)
                    }
                }
                Loader {
                    active: row.kind === "place"
                    visible: active
                    sourceComponent: PlaceMapCard {
                        readonly property var place: row.port.placeOf(row.messageId)
                        objectName: "place-card-" + row.messageId
                        width: 232
                        latitude: place.latitude
                        longitude: place.longitude
                        tapAction: () => row.port.openPlace(row.messageId, false)
                    }
                }
                Loader {
                    active: row.kind === "live"
                    visible: active
                    sourceComponent: LivePlaceCard {
                        objectName: "live-card-" + row.messageId
                        width: 232
                        live: { row.revision; return row.port.liveOf(row.messageId) }
                        mine: row.mine
                        openAction: placed ? () => row.port.openPlace(row.messageId, true) : null
                        stopAction: () => row.port.stopSharing(row.messageId)
                    }
                }
                Loader {
                    active: row.kind === "help"
                    visible: active
                    sourceComponent: HelpWantedCard {
                        objectName: "help-card-" + row.messageId
                        sender: row.mine ? "You" : row.sender
                        mine: row.mine
                        call: row.port.sosOf(row.messageId)
                        seeSos: row.port.maySeeWhereTheyAre(row.messageId)
                        openPlaceAction: placed ? () => row.port.openPlace(row.messageId, false) : null
                    }
                }
                Loader {
                    active: row.kind === "voice"
                    visible: active
                    sourceComponent: VoiceMessageBubble {
                        port: row.port
                        messageId: row.messageId
                        lengthMs: row.voiceLength
                        levels: row.voiceLevels
                        hasTrack: row.hasVoiceTrack
                        drawnOnAccent: row.mine
                        ink: row.mine ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                    }
                }
                Loader {
                    active: row.kind === "contact"
                    visible: active
                    sourceComponent: ContactCard {
                        readonly property var card: row.port.contactOf(row.messageId)
                        objectName: "contact-card-" + row.messageId
                        width: 240
                        name: card.name || ""
                        onOpenAsked: row.port.openContact(row.messageId)
                    }
                }
                // A timed picture that is gone.
                Loader {
                    active: row.photoExpired
                    visible: active
                    sourceComponent: Row {
                        objectName: "photo-expired"
                        spacing: 6
                        ChatGlyph { name: "timer-off"; size: 16; color: row.secondary }
                        Text { text: "Photo expired"; font.italic: true; font.pixelSize: 14; color: row.ink }
                        Item { width: row.timeRoom; height: 1 }
                    }
                }
                MessageBody {
                    visible: row.body !== "" && !row.cardLike && row.kind !== "file" && !row.photoExpired
                    words: row.body
                    ink: row.ink
                    maxWidth: row.filled ? row.pictureWidthInWindow - 20 : row.maxTextWidth
                    roomForTime: row.timeRoom
                    leftPadding: row.filled ? 10 : 0
                    rightPadding: row.filled ? 10 : 0
                    bottomPadding: (row.filled ? 7 : 0) + (timeFits ? 0 : 11)
                    highlight: row.port.matchedFor
                    isCurrentMatch: row.port.currentMatchId !== 0 && row.port.currentMatchId === row.messageId
                }
                // File names stand alone; their time goes under them.
                Item { visible: row.kind === "file" || row.kind === "live"; width: 1; height: 12 }
            }
            SentAt {
                objectName: "sent-at-" + row.messageId
                visible: !empty && row.kind !== "help"
                pinned: row.pinned
                edited: row.edited
                clock: row.clock
                mine: row.mine
                status: row.status
                colour: row.secondary
                onPicture: row.timeOnPicture
                // Over the content's bottom corner: the left one for words that run right to left.
                x: row.rightToLeft && !row.timeOnPicture ? (row.filled ? 8 : 13) : bubble.width - width - (row.filled ? 8 : 13)
                y: bubble.height - height - (row.timeOnPicture ? 8 : row.filled ? 5 : 6)
            }
        }
    }
}
