/*
 * Holds the messages of one conversation, serves them to the list as rows, and answers the view's
 * questions about a single message by its id. setMessages is the way in: it indexes the messages,
 * folds them into entries, marks the entries and then resets the row model, which keeps no copy
 * and reads the port's lists directly. Index, entries and marks all derive from the same message
 * list, so they have to be renewed together; setReactionsOf changes one message in place and
 * mirrors it into the entries. Slower work, such as the message menu, reactions and voice
 * messages, runs in detached coroutines. The last part chooses what the list area shows and
 * handles jumping to a message and lighting it up.
 */
#include "application/presentation/screens/chat/chat_thread_port.h"

#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "core/async/async.h"
#include "core/chat/message_bodies.h"
#include "core/chat/place_messages.h"
#include "core/chat/thread_top_bar.h"
#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/errors.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/app_notifications.h"

#include <QQuickItem>

namespace zelmor {

namespace {
QString progressWord(PictureProgress progress)
{
    switch (progress) {
    case PictureProgress::waiting:
        return QStringLiteral("waiting");
    case PictureProgress::going:
        return QStringLiteral("going");
    case PictureProgress::arrived:
        return QStringLiteral("arrived");
    case PictureProgress::refused:
        return QStringLiteral("refused");
    }
    // Reached only by a value outside the enum; it is treated as not yet started.
    return QStringLiteral("waiting");
}
// The clock of the time line: hours and minutes of the local time.
QString clockOf(const std::optional<QDateTime> &at)
{
    return at && at->isValid() ? at->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}
} // namespace

// The width to keep free for the time line, added up from the parts it shows. An own, edited
// message with a time needs 10 + 36 + 30 + 18 = 94; pinned as well, 108.
int roomForTheTime(const ChatMessage &m)
{
    // Live places, contacts and locations reserve nothing, whatever time or marks they carry.
    if (m.liveLocation || m.contact || ChatLocationMessage::looksLikeLocation(m.body))
        return 0;
    // Being one's own message is not enough to reserve room: with no time, edit or pin there is no
    // line to draw.
    if (!m.at && !m.edited && !m.pinned)
        return 0;
    return 10 + (m.pinned ? 14 : 0) + (m.edited ? 36 : 0) + (m.at ? 30 : 0) + (m.mine ? 18 : 0);
}

// Videos count as pictures here. Media decides if present, then the attachment, and the plain
// hasImage flag only when both are absent.
bool isPictureMessage(const ChatMessage &message)
{
    if (message.media)
        return message.media->isImage() || message.media->isVideo();
    if (message.attachment)
        return message.attachment->kind == ChatAttachmentKind::image || message.attachment->kind == ChatAttachmentKind::video;
    return message.hasImage;
}

// The attachment decides when there is one; media is asked only without it.
bool isVideoMessage(const ChatMessage &message)
{
    return message.attachment ? message.attachment->kind == ChatAttachmentKind::video : message.media && message.media->isVideo();
}

// Picks the row's kind by the first test that fits, so the order matters: a help call that also
// carries a place is still "help", and anything unmatched is "text".
QString threadRowKind(const ChatEntry &entry)
{
    if (entry.messages.size() > 1)
        return QStringLiteral("album");
    const ChatMessage &m = entry.first();
    if (m.kind == QLatin1String("sos") || m.sos)
        return QStringLiteral("help");
    if (m.liveLocation)
        return QStringLiteral("live");
    // A message with a contact is kept out even if its body reads like a location.
    if (!m.contact && ChatLocationMessage::looksLikeLocation(m.body))
        return QStringLiteral("place");
    // Has to come before the picture test, which is true for videos as well.
    if (isVideoMessage(m))
        return QStringLiteral("video");
    if (isPictureMessage(m))
        return QStringLiteral("picture");
    if (m.attachment && m.attachment->kind == ChatAttachmentKind::file)
        return QStringLiteral("file");
    if (m.attachment && m.attachment->kind == ChatAttachmentKind::voice)
        return QStringLiteral("voice");
    // The same two conditions as in contactOf, so a row of this kind has a contact to open.
    if ((m.contact && m.contact->userId > 0) || ContactCard::parse(m.body))
        return QStringLiteral("contact");
    return QStringLiteral("text");
}

ChatThreadRows::ChatThreadRows(ChatThreadPort &port)
    : QAbstractListModel(&port)
    , _port(port)
{ }

int ChatThreadRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_port.entries().size());
}

QVariant ChatThreadRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _port.entries().size())
        return {};
    const ChatEntry &entry = _port.entries()[index.row()];
    // Marks are looked up by the entry's row, so there must be one mark for each entry, in the
    // same order.
    const ThreadMarks &mark = _port.marks()[index.row()];
    // For an album, the sender, clock, status and picture size are those of its first message.
    const ChatMessage &m = entry.first();
    switch (role) {
    case KindRole:
        return threadRowKind(entry);
    case MessageIdRole:
        return m.id;
    case MessageIdsRole: {
        QVariantList ids;
        for (const auto &one : entry.messages)
            ids << one.id;
        return ids;
    }
    case MineRole:
        return m.mine;
    case SenderRole:
        return m.sender;
    case BodyRole:
        return entry.messages.size() > 1 ? entry.caption() : m.body;
    case FirstInRunRole:
        return mark.firstInRun;
    case LastInRunRole:
        return mark.lastInRun;
    case DayBreakRole:
        // The day is named relative to the time given to setMessages, not the present moment, so
        // the name moves on only with the next call.
        return mark.dayBreak ? nameOfTheDay(*mark.dayBreak, _port.now()) : QString();
    case DividerRole:
        return mark.dividerAbove;
    case PictureWidthRole:
        // The message's own width wins if positive, then that of the media, then of the
        // attachment; 0 means the size is unknown.
        return m.imageW > 0 ? m.imageW : m.media ? m.media->width : m.attachment ? m.attachment->width : 0;
    case PictureHeightRole:
        return m.imageH > 0 ? m.imageH : m.media ? m.media->height : m.attachment ? m.attachment->height : 0;
    case HasMediaRole:
        return m.media.has_value();
    case FileNameRole:
        return m.attachment ? m.attachment->name : QString();
    case FileSizeRole:
        return m.attachment ? m.attachment->readableSize() : QString();
    case FileMimeRole:
        return m.attachment ? m.attachment->mime : QString();
    case CanDownloadRole:
        return m.attachment ? m.attachment->canDownload : true;
    case VoiceLengthRole:
        return m.attachment ? m.attachment->durationMs : 0;
    case VoiceLevelsRole:
        return m.attachment ? m.attachment->levels : QString();
    case HasVoiceTrackRole:
        // Asks the function that pressVoice uses, so the row promises a track just when a press
        // would find one.
        return _port._voiceTrackOf(m).has_value();
    case SenderIdRole:
        return m.senderId;
    case HasAvatarRole:
        return m.hasAvatar;
    case EditedRole:
        return m.edited;
    case PinnedRole:
        return m.pinned;
    case ClockRole:
        return clockOf(m.at);
    case StatusRole:
        // Any state other than pending or read is shown as sent.
        return m.status == ChatStatus::pending ? QStringLiteral("pending")
            : m.status == ChatStatus::read     ? QStringLiteral("read")
                                               : QStringLiteral("sent");
    case QuotedIdRole:
        // 0 stands for no quoted message; showQuoted ignores such an id.
        return m.replyTo ? m.replyTo->id : 0;
    case QuotedSenderRole:
        return m.replyTo ? (m.replyTo->sender.trimmed().isEmpty() ? QStringLiteral("Message") : m.replyTo->sender.trimmed()) : QString();
    case QuotedPreviewRole:
        return m.replyTo ? m.replyTo->preview() : QString();
    case QuotedDeletedRole:
        return m.replyTo && m.replyTo->deleted;
    case ForwardedFromRole:
        return m.forwardedFrom.trimmed();
    case CanSelectRole:
        return m.rights.select;
    case CanReplyRole:
        return m.rights.reply;
    case RightToLeftRole:
        // Judged on the same words as BodyRole gives, so the direction fits the text shown.
        return chatTextDirection(entry.messages.size() > 1 ? entry.caption() : m.body) == Qt::RightToLeft;
    case TimeRoomRole:
        return roomForTheTime(m);
    case HasReactionsRole:
        return !m.reactions.isEmpty();
    case PhotoExpiredRole:
        // A timed message with neither picture nor attachment left has run out.
        return m.isTimed && !m.hasImage && !m.attachment;
    default:
        return {};
    }
}

// The names under which QML delegates read the roles. A role handled in data() but missing here
// cannot be reached by name.
QHash<int, QByteArray> ChatThreadRows::roleNames() const
{
    return {
        { KindRole, "kind" },
        { MessageIdRole, "messageId" },
        { MessageIdsRole, "messageIds" },
        { MineRole, "mine" },
        { SenderRole, "sender" },
        { BodyRole, "body" },
        { FirstInRunRole, "firstInRun" },
        { LastInRunRole, "lastInRun" },
        { DayBreakRole, "dayBreak" },
        { DividerRole, "divider" },
        { PictureWidthRole, "pictureWidth" },
        { PictureHeightRole, "pictureHeight" },
        { HasMediaRole, "hasMedia" },
        { FileNameRole, "fileName" },
        { FileSizeRole, "fileSize" },
        { FileMimeRole, "fileMime" },
        { CanDownloadRole, "canDownload" },
        { VoiceLengthRole, "voiceLength" },
        { VoiceLevelsRole, "voiceLevels" },
        { HasVoiceTrackRole, "hasVoiceTrack" },
        { SenderIdRole, "senderId" },
        { HasAvatarRole, "hasAvatar" },
        { EditedRole, "edited" },
        { PinnedRole, "pinned" },
        { ClockRole, "clock" },
        { StatusRole, "status" },
        { QuotedIdRole, "quotedId" },
        { QuotedSenderRole, "quotedSender" },
        { QuotedPreviewRole, "quotedPreview" },
        { QuotedDeletedRole, "quotedDeleted" },
        { ForwardedFromRole, "forwardedFrom" },
        { CanSelectRole, "canSelect" },
        { CanReplyRole, "canReply" },
        { RightToLeftRole, "rightToLeft" },
        { TimeRoomRole, "timeRoom" },
        { HasReactionsRole, "hasReactions" },
        { PhotoExpiredRole, "photoExpired" },
    };
}

// Makes views read all rows anew; no single inserts or moves are worked out.
void ChatThreadRows::reset()
{
    beginResetModel();
    endResetModel();
}

// The row model is created as a child of the port, so Qt deletes it with the port and its
// reference back to the port does not outlive it.
ChatThreadPort::ChatThreadPort(QObject *parent)
    : QObject(parent)
    , _rows(new ChatThreadRows(*this))
{ }

ChatThreadPort::~ChatThreadPort() = default;

// Replaces the whole conversation. The steps depend on one another: the index and entries are
// built from the stored messages and the marks from the entries, and the signals come last so that
// listeners find everything renewed.
void ChatThreadPort::setMessages(QList<ChatMessage> messages, const QDateTime &now, std::optional<qint64> dividerId)
{
    // A deleted message is not drawn, not pinned and cannot be shown.
    messages.removeIf([](const ChatMessage &m) { return m.deleted; });
    _messages = std::move(messages);
    _now = now;
    _byId.clear();
    _byId.reserve(_messages.size());
    // The index holds positions in _messages, so adding, removing or reordering messages means
    // building it again. If an id came twice, the later position would win.
    for (qsizetype i = 0; i < _messages.size(); ++i)
        _byId.insert(_messages[i].id, i);
    _entries = foldSendsTogether(_messages);
    _marks = markTheThread(_entries, now, dividerId);
    settleMatches();
    _rows->reset();
    emit changed();
    emit listStateChanged();
}

// listStateChanged goes out too, because body() shows the list while something is being sent.
void ChatThreadPort::setSendOnItsWay(SendOnItsWay sending, bool ended)
{
    _sending = std::move(sending);
    _sendEnded = ended;
    emit sendingChanged();
    emit listStateChanged();
}

// Returns null for an unknown id, which includes deleted messages. The pointer leads into
// _messages and is good only until the next setMessages, so code that waits must take a copy.
const ChatMessage *ChatThreadPort::messageById(qint64 id) const
{
    const auto at = _byId.constFind(id);
    return at == _byId.constEnd() ? nullptr : &_messages[*at];
}

std::optional<ChatMedia> ChatThreadPort::mediaOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    return m ? m->media : std::nullopt;
}

QVariantList ChatThreadPort::sendingPictures() const
{
    QVariantList out;
    for (const auto &picture : _sending.pictures)
        out << QVariantMap { { QStringLiteral("progress"), progressWord(picture.progress) }, { QStringLiteral("shape"), picture.shape } };
    return out;
}

namespace {

// No value becomes an invalid QVariant, which QML sees as undefined, so an unknown coordinate is
// not mistaken for 0.
QVariant maybe(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// An empty map covers both an unknown message and a body that does not parse as a location.
QVariantMap ChatThreadPort::placeOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    const auto place = m ? ChatLocationMessage::parse(m->body) : std::nullopt;
    if (!place)
        return {};
    return { { QStringLiteral("latitude"), place->latitude() }, { QStringLiteral("longitude"), place->longitude() } };
}

// The map is empty when the message has no live place. When it has one, all the keys are there,
// and a missing position or time is an undefined value.
QVariantMap ChatThreadPort::liveOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    if (!m || !m->liveLocation)
        return {};
    const LivePlace &live = *m->liveLocation;
    return { { QStringLiteral("sharing"), live.sharing }, { QStringLiteral("secondsLeft"), live.secondsLeft },
        { QStringLiteral("latitude"), maybe(live.latitude) }, { QStringLiteral("longitude"), maybe(live.longitude) },
        { QStringLiteral("movedAt"), live.movedAt ? QVariant(*live.movedAt) : QVariant() }, { QStringLiteral("stopped"), live.stopped } };
}

QVariantMap ChatThreadPort::sosOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    if (!m || !m->sos)
        return {};
    const SosCall &call = *m->sos;
    return { { QStringLiteral("askedAt"), call.askedAt ? QVariant(*call.askedAt) : QVariant() },
        { QStringLiteral("latitude"), maybe(call.latitude) }, { QStringLiteral("longitude"), maybe(call.longitude) },
        { QStringLiteral("accuracyM"), call.accuracyM ? QVariant(*call.accuracyM) : QVariant() }, { QStringLiteral("live"), call.live },
        { QStringLiteral("positionAt"), call.positionAt ? QVariant(*call.positionAt) : QVariant() } };
}

// An unknown message answers no, so a position is not shown on a guess.
bool ChatThreadPort::maySeeWhereTheyAre(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    return m && m->rights.seeSos;
}

QString ChatThreadPort::refusedWordOf(qint64 messageId) const
{
    const auto media = mediaOf(messageId);
    return media && media->refused ? *media->refused : QString();
}

QString ChatThreadPort::previewOf(qint64 messageId) const
{
    const auto media = mediaOf(messageId);
    return media ? media->preview : QString();
}

bool ChatThreadPort::isVideo(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    return m && isVideoMessage(*m);
}

// Builds the pictures to leaf through and the place to start. If the message is not among them,
// the ids are empty and startAt is 0, so the gallery does not open on some other picture.
QVariantMap ChatThreadPort::galleryFor(qint64 messageId) const
{
    // Media that is not an image, such as a video, is left out, while a picture without media may
    // still pass.
    const auto pictures
        = picturesToWalk(_messages, [](const ChatMessage &m) { return (!m.media || m.media->isImage()) && mayShowPhotoHere(m); });
    QVariantList ids;
    for (const auto &m : pictures)
        ids << m.id;
    const int at = walkStartsAt(pictures, messageId);
    return { { QStringLiteral("ids"), at < 0 ? QVariantList() : ids }, { QStringLiteral("startAt"), std::max(at, 0) } };
}

} // namespace zelmor

namespace zelmor {

// Gives a track only for a voice attachment on a message with a positive id, since the id becomes
// part of the address, and only with an account that yields a base address.
std::optional<VoiceTrack> ChatThreadPort::_voiceTrackOf(const ChatMessage &m) const
{
    if (!m.attachment || m.attachment->kind != ChatAttachmentKind::voice || m.id <= 0 || !_account)
        return std::nullopt;
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(*_account);
    if (!base || base->isEmpty())
        return std::nullopt;
    VoiceTrack track;
    track.messageId = m.id;
    track.address = *base + QStringLiteral("/chat/attachment/") + QString::number(m.id);
    track.who = m.mine ? QStringLiteral("You") : m.sender;
    track.senderId = m.senderId;
    // The avatar address is asked for only when the sender has one; otherwise the track's picture
    // stays unset.
    if (m.hasAvatar)
        track.picture = memberAvatarAddress(*_account, m.senderId, PersonPictureStore::instance());
    // A negative length is taken as 0.
    track.length = std::max<qint64>(0, m.attachment->durationMs);
    track.mine = m.mine;
    track.at = m.at;
    return track;
}

// Collects the playable voice messages in conversation order, skipping those without a track.
QList<VoiceTrack> ChatThreadPort::_voicesOfThisConversation() const
{
    QList<VoiceTrack> tracks;
    for (const ChatMessage &m : _messages) {
        if (auto track = _voiceTrackOf(m))
            tracks << *track;
    }
    return tracks;
}

void ChatThreadPort::pressVoice(qint64 messageId)
{
    const ChatMessage *m = messageById(messageId);
    const auto track = m ? _voiceTrackOf(*m) : std::nullopt;
    if (!track)
        return;
    // The whole set goes along with the pressed track, so the player knows its neighbours in the
    // conversation.
    VoicePlayback::instance().pressed(*track, _voicesOfThisConversation());
}

void ChatThreadPort::sendSpoken(const QString &file, qint64 durationMs, const QString &levels)
{
    startDetached(_sendSpoken(SpokenMessage { file, durationMs, levels }), QStringLiteral("voice message"));
}

QVariantList ChatThreadPort::pins() const
{
    QVariantList out;
    for (const ChatMessage &m : pinnedLatestFirst(_messages))
        out << QVariantMap { { QStringLiteral("id"), m.id }, { QStringLiteral("line"), oneLineOf(m) } };
    return out;
}

// The message menu and reactions.

void ChatThreadPort::openMessageMenu(qint64 messageId, QRectF bubble, QQuickItem *context)
{
    const ChatMessage *message = messageById(messageId);
    // The menu does not open for a message that has nothing to offer in it; the right to speak is
    // part of that test.
    if (!message || !offersMessageMenu(*message, canSpeak(*message)))
        return;
    startDetached(openMessageMenuAsync(*message, bubble, QPointer<QQuickItem>(context)), QStringLiteral("message menu"));
}

// Takes the message by value: the coroutine outlives the call, and a pointer into _messages could
// dangle if the list is replaced while the menu is open.
QCoro::Task<> ChatThreadPort::openMessageMenuAsync(ChatMessage message, QRectF bubble, QPointer<QQuickItem> context)
{
    QPointer self { this };
    const qint64 id = message.id;
    // The callback may fire while the menu is still waiting, so it checks that the port is alive
    // and passes the id, letting react() look up the message as it is then.
    auto onReact = [self, id](const QString &emoji) {
        if (self)
            self->react(id, emoji);
    };
    const bool speak = canSpeak(message);
    const std::optional<MessageAction> action = co_await MessageMenu::open(context, bubble, speak, message, onReact);
    // No action means the menu closed without a choice.
    if (!self || !action)
        co_return;
    doWithMessage(message, *action);
}

void ChatThreadPort::react(qint64 messageId, const QString &emoji)
{
    // If the message has left the list meanwhile, the reaction is dropped quietly.
    if (const ChatMessage *message = messageById(messageId))
        startDetached(_react(*message, emoji), QStringLiteral("reaction"));
}

// Changes the reactions without rebuilding the thread. The message keeps its id and position, so
// the index and the rows stay valid.
void ChatThreadPort::setReactionsOf(qint64 messageId, const QList<MessageReaction> &reactions)
{
    const auto at = _byId.constFind(messageId);
    if (at == _byId.constEnd())
        return;
    _messages[*at] = _messages[*at].copyWithReactions(reactions);
    // Entries hold their own copies of the messages, so the copy has to be renewed too, or the
    // rows would go on reading the old reactions.
    for (ChatEntry &entry : _entries)
        for (ChatMessage &m : entry.messages)
            if (m.id == messageId)
                m = _messages[*at];
    emit changed();
}

QVariantList ChatThreadPort::reactionsOf(qint64 messageId) const
{
    QVariantList out;
    if (const ChatMessage *message = messageById(messageId))
        for (const MessageReaction &reaction : message->reactions)
            out << reactionToMap(reaction);
    return out;
}

} // namespace zelmor

namespace zelmor {

// ---- List ----

void ChatThreadPort::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit listStateChanged();
}

void ChatThreadPort::setAccess(bool canRead, bool canWrite, bool quietened)
{
    if (_canRead == canRead && _canWrite == canWrite && _quietened == quietened)
        return;
    // Compared before _canWrite is overwritten. uploadsChanged follows only this right, because
    // body() counts uploads only for those who may write.
    const bool writingMoved = _canWrite != canWrite;
    _canRead = canRead;
    _canWrite = canWrite;
    _quietened = quietened;
    emit listStateChanged();
    if (writingMoved)
        emit uploadsChanged();
}

// Names what the list area shows, the strongest state first: reading turned off hides even
// messages already held, and loading hides them until it ends.
QString ChatThreadPort::body() const
{
    if (!_canRead)
        return QStringLiteral("off");
    if (_loading)
        return QStringLiteral("loading");
    // Pictures on their way show the list too, so their card (and its "Try again") is seen in a
    // conversation that has nothing else yet.
    if (!_messages.isEmpty() || (_canWrite && !_uploads.isEmpty()) || !_sending.isEmpty())
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

QString ChatThreadPort::readingOffNote() const
{
    return _canWrite ? QStringLiteral("You can send messages here, but reading is turned off for your account.")
                     : QStringLiteral("Reading this chat is turned off for your account.");
}

QString ChatThreadPort::readOnlyNote() const
{
    // Empty means there is no note to show, as the user may write.
    if (_canWrite)
        return {};
    return _quietened ? QStringLiteral("Your operator has stopped you writing in this group. You can still read everything said in it.")
                      : QStringLiteral("You can read this chat but not send.");
}

void ChatThreadPort::jumpToBottom()
{
    // Does nothing while the list is to stay put, while its offset is not yet known, or when it is
    // already at the bottom.
    if (_stayingPut || !_offsetFromBottom || *_offsetFromBottom == 0)
        return;
    emit jumpToBottomWanted();
}

int ChatThreadPort::rowOf(qint64 id) const
{
    // The index rules out unknown ids without a search. For the rest the entries are searched,
    // since a folded entry makes row and position differ: with messages 10 and 11 in one album,
    // message 12 is at position 2 but in row 1.
    if (!_byId.contains(id))
        return -1;
    for (qsizetype row = 0; row < _entries.size(); ++row)
        for (const ChatMessage &m : _entries[row].messages)
            if (m.id == id)
                return int(row);
    return -1;
}

void ChatThreadPort::showQuoted(qint64 id)
{
    if (id <= 0)
        return;
    const int row = rowOf(id);
    // A quoted message may be older than what is loaded, or deleted; the user is told, and nothing
    // scrolls or lights up.
    if (row < 0) {
        AppNotifications::instance().info(
            QStringLiteral("That message is further back than this conversation is holding."), QStringLiteral("chat-quote-missing"));
        return;
    }
    // The row is asked for before the light goes on, so the message is being brought into view as
    // its second starts.
    emit rowWanted(row);
    flash(id);
}

void ChatThreadPort::flash(qint64 id)
{
    if (id <= 0)
        return;
    // A clock must have been set: unlike the send pause, this does not fall back to the shared
    // one.
    if (!_composerClock)
        throw StateError(QStringLiteral("The thread lights a message up without a clock"));
    // The earlier timer has to go, or it would put out the new light too soon. Lit at 0 ms and
    // again at 600 ms, the light would end at 1000 ms instead of 1600 ms.
    if (_flashTimer)
        _composerClock->cancel(*_flashTimer);
    _flashing = id;
    emit flashingChanged();
    _flashTimer = _composerClock->schedule(1000, this, [this] {
        // The handle is dropped first, so a later flash does not try to cancel a timer that has
        // already fired.
        _flashTimer.reset();
        _flashing = 0;
        emit flashingChanged();
    });
}

// ---- end list ----

} // namespace zelmor
