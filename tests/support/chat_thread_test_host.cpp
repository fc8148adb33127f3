#include "chat_thread_test_host.h"

#include "core/async/async.h"
#include "core/chat/pictures_together.h"
#include "core/media/picture_facts.h"
#include "core/theme/app_theme.h"
#include "core/time/clock.h"
#include "ui_test.h"

#include <QFile>
#include <QPointer>
#include <QQmlContext>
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
    ListView {
        id: thread
        objectName: "chat-thread"
        anchors.fill: parent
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
                height: bubble.height + (row.lastInRun ? 6 : 2)
                Item {
                    id: bubble
                    objectName: "bubble-" + row.messageId
                    // Own bubbles stay on the right in both directions; their pictures keep their order.
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: true
                    x: row.mine ? parent.width - width - 14 : 14
                    width: content.width + (row.filled ? 3 : 26)
                    height: content.height + (row.filled ? 3 : 18)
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
                        TextMetrics { id: plainWidth; text: row.body; font.pixelSize: 15 }
                        Text {
                            visible: row.body !== "" && row.kind !== "file"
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
    Connections {
        target: threadPort
        function onGalleryWanted(ids, startAt) { gallery.show(ids, startAt) }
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
    _sends.setNotices(std::make_shared<QuietUploadNotices>());
    connect(&_sends, &SendsInFlight::changed, this,
        [this] { setUploads(_sends.inConversation(_scope, _scope == ChatScope::group ? _groupId.value_or(0) : 0)); });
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
    const ChatMessage *m = messageById(messageId);
    if (!m || m->isTimed)
        return false;
    return m->media ? m->media->allowSave && m->media->protection == MediaProtection::normal : m->allowDownload;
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
