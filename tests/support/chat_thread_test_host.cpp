#include "chat_thread_test_host.h"

#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "application/presentation/screens/chat/widgets/prepared_messages_bar.h"
#include "core/async/async.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/pictures_together.h"
#include "core/chat/place_messages.h"
#include "core/directory/directory_names.h"
#include "core/media/person_picture_store.h"
#include "core/media/picture_facts.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/customer_feature_policy.h"
#include "core/theme/app_theme.h"
#include "core/time/clock.h"
#include "ui_test.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QPointer>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {

namespace {
class QuietUploadNotices final : public UploadNotices
{
public:
    void show(const PendingAttachment &, const QString &, double, const QString &) override { }
    void takeDown(const QString &) override { }
};

// The thread as these views draw it: date lines, the "New messages" line, bubbles with their
// skins, pictures, albums, files and text; the card of pictures on their way at its foot; the
// gallery over it.
const char *threadQml = R"(
import QtQuick
import QtQuick.Controls
import Zelmor
ApplicationWindow {
    id: window
    width: 420
    height: 760
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    color: AppTheme.pageBackground
    readonly property real pictureWidth: ChatDrawing.pictureWidthIn(width)
    // Voice: the home shell's player bar (seat 0) and the thread's top bar (seat 1) over the
    // thread, the microphone at its foot.
    VoicePlayerBar { id: homeBar; z: 3; width: parent.width; priority: 0; behind: thread }
    ChatTopBar {
        id: topBar
        objectName: "chat-top-bar"
        z: 2
        y: homeBar.height
        width: parent.width
        behind: thread
        pins: threadPort.pins
        onOpenPin: (id) => threadPort.jumpTo(id)
        onOpenVoice: (id) => threadPort.jumpTo(id)
    }
    // The foot: the composer (its microphone included) over the space that shows the emoji panel
    // in the keyboard's place; lifted by the keyboard, the safe area and the bottom navigation.
    ComposerPanelController { id: composerPanel; focusNode: composer.field }
    Column {
        id: foot
        objectName: "chat-foot"
        z: 2
        width: parent.width
        anchors.bottom: parent.bottom
        readonly property real lift: ComposerRules.bottomLift(window.height, Responsive.bottomChromeOf(foot), ComposerRules.keyboardInset(), 0)
        anchors.bottomMargin: lift
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        ChatComposer {
            id: composer
            port: threadPort
            panel: composerPanel
            room: window.height - ComposerRules.keyboardInset()
            onSpoken: (file, durationMs, levels) => threadPort.sendSpoken(file, durationMs, levels)
        }
        Loader {
            id: space
            objectName: "composer-space"
            width: parent.width
            // Made at the first opening and kept: opening it again only shows it.
            active: composerPanel.emojiOpen || status === Loader.Ready
            visible: composerPanel.emojiOpen
            onVisibleChanged: if (visible) composerPanel.sawKeyboardHeight(ComposerRules.keyboardInset())
            onLoaded: composerPanel.sawKeyboardHeight(ComposerRules.keyboardInset())
            sourceComponent: EmojiPanel {
                panelHeight: composerPanel.keyboardHeight
                onEmoji: (text) => threadPort.writeEmoji(text)
                onBackspace: threadPort.backspace()
            }
        }
    }
    ListView {
        id: thread
        objectName: "chat-thread"
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: foot.top }
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        model: threadPort.rows
        cacheBuffer: 400
        footer: Item {
            width: thread.width
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            height: sending.height + uploads.height + 8
            Column {
                id: uploads
                y: sending.height
                width: parent.width
                Repeater {
                    model: threadPort.uploads
                    UploadingBubble {
                        required property var modelData
                        width: uploads.width
                        port: threadPort
                        upload: modelData
                        boxWidth: window.pictureWidth
                    }
                }
            }
            SendOnItsWayCard {
                id: sending
                anchors.right: parent.right
                anchors.rightMargin: 14
                port: threadPort
                pictureWidth: window.pictureWidth
            }
        }
        // An Item with a height bound to its parts: a Column's height comes only at its first
        // polish, and a list that sees rows of height 0 makes every row at once.
        delegate: Item {
            id: row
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
            readonly property bool filled: kind === "picture" || kind === "album" || kind === "video"
            readonly property color ink: mine ? AppTheme.onPrimary : AppTheme.onSurface
            width: thread.width
            height: dayLine.height + newLine.height + holder.height
            DayBreak { id: dayLine; visible: row.dayBreak !== ""; height: visible ? implicitHeight : 0; words: row.dayBreak }
            Item {
                id: newLine
                objectName: "new-messages"
                y: dayLine.height
                visible: row.divider
                width: parent.width
                height: visible ? 30 : 0
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: AppTheme.primary; opacity: 0.5 }
                Rectangle {
                    anchors.centerIn: parent
                    width: newWords.implicitWidth + 16; height: 20; radius: 10
                    color: AppTheme.pageBackground
                    Text { id: newWords; anchors.centerIn: parent; text: "New messages"; color: AppTheme.primary; font.pixelSize: 12; font.bold: true }
                }
            }
            Item {
                id: holder
                y: dayLine.height + newLine.height
                width: parent.width
                height: bubble.height + strip.height + (row.lastInRun ? 6 : 2)
                MessageReactionsStrip {
                    id: strip
                    objectName: "strip-" + row.messageId
                    LayoutMirroring.enabled: false
                    x: 14
                    y: bubble.height
                    width: parent.width - 28
                    visible: !empty
                    reactions: { threadPort.revision; return threadPort.reactionsOf(row.messageId) }
                    atEnd: row.mine
                    ownBubble: row.mine
                    bubbleColour: MessageMarks.bubbleGround(AppTheme.primary, AppTheme.surfaceContainerHighest, row.mine)
                    pictureFor: (id, hasAvatar) => threadPort.reactionPicture(id, hasAvatar)
                    onReact: (emoji) => threadPort.react(row.messageId, emoji)
                    onPeopleAsked: threadPort.showWhoReacted(row.messageId)
                }
                Item {
                    id: bubble
                    objectName: "bubble-" + row.messageId
                    // Own bubbles stay on the right in both directions; their pictures keep their order.
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: true
                    x: row.mine ? parent.width - width - 14 : 14
                    width: content.width + (row.filled ? 3 : 26)
                    height: content.height + (row.filled ? 3 : 18)
                    // The message menu: a tap on words alone, the secondary button on any bubble.
                    TapHandler {
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onTapped: (point, button) => {
                            if (button === Qt.RightButton || !row.filled && row.kind === "text")
                                threadPort.openMessageMenu(row.messageId, Qt.rect(bubble.mapToGlobal(0, 0).x, bubble.mapToGlobal(0, 0).y,
                                                                                  bubble.width, bubble.height), bubble)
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
                        Text {
                            visible: !row.mine && row.firstInRun && !row.filled
                            text: row.sender
                            textFormat: Text.PlainText
                            color: AppTheme.primary
                            font.pixelSize: 12
                            font.bold: true
                        }
                        Loader {
                            active: row.kind === "picture"
                            visible: active
                            sourceComponent: PictureInABubble {
                                port: threadPort
                                messageId: row.messageId
                                pictureWidth: row.pictureWidth
                                pictureHeight: row.pictureHeight
                                hasMedia: row.hasMedia
                                address: threadPort.pictureAddress(row.messageId)
                                boxWidth: window.pictureWidth
                                corners: ChatDrawing.innerCorners(row.mine, row.firstInRun, row.lastInRun)
                                onRefused: threadPort.pictureRefused(row.messageId)
                                TapHandler { onTapped: threadPort.openPicture(row.messageId); onLongPressed: threadPort.holdMessage(row.messageId) }
                            }
                        }
                        Loader {
                            active: row.kind === "album"
                            visible: active
                            sourceComponent: AlbumOfPictures {
                                port: threadPort
                                messageIds: row.messageIds
                                albumWidth: window.pictureWidth
                                corners: {
                                    // Square at the foot when the caption stands under the album.
                                    const c = ChatDrawing.innerCorners(row.mine, row.firstInRun, row.lastInRun)
                                    if (row.body !== "") { c.bottomLeft = 0; c.bottomRight = 0 }
                                    return c
                                }
                                onOpen: (id) => threadPort.openPicture(id)
                                onHold: (id) => threadPort.holdMessage(id)
                            }
                        }
                        Loader {
                            active: row.kind === "video"
                            visible: active
                            sourceComponent: VideoInABubble {
                                port: threadPort
                                messageId: row.messageId
                                boxWidth: window.pictureWidth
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
                                onOpen: threadPort.openAttachment(row.messageId)
                            }
                        }
                        Loader {
                            active: row.kind === "place"
                            visible: active
                            sourceComponent: PlaceMapCard {
                                readonly property var place: threadPort.placeOf(row.messageId)
                                objectName: "place-card-" + row.messageId
                                width: 232
                                latitude: place.latitude
                                longitude: place.longitude
                                tapAction: () => threadPort.openPlace(row.messageId, false)
                            }
                        }
                        Loader {
                            active: row.kind === "live"
                            visible: active
                            sourceComponent: LivePlaceCard {
                                objectName: "live-card-" + row.messageId
                                width: 232
                                live: { threadPort.revision; return threadPort.liveOf(row.messageId) }
                                mine: row.mine
                                openAction: placed ? () => threadPort.openPlace(row.messageId, true) : null
                                stopAction: () => threadPort.stopSharing(row.messageId)
                            }
                        }
                        Loader {
                            active: row.kind === "help"
                            visible: active
                            sourceComponent: HelpWantedCard {
                                objectName: "help-card-" + row.messageId
                                sender: row.mine ? "You" : row.sender
                                mine: row.mine
                                call: threadPort.sosOf(row.messageId)
                                seeSos: threadPort.maySeeWhereTheyAre(row.messageId)
                                openPlaceAction: placed ? () => threadPort.openPlace(row.messageId, false) : null
                            }
                        }
                        Loader {
                            active: row.kind === "voice"
                            visible: active
                            sourceComponent: VoiceMessageBubble {
                                port: threadPort
                                messageId: row.messageId
                                lengthMs: row.voiceLength
                                levels: row.voiceLevels
                                hasTrack: row.hasVoiceTrack
                                drawnOnAccent: row.mine
                                ink: row.mine ? AppTheme.onPrimary : AppTheme.onSurfaceVariant
                            }
                        }
                        TextMetrics { id: plainWidth; text: row.body; font.pixelSize: 15 }
                        Text {
                            visible: row.body !== "" && row.kind !== "file" && row.kind !== "place" && row.kind !== "live" && row.kind !== "help"
                            width: row.filled ? window.pictureWidth : Math.min(plainWidth.advanceWidth + 2, thread.width * 0.7)
                            leftPadding: row.filled ? 12 : 0
                            bottomPadding: row.filled ? 8 : 0
                            text: row.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: row.ink
                            font.pixelSize: 15
                        }
                    }
                }
            }
        }
    }
    PicturesInThisChat { id: gallery; port: threadPort }
    // The prepared messages bar in its seat above the composer's field.
    PreparedMessagesBar {
        id: prepared
        parent: composer.preparedSeat
        width: parent ? parent.width : 0
        messages: { threadPort.revision; return threadPort.preparedMessages() }
        onPick: (message) => threadPort.pickPrepared(message)
    }
    ReactionPeopleSheet {
        id: whoReacted
        property var messageId: 0
        load: (done) => threadPort.whoReacted(whoReacted.messageId, done)
        pictureFor: (id, hasAvatar) => threadPort.reactionPicture(id, hasAvatar)
        onPersonChosen: (id, name) => { whoReacted.close(); threadPort.openProfile(id, name) }
    }
    Loader {
        id: placePage
        objectName: "place-page"
        // Over the thread's foot too.
        z: 4
        anchors.fill: parent
        active: false
        property var args: ({})
        sourceComponent: PlaceScreen {
            name: placePage.args.name
            senderHandle: placePage.args.handle
            senderAvatarUrl: placePage.args.avatar
            latitude: placePage.args.latitude
            longitude: placePage.args.longitude
            live: placePage.args.live
            onCloseRequested: placePage.active = false
        }
    }
    Connections {
        target: threadPort
        function onGalleryWanted(ids, startAt) { gallery.show(ids, startAt) }
        function onWhoReactedWanted(id) { whoReacted.messageId = id; whoReacted.open() }
        function onPlaceWanted(args) { placePage.args = args; placePage.active = true }
    }
}
)";
} // namespace

ChatThreadTestHost::ChatThreadTestHost(std::shared_ptr<SharedPrefsStorageService> prefs, CustomerChatService &chat, Clock &clock)
    : _prefs(std::move(prefs))
    , _chat(chat)
    , _clock(clock)
    , _sends(clock)
{
    setAccount(_prefs);
    setComposerClock(clock);
    _sends.setNotices(std::make_shared<QuietUploadNotices>());
    connect(&_sends, &SendsInFlight::changed, this,
        [this] { setUploads(_sends.inConversation(_scope, _scope == ChatScope::group ? _groupId.value_or(0) : 0)); });
}

void ChatThreadTestHost::jumpTo(qint64 messageId)
{
    calls << QStringLiteral("jumpTo:%1").arg(messageId);
}

QCoro::Task<> ChatThreadTestHost::_sendSpoken(SpokenMessage spoken)
{
    const QFileInfo file(spoken.file);
    calls << QStringLiteral("sendSpoken:%1").arg(spoken.durationMs);
    PendingAttachment to;
    to.scope = _scope;
    to.groupId = _groupId.value_or(0);
    QPointer<ChatThreadTestHost> self(this);
    co_await uploadSpoken(_prefs, SendsInFlight::instance(), to, spoken, 0);
    if (self)
        co_await load(_scope, _groupId, _lastReadId);
}

QCoro::Task<> ChatThreadTestHost::load(ChatScope scope, std::optional<qint64> groupId, qint64 lastReadId)
{
    QPointer<ChatThreadTestHost> self(this);
    _scope = scope;
    _groupId = groupId;
    _lastReadId = lastReadId;
    const QList<ChatMessage> messages = co_await _chat.history(scope, groupId);
    if (!self)
        co_return;
    QList<qint64> ids;
    QSet<qint64> own;
    for (const auto &m : messages) {
        ids << m.id;
        if (m.mine)
            own.insert(m.id);
    }
    _divider = NewMessageDivider::settle(_divider, _lastReadId, ids, own);
    setMessages(messages, _clock.now(), _divider);
    keepMyShares();
    ++_revision;
    Q_EMIT revisionChanged();
}

void ChatThreadTestHost::keepMyShares()
{
    LivePlaceKeeper::instance().reconcile(ChatConversation::of(*_prefs, _scope, _groupId), messages(), _prefs);
}

void ChatThreadTestHost::openPlace(qint64 messageId, bool fromLiveCard)
{
    calls << QStringLiteral("openPlace:%1").arg(messageId);
    const QVariantMap args = placePageArgs(*this, messageId, fromLiveCard);
    if (!args.isEmpty())
        Q_EMIT placeWanted(args);
}

void ChatThreadTestHost::stopSharing(qint64 messageId)
{
    calls << QStringLiteral("stopSharing:%1").arg(messageId);
    startDetached(stopSharingAsync(messageId), QStringLiteral("test thread stop sharing"));
}

QCoro::Task<> ChatThreadTestHost::stopSharingAsync(qint64 messageId)
{
    QPointer<ChatThreadTestHost> self(this);
    const bool stopped = co_await _chat.stopSharing(messageId);
    if (!self)
        co_return;
    if (!stopped) {
        AppNotifications::instance().warning(QStringLiteral("That could not be stopped. Try again in a moment."));
        co_return;
    }
    LivePlaceKeeper::instance().stopKeeping(messageId);
    co_await refreshOnce();
}

void ChatThreadTestHost::sendThePlace(const QVariantMap &place)
{
    calls << QStringLiteral("sendThePlace:%1").arg(place.value(QStringLiteral("forSeconds")).toInt());
    startDetached(sendThePlaceAsync(place), QStringLiteral("test thread send a place"));
}

QCoro::Task<> ChatThreadTestHost::sendThePlaceAsync(QVariantMap place)
{
    QPointer<ChatThreadTestHost> self(this);
    const double latitude = place.value(QStringLiteral("latitude")).toDouble();
    const double longitude = place.value(QStringLiteral("longitude")).toDouble();
    const int forSeconds = place.value(QStringLiteral("forSeconds")).toInt();
    const ChatSendResult sent = co_await _chat.sendKind(_scope,
        forSeconds < 1 ? QStringLiteral("location") : QStringLiteral("live_location"), ChatLocationMessage(latitude, longitude).wire(),
        QString::number(_clock.nowUtcUs()), _groupId, std::nullopt, forSeconds, latitude, longitude);
    if (!self || !sent.ok)
        co_return;
    // The refresh reconciles the shares, the new one included.
    co_await refreshOnce();
}

void ChatThreadTestHost::show(QList<ChatMessage> messages, std::optional<qint64> divider)
{
    setMessages(std::move(messages), _clock.now(), divider);
}

void ChatThreadTestHost::openPicture(qint64 messageId)
{
    calls << QStringLiteral("openPicture:%1").arg(messageId);
    const QVariantMap walk = galleryFor(messageId);
    const QVariantList ids = walk.value(QStringLiteral("ids")).toList();
    // A lone picture goes to the single picture viewer, which is the thread's own.
    if (ids.size() >= 2)
        emit galleryWanted(ids, walk.value(QStringLiteral("startAt")).toInt());
    else
        calls << QStringLiteral("singleViewer:%1").arg(messageId);
}

void ChatThreadTestHost::pictureRefused(qint64 messageId)
{
    calls << QStringLiteral("refused:%1").arg(messageId);
    // The thread refreshes so that the picture is drawn as the server now describes it; once per
    // picture here, so a refusal the server keeps giving does not refresh without end.
    if (_refreshedFor.contains(messageId))
        return;
    _refreshedFor.insert(messageId);
    startDetached(refreshOnce(), QStringLiteral("test thread refresh"));
}

QCoro::Task<> ChatThreadTestHost::refreshOnce()
{
    ++refreshes;
    co_await load(_scope, _groupId, _lastReadId);
}

bool ChatThreadTestHost::maySave(qint64 messageId) const
{
    return maySaveMessage(messageById(messageId));
}

QCoro::Task<> ChatThreadTestHost::sendTogether(QStringList paths, QString caption)
{
    SendOnItsWay sending;
    sending.caption = caption;
    sending.groupKey = newSendKey(_clock.nowUtcUs());
    for (const QString &path : paths) {
        QFile file(path);
        PictureBeingSent picture;
        if (file.open(QIODevice::ReadOnly))
            picture.bytes = file.readAll();
        const auto size = pictureSizeFromBytes(picture.bytes);
        picture.shape = size && size->height > 0 ? double(size->width) / size->height : 1.0;
        sending.pictures << picture;
    }
    setSendOnItsWay(sending, false);
    co_await sendAll(sending, paths);
}

QCoro::Task<> ChatThreadTestHost::sendAll(SendOnItsWay sending, QStringList paths)
{
    QPointer<ChatThreadTestHost> self(this);
    _refusedPaths.clear();
    for (int i = 0; i < paths.size(); ++i) {
        sending = sending.markAt(i, PictureProgress::going);
        setSendOnItsWay(sending, false);
        const ImageSendOutcome outcome = co_await _chat.sendImage(
            _scope, paths[i], true, true, i == 0 ? sending.caption : QString(), _groupId, sending.groupKey, 0, {});
        if (!self)
            co_return;
        sending = sending.markAt(i, outcome.ok ? PictureProgress::arrived : PictureProgress::refused);
        if (!outcome.ok)
            _refusedPaths << paths[i];
        setSendOnItsWay(sending, false);
        if (betweenSends)
            betweenSends(i + 1);
    }
    if (sending.anythingRefused())
        setSendOnItsWay(sending.onlyTheRefused(), true);
    else
        setSendOnItsWay({}, true);
    co_await load(_scope, _groupId, _lastReadId);
}

void ChatThreadTestHost::sendTheRestAgain()
{
    calls << QStringLiteral("tryAgain");
    SendOnItsWay again = sendOnItsWay();
    for (int i = 0; i < again.pictures.size(); ++i)
        again = again.markAt(i, PictureProgress::waiting);
    const QStringList paths = _refusedPaths;
    setSendOnItsWay(again, false);
    startDetached(sendAll(again, paths), QStringLiteral("test thread try again"));
}

void ChatThreadTestHost::forgetWhatDidNotGo()
{
    calls << QStringLiteral("discard");
    _refusedPaths.clear();
    setSendOnItsWay({}, true);
}

QCoro::Task<> ChatThreadTestHost::upload(PendingAttachment attachment, int limitMb)
{
    attachment.scope = _scope;
    attachment.groupId = _groupId.value_or(0);
    co_await _sends.begin(_prefs, std::move(attachment), limitMb);
}

void ChatThreadTestHost::stopUpload(const QString &id)
{
    calls << QStringLiteral("stopUpload");
    _sends.stop(id);
}

void ChatThreadTestHost::retryUpload(const QString &id)
{
    calls << QStringLiteral("retryUpload");
    startDetached(_sends.again(_prefs, id, 100), QStringLiteral("test thread upload again"));
}

void ChatThreadTestHost::removeUpload(const QString &id)
{
    calls << QStringLiteral("removeUpload");
    _sends.forget(id);
}

// The message menu and reactions.

void ChatThreadTestHost::doWithMessage(const ChatMessage &message, MessageAction action)
{
    calls << QStringLiteral("do:%1:%2").arg(int(action)).arg(message.id);
    if (action == MessageAction::whoReacted)
        showWhoReacted(message.id);
    else if (action == MessageAction::reply)
        startReplying(message);
    else if (action == MessageAction::edit)
        startEditing(message);
}

QCoro::Task<> ChatThreadTestHost::_react(ChatMessage message, QString emoji)
{
    QPointer<ChatThreadTestHost> self(this);
    showReactions(message.id, withMyReaction(message.reactions, emoji));
    const std::optional<QList<MessageReaction>> answered = co_await _chat.react(message.id, emoji);
    if (!self)
        co_return;
    if (answered)
        showReactions(message.id, *answered);
    else
        co_await refreshOnce();
}

QCoro::Task<> ChatThreadTestHost::reactNow(qint64 messageId, QString emoji)
{
    const ChatMessage *message = messageById(messageId);
    if (!message)
        throw std::logic_error("no such message in the thread");
    co_await _react(*message, std::move(emoji));
}

void ChatThreadTestHost::showReactions(qint64 messageId, QList<MessageReaction> reactions)
{
    setReactionsOf(messageId, reactions);
    ++_revision;
    emit revisionChanged();
}

void ChatThreadTestHost::whoReacted(qint64 messageId, const QJSValue &done)
{
    startDetached(whoReactedAsync(messageId, done), QStringLiteral("who reacted"));
}

QCoro::Task<> ChatThreadTestHost::whoReactedAsync(qint64 messageId, QJSValue done)
{
    QPointer<ChatThreadTestHost> self(this);
    const std::optional<QList<ReactionPerson>> people = co_await _chat.whoReacted(messageId);
    if (!self || !_engine)
        co_return;
    done.call({ whoReactedAnswer(*_engine, people) });
}

QString ChatThreadTestHost::reactionPicture(qint64 personId, bool hasAvatar) const
{
    return hasAvatar ? memberAvatarAddress(*_prefs, personId, PersonPictureStore::instance()) : QString();
}

bool ChatThreadTestHost::speechAllowed() const
{
    return CustomerFeaturePolicySnapshot::fromPrefs(*_prefs).allows(CustomerFeature::textToSpeech);
}

QVariantList ChatThreadTestHost::preparedMessages() const
{
    const PreparedMessagesChoices &choices = PreparedMessagesSettings::instance().choices();
    const bool offered = _scope == ChatScope::private_                 ? choices.inPrivate
        : (_scope == ChatScope::channel || _scope == ChatScope::group) ? choices.inGroups
                                                                       : true;
    if (!choices.on || !offered)
        return {};
    const OperatorPreparedMessages &texts = operatorTexts ? *operatorTexts : OperatorPreparedMessages::instance();
    return preparedMessagesToList(
        mergePreparedMessages(texts.forConversation(_groupId), choices.mineToo, GlobalPreparedMessages::instance().texts()));
}
// ---- Composer ----
QCoro::Task<ChatSendResult> ChatThreadTestHost::_sendWords(QString body, qint64 replyTo, QString quotedText)
{
    QPointer<ChatThreadTestHost> self(this);
    const QString key = QString::number(_clock.nowUtcUs());
    const ChatSendResult result = co_await _chat.send(
        _scope, body, key, _groupId, quotedText, std::nullopt, replyTo > 0 ? std::optional<qint64>(replyTo) : std::nullopt);
    if (self && result.ok)
        co_await refreshOnce();
    co_return result;
}

QCoro::Task<ChatSendResult> ChatThreadTestHost::_saveEdit(qint64 messageId, QString body)
{
    QPointer<ChatThreadTestHost> self(this);
    const ChatSendResult result = co_await _chat.editForOutcome(messageId, body);
    if (self && result.ok)
        co_await refreshOnce();
    co_return result;
}

void ChatThreadTestHost::_sendPicture(QByteArray bytes, QString name)
{
    calls << QStringLiteral("picture:") + name;
    pictureSend = [](QPointer<ChatThreadTestHost> self, QByteArray bytes, QString name) -> QCoro::Task<> {
        // The picture goes out from a private folder under the name it was given.
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            co_return;
        file.close();
        const auto outcome = co_await self->_chat.sendImage(self->_scope, path, true, true, {}, self->_groupId, {}, 0, {});
        if (self && outcome.ok) {
            self->sentPictures << name;
            co_await self->refreshOnce();
        }
    }(this, std::move(bytes), std::move(name));
}
// ---- end composer ----

QQuickWindow *ChatThreadTestHost::openWindow(int width, int height)
{
    static const bool styled = [] {
        useAppControlsStyle();
        installAppFonts();
        return true;
    }();
    Q_UNUSED(styled);
    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _engine->rootContext()->setContextProperty(QStringLiteral("threadPort"), this);
    _engine->loadData(QByteArray(threadQml), QUrl(QStringLiteral("qrc:/Zelmor/chat_thread_host.qml")));
    if (_engine->rootObjects().isEmpty())
        return nullptr;
    _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
    if (!_window)
        return nullptr;
    _window->resize(width, height);
    if (!QTest::qWaitForWindowExposed(_window))
        _window = nullptr;
    return _window;
}

} // namespace zelmor::testing
