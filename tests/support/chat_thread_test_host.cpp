/*
 * Stands behind the real conversation view as its threadPort, passing what the view asks for to
 * the chat service and noting many of those requests as strings in `calls` for tests to check.
 * load() is the centre: it fetches the history, settles the new-message divider, hands the
 * messages to the view and reconciles live place shares, and most successful sends come back to it
 * through refreshOnce(). Work that waits on the service runs in coroutines, which hold a QPointer
 * to the host and stop if it is gone when they resume. openWindow() builds the QML around the host
 * and is needed before answers can reach script callbacks.
 */
#include "chat_thread_test_host.h"

#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "application/presentation/screens/chat/widgets/prepared_messages_bar.h"
#include "core/async/async.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/pictures_together.h"
#include "core/chat/place_messages.h"
#include "core/media/person_picture_store.h"
#include "core/media/picture_facts.h"
#include "core/members/directory_names.h"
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
// Swallows upload notices, so uploads made through the host's own _sends put none up during a
// test.
class QuietUploadNotices final : public UploadNotices
{
public:
    void show(const PendingAttachment &, const QString &, double, const QString &) override { }
    void takeDown(const QString &) override { }
};

// The conversation thread's own view in a window, with the home shell's player bar over it, the
// prepared messages bar in its seat and the place page the host opens.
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
    // Voice: the home shell's player bar (seat 0) over the thread.
    VoicePlayerBar { id: homeBar; z: 3; width: parent.width; priority: 0; behind: conversation }
    ConversationThread {
        id: conversation
        anchors.fill: parent
        port: threadPort
        topInset: homeBar.height
        onPersonChosen: (id, name) => threadPort.openProfile(id, name)
        onProfileWanted: (id, name, avatarUrl) => threadPort.openProfile(id, name)
    }
    // The prepared messages bar in its seat above the composer's field.
    PreparedMessagesBar {
        id: prepared
        parent: conversation.preparedSeat
        width: parent ? parent.width : 0
        messages: { threadPort.revision; return threadPort.preparedMessages() }
        onPick: (message) => threadPort.pickPrepared(message)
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
    // The private chat page's safety sheet, opened by the tests with the person's card.
    ChatSafetySheet { objectName: "chat-safety-sheet" }
    Connections {
        target: threadPort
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
    setAccess(true, true, false);
    _sends.setNotices(std::make_shared<QuietUploadNotices>());
    // Any change in _sends rebuilds the upload list for the conversation shown at that moment. The
    // group id counts only in group scope; elsewhere 0 is used, even if _groupId holds a value.
    connect(&_sends, &SendsInFlight::changed, this,
        [this] { setUploads(_sends.inConversation(_scope, _scope == ChatScope::group ? _groupId.value_or(0) : 0)); });
}

void ChatThreadTestHost::jumpTo(qint64 messageId)
{
    calls << QStringLiteral("jumpTo:%1").arg(messageId);
    showQuoted(messageId);
}

QCoro::Task<> ChatThreadTestHost::_sendSpoken(SpokenMessage spoken)
{
    const QFileInfo file(spoken.file);
    calls << QStringLiteral("sendSpoken:%1").arg(spoken.durationMs);
    // Only the conversation is filled in here; the recording itself travels separately as
    // `spoken`. A missing group id becomes 0.
    PendingAttachment to;
    to.scope = _scope;
    to.groupId = _groupId.value_or(0);
    QPointer<ChatThreadTestHost> self(this);
    co_await uploadSpoken(_prefs, SendsInFlight::instance(), to, spoken, 0);
    // The host may have been destroyed during the upload, so its members are read only after this
    // check.
    if (self)
        co_await load(_scope, _groupId, _lastReadId);
}

QCoro::Task<> ChatThreadTestHost::load(ChatScope scope, std::optional<qint64> groupId, qint64 lastReadId)
{
    QPointer<ChatThreadTestHost> self(this);
    // The conversation is stored before the wait, so anything started while the history is being
    // fetched already acts on the new one.
    _scope = scope;
    _groupId = groupId;
    _lastReadId = lastReadId;
    const QList<ChatMessage> messages = co_await _chat.history(scope, groupId);
    if (!self)
        co_return;
    // The divider is settled from the ids in history order plus the set of the user's own
    // messages. The previous divider goes in as well, so a reload continues from it instead of
    // starting afresh.
    QList<qint64> ids;
    QSet<qint64> own;
    for (const auto &m : messages) {
        ids << m.id;
        if (m.mine)
            own.insert(m.id);
    }
    _divider = NewMessageDivider::settle(_divider, _lastReadId, ids, own);
    setMessages(messages, _clock.now(), _divider);
    // Has to follow setMessages, because it reads the list back through messages().
    keepMyShares();
    // QML bindings that read threadPort.revision, such as the prepared messages bar's, are
    // evaluated again when this signal arrives, so the number must change first.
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
    // An empty map means there is no place to show, and then no signal goes out. Otherwise the
    // window's Connections block stores the map before it activates the loader, so the page is
    // created with its values in place.
    const QVariantMap args = placePageArgs(*this, messageId, fromLiveCard);
    if (!args.isEmpty())
        Q_EMIT placeWanted(args);
}

void ChatThreadTestHost::stopSharing(qint64 messageId)
{
    calls << QStringLiteral("stopSharing:%1").arg(messageId);
    // The view's call returns at once; the answer is dealt with in stopSharingAsync.
    startDetached(stopSharingAsync(messageId), QStringLiteral("test thread stop sharing"));
}

QCoro::Task<> ChatThreadTestHost::stopSharingAsync(qint64 messageId)
{
    QPointer<ChatThreadTestHost> self(this);
    const bool stopped = co_await _chat.stopSharing(messageId);
    if (!self)
        co_return;
    // On refusal the local keeper is left alone, so the share goes on being kept and the user can
    // try again. It is dropped only once the service has confirmed the stop.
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
    // The duration chooses the kind: 0, which is also what a missing forSeconds reads as, sends a
    // plain "location", while 900 sends a "live_location" that lasts 900 seconds. The clock
    // reading in microseconds serves as the send's key.
    const ChatSendResult sent = co_await _chat.sendKind(_scope,
        forSeconds < 1 ? QStringLiteral("location") : QStringLiteral("live_location"), ChatLocationMessage(latitude, longitude).wire(),
        QString::number(_clock.nowUtcUs()), _groupId, std::nullopt, forSeconds, latitude, longitude);
    if (!self || !sent.ok)
        co_return;
    // The refresh reconciles the shares, the new one included.
    co_await refreshOnce();
}

// Puts messages straight into the view without asking the service. The stored _divider and the
// revision stay as they are, and the next load() replaces what is shown here.
void ChatThreadTestHost::show(QList<ChatMessage> messages, std::optional<qint64> divider)
{
    setMessages(std::move(messages), _clock.now(), divider);
}

void ChatThreadTestHost::openPicture(qint64 messageId)
{
    calls << QStringLiteral("openPicture:%1").arg(messageId);
    const QVariantMap walk = galleryFor(messageId);
    // An empty walk takes the same way as a lone picture: with fewer than two ids, only the
    // singleViewer entry is noted.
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
    // Noted before the refresh starts, so a second refusal of the same picture that arrives during
    // the refresh already stops at the check above.
    _refreshedFor.insert(messageId);
    startDetached(refreshOnce(), QStringLiteral("test thread refresh"));
}

QCoro::Task<> ChatThreadTestHost::refreshOnce()
{
    // Counted before the reload begins, so a test can tell how many refreshes were asked for,
    // finished or not. The reload keeps the current conversation and read mark.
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
    // One key is shared by the whole batch, and sendAll passes it along with each picture.
    sending.groupKey = newSendKey(_clock.nowUtcUs());
    for (const QString &path : paths) {
        QFile file(path);
        PictureBeingSent picture;
        // A file that cannot be opened still gets an entry with empty bytes. Pictures and paths
        // must stay index for index the same, because sendAll marks picture i by the outcome of
        // paths[i].
        if (file.open(QIODevice::ReadOnly))
            picture.bytes = file.readAll();
        const auto size = pictureSizeFromBytes(picture.bytes);
        // Width over height, so 4000 x 3000 gives about 1.33. Unreadable sizes and a height of 0
        // fall back to a square, which also avoids dividing by zero.
        picture.shape = size && size->height > 0 ? double(size->width) / size->height : 1.0;
        sending.pictures << picture;
    }
    // Shown before the first upload starts, so the view has the whole batch from the beginning.
    setSendOnItsWay(sending, false);
    co_await sendAll(sending, paths);
}

QCoro::Task<> ChatThreadTestHost::sendAll(SendOnItsWay sending, QStringList paths)
{
    QPointer<ChatThreadTestHost> self(this);
    // Clearing is harmless to a retry, since `paths` is this coroutine's own copy of the earlier
    // refusals.
    _refusedPaths.clear();
    for (int i = 0; i < paths.size(); ++i) {
        sending = sending.markAt(i, PictureProgress::going);
        setSendOnItsWay(sending, false);
        // Pictures go one at a time, each waiting for the one before. The caption goes with the
        // first only, so a batch of three does not repeat it.
        const ImageSendOutcome outcome = co_await _chat.sendImage(
            _scope, paths[i], true, true, i == 0 ? sending.caption : QString(), _groupId, sending.groupKey, 0, {});
        if (!self)
            co_return;
        sending = sending.markAt(i, outcome.ok ? PictureProgress::arrived : PictureProgress::refused);
        // Refused paths are collected in sending order, the order in which sendTheRestAgain pairs
        // them with the refused pictures.
        if (!outcome.ok)
            _refusedPaths << paths[i];
        setSendOnItsWay(sending, false);
        // Lets a test step in after each picture, with the number handled so far: 1 after the
        // first, whether it arrived or was refused.
        if (betweenSends)
            betweenSends(i + 1);
    }
    // If the second of three pictures is refused, that one stays on show and its path stays in
    // _refusedPaths. With no refusals the batch is cleared. The history is reloaded in both cases,
    // since some pictures may have arrived.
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
    // What is on show here is the remainder left by sendAll, so its pictures match _refusedPaths
    // by index. Their refused marks are reset before the new round.
    for (int i = 0; i < again.pictures.size(); ++i)
        again = again.markAt(i, PictureProgress::waiting);
    const QStringList paths = _refusedPaths;
    setSendOnItsWay(again, false);
    startDetached(sendAll(again, paths), QStringLiteral("test thread try again"));
}

void ChatThreadTestHost::forgetWhatDidNotGo()
{
    calls << QStringLiteral("discard");
    // The paths and the pictures on show go together; leaving either behind would break their
    // pairing on a later retry.
    _refusedPaths.clear();
    setSendOnItsWay({}, true);
}

QCoro::Task<> ChatThreadTestHost::upload(PendingAttachment attachment, int limitMb)
{
    // Whatever conversation the caller put in the attachment is overwritten with the one on show,
    // which is also the one the upload list is filtered by.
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
    // Noted as action number, then message id. Only the three actions below have an effect here;
    // others leave just this entry.
    calls << QStringLiteral("do:%1:%2").arg(int(action)).arg(message.id);
    if (action == MessageAction::whoReacted)
        showWhoReacted(message.id);
    else if (action == MessageAction::reply)
        startReplying(message);
    else if (action == MessageAction::edit)
        startEditing(message);
}

// Shows the expected reactions at once, then replaces them with the service's answer. Without an
// answer the thread is reloaded, which takes back the guess. The message is taken by value because
// the list it came from may be replaced during the wait.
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
    // Since this is a coroutine, the exception reaches whoever awaits the task, so a test with a
    // wrong id fails there.
    if (!message)
        throw std::logic_error("no such message in the thread");
    co_await _react(*message, std::move(emoji));
}

void ChatThreadTestHost::showReactions(qint64 messageId, QList<MessageReaction> reactions)
{
    // The reactions are changed before the revision is announced, so bindings that run on the
    // signal read the new ones.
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
    // The callback belongs to the window's script engine, so without a host or an engine it is not
    // called. A missing answer from the service is still passed on, as an empty optional.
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
    // Read from the preferences on each call, so a feature configuration changed in mid-test
    // counts from the next question.
    return CustomerFeaturePolicySnapshot::fromPrefs(*_prefs).allows(CustomerFeature::textToSpeech);
}

QVariantList ChatThreadTestHost::preparedMessages() const
{
    const PreparedMessagesChoices &choices = PreparedMessagesSettings::instance().choices();
    // Private chats follow one switch, channels and groups another, and any other scope is offered
    // the messages regardless. The main switch `on` must be set in every case.
    const bool offered = _scope == ChatScope::private_                 ? choices.inPrivate
        : (_scope == ChatScope::channel || _scope == ChatScope::group) ? choices.inGroups
                                                                       : true;
    if (!choices.on || !offered)
        return {};
    // A test can supply its own operator texts through operatorTexts; otherwise the shared
    // instance is used.
    const OperatorPreparedMessages &texts = operatorTexts ? *operatorTexts : OperatorPreparedMessages::instance();
    return preparedMessagesToList(
        mergePreparedMessages(texts.forConversation(_groupId), choices.mineToo, GlobalPreparedMessages::instance().texts()));
}
// ---- Composer ----
QCoro::Task<ChatSendResult> ChatThreadTestHost::_sendWords(QString body, qint64 replyTo, QString quotedText)
{
    QPointer<ChatThreadTestHost> self(this);
    const QString key = QString::number(_clock.nowUtcUs());
    // A replyTo of 0 or less means the message answers nothing, and is sent as no value rather
    // than as an id.
    const ChatSendResult result = co_await _chat.send(
        _scope, body, key, _groupId, quotedText, std::nullopt, replyTo > 0 ? std::optional<qint64>(replyTo) : std::nullopt);
    // A refused send leaves the thread as it is. The result is returned even when the host has
    // gone, because it lives in the coroutine and not in the host.
    if (self && result.ok)
        co_await refreshOnce();
    co_return result;
}

QCoro::Task<ChatSendResult> ChatThreadTestHost::_saveEdit(qint64 messageId, QString body)
{
    QPointer<ChatThreadTestHost> self(this);
    const ChatSendResult result = co_await _chat.editForOutcome(messageId, body);
    // Only a saved edit reloads the thread; a refusal goes back to the caller with the shown text
    // untouched.
    if (self && result.ok)
        co_await refreshOnce();
    co_return result;
}

void ChatThreadTestHost::_sendPicture(QByteArray bytes, QString name)
{
    calls << QStringLiteral("picture:") + name;
    // The task is kept in pictureSend so that a test can wait for it. The lambda captures nothing
    // and takes its values as parameters, because parameters are kept in the coroutine's frame
    // while captures would vanish with the temporary lambda at the first wait.
    pictureSend = [](QPointer<ChatThreadTestHost> self, QByteArray bytes, QString name) -> QCoro::Task<> {
        // The picture goes out from a private folder under the name it was given.
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        // If the file cannot be opened or is written only in part, nothing is sent, and
        // sentPictures gets no entry.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            co_return;
        // Closing flushes the bytes to disk before sendImage is given the path. The folder lives
        // in the coroutine's frame, so the file remains until the sending is over.
        file.close();
        const auto outcome = co_await self->_chat.sendImage(self->_scope, path, true, true, {}, self->_groupId, {}, 0, {});
        if (self && outcome.ok) {
            self->sentPictures << name;
            co_await self->refreshOnce();
        }
    }(this, std::move(bytes), std::move(name));
}

// ---- Attaching and information ----
void ChatThreadTestHost::loadPeople(const QJSValue &done)
{
    startDetached(loadPeopleAsync(done), QStringLiteral("test thread people to send"));
}

QCoro::Task<> ChatThreadTestHost::loadPeopleAsync(QJSValue done)
{
    QPointer<ChatThreadTestHost> self(this);
    const QList<PeerCard> people = co_await _chat.searchRecipients(QString {});
    // Checked after the wait for the same reason as in whoReactedAsync: without the engine there
    // is nothing to build the list with or to call.
    if (!self || !_engine)
        co_return;
    QVariantList list;
    for (const PeerCard &person : people)
        list << peerCardToMap(person);
    done.call({ _engine->toScriptValue(list) });
}

void ChatThreadTestHost::_openPicturePicker(AttachmentOptions options)
{
    // No picker opens; the entry lists the offered kinds other than file, joined by commas, so a
    // test can check what would have been on offer.
    QStringList kinds;
    for (ChatAttachmentKind kind : options.available())
        if (kind != ChatAttachmentKind::file)
            kinds << chatAttachmentKindWire(kind);
    calls << QStringLiteral("picker:") + kinds.join(QLatin1Char(','));
}

void ChatThreadTestHost::_uploadFile(QString path, QString name, qint64 size)
{
    calls << QStringLiteral("file:") + name;
    PendingAttachment file;
    // The id comes from the clock in microseconds and is what stopUpload, retryUpload and
    // removeUpload are later given. Scope and group are left out, as upload() fills them in.
    file.id = QStringLiteral("file-%1").arg(_clock.nowUtcUs());
    file.kind = ChatAttachmentKind::file;
    file.name = name;
    file.path = path;
    file.totalBytes = size;
    startDetached(upload(std::move(file)), QStringLiteral("test thread file upload"));
}

QCoro::Task<> ChatThreadTestHost::_sendTheirCard(PeerCard person)
{
    QPointer<ChatThreadTestHost> self(this);
    const ChatSendResult sent = co_await _chat.sendKind(
        _scope, QStringLiteral("contact"), ContactCard::bodyFor(person), QString::number(_clock.nowUtcUs()), _groupId, std::nullopt);
    if (!self || !sent.ok)
        co_return;
    // Noted only after the service accepted the card, unlike most entries, which are written
    // before the work starts.
    calls << QStringLiteral("card:%1").arg(person.userId);
    co_await refreshOnce();
}
// ---- end ----

QQuickWindow *ChatThreadTestHost::openWindow(int width, int height)
{
    // The static initialiser runs once per process, however many windows are opened, and comes
    // before the first engine because a Qt Quick Controls style must be chosen before QML that
    // imports the controls is loaded.
    static const bool styled = [] {
        useAppControlsStyle();
        installAppFonts();
        return true;
    }();
    Q_UNUSED(styled);
    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    // The context property must be set before loadData, since the bindings in threadQml look up
    // threadPort as soon as the objects are created.
    _engine->rootContext()->setContextProperty(QStringLiteral("threadPort"), this);
    _engine->loadData(QByteArray(threadQml), QUrl(QStringLiteral("qrc:/Zelmor/chat_thread_host.qml")));
    // No root object means the QML failed to load. The caller gets null for that, for a root that
    // is not a window, and for a window that is not exposed in time, so tests should check the
    // result before using it.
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
