#include "application/presentation/screens/chat/chat_thread_port.h"

#include "application/presentation/screens/chat/widgets/message_marks.h"
#include "core/async/async.h"
#include "core/chat/place_messages.h"
#include "core/chat/thread_top_bar.h"
#include "core/config/app_endpoint_registry.h"
#include "core/media/person_picture_store.h"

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
    return QStringLiteral("waiting");
}
} // namespace

bool isPictureMessage(const ChatMessage &message)
{
    if (message.media)
        return message.media->isImage() || message.media->isVideo();
    if (message.attachment)
        return message.attachment->kind == ChatAttachmentKind::image || message.attachment->kind == ChatAttachmentKind::video;
    return message.hasImage;
}

bool isVideoMessage(const ChatMessage &message)
{
    return message.attachment ? message.attachment->kind == ChatAttachmentKind::video : message.media && message.media->isVideo();
}

QString threadRowKind(const ChatEntry &entry)
{
    if (entry.messages.size() > 1)
        return QStringLiteral("album");
    const ChatMessage &m = entry.first();
    if (m.kind == QLatin1String("sos") || m.sos)
        return QStringLiteral("help");
    if (m.liveLocation)
        return QStringLiteral("live");
    if (!m.contact && ChatLocationMessage::looksLikeLocation(m.body))
        return QStringLiteral("place");
    if (isVideoMessage(m))
        return QStringLiteral("video");
    if (isPictureMessage(m))
        return QStringLiteral("picture");
    if (m.attachment && m.attachment->kind == ChatAttachmentKind::file)
        return QStringLiteral("file");
    if (m.attachment && m.attachment->kind == ChatAttachmentKind::voice)
        return QStringLiteral("voice");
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
    return parent.isValid() ? 0 : int(_port.entries().size());
}

QVariant ChatThreadRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _port.entries().size())
        return {};
    const ChatEntry &entry = _port.entries()[index.row()];
    const ThreadMarks &mark = _port.marks()[index.row()];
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
        return mark.dayBreak ? nameOfTheDay(*mark.dayBreak, _port.now()) : QString();
    case DividerRole:
        return mark.dividerAbove;
    case PictureWidthRole:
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
        return _port._voiceTrackOf(m).has_value();
    default:
        return {};
    }
}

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
    };
}

void ChatThreadRows::reset()
{
    beginResetModel();
    endResetModel();
}

ChatThreadPort::ChatThreadPort(QObject *parent)
    : QObject(parent)
    , _rows(new ChatThreadRows(*this))
{ }

ChatThreadPort::~ChatThreadPort() = default;

void ChatThreadPort::setMessages(QList<ChatMessage> messages, const QDateTime &now, std::optional<qint64> dividerId)
{
    _messages = std::move(messages);
    _now = now;
    _byId.clear();
    _byId.reserve(_messages.size());
    for (qsizetype i = 0; i < _messages.size(); ++i)
        _byId.insert(_messages[i].id, i);
    _entries = foldSendsTogether(_messages);
    _marks = markTheThread(_entries, now, dividerId);
    _rows->reset();
    emit changed();
}

void ChatThreadPort::setSendOnItsWay(SendOnItsWay sending, bool ended)
{
    _sending = std::move(sending);
    _sendEnded = ended;
    emit sendingChanged();
}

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

QVariant maybe(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

QVariantMap ChatThreadPort::placeOf(qint64 messageId) const
{
    const ChatMessage *m = messageById(messageId);
    const auto place = m ? ChatLocationMessage::parse(m->body) : std::nullopt;
    if (!place)
        return {};
    return { { QStringLiteral("latitude"), place->latitude() }, { QStringLiteral("longitude"), place->longitude() } };
}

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

QVariantMap ChatThreadPort::galleryFor(qint64 messageId) const
{
    const auto pictures = picturesToWalk(_messages, [](const ChatMessage &m) { return !m.media || m.media->isImage(); });
    QVariantList ids;
    for (const auto &m : pictures)
        ids << m.id;
    const int at = walkStartsAt(pictures, messageId);
    return { { QStringLiteral("ids"), at < 0 ? QVariantList() : ids }, { QStringLiteral("startAt"), std::max(at, 0) } };
}

} // namespace zelmor

namespace zelmor {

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
    if (m.hasAvatar)
        track.picture = memberAvatarAddress(*_account, m.senderId, PersonPictureStore::instance());
    track.length = std::max<qint64>(0, m.attachment->durationMs);
    track.mine = m.mine;
    track.at = m.at;
    return track;
}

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
    if (!message || !offersMessageMenu(*message, canSpeak(*message)))
        return;
    startDetached(openMessageMenuAsync(*message, bubble, QPointer<QQuickItem>(context)), QStringLiteral("message menu"));
}

QCoro::Task<> ChatThreadPort::openMessageMenuAsync(ChatMessage message, QRectF bubble, QPointer<QQuickItem> context)
{
    QPointer self { this };
    const qint64 id = message.id;
    auto onReact = [self, id](const QString &emoji) {
        if (self)
            self->react(id, emoji);
    };
    const bool speak = canSpeak(message);
    const std::optional<MessageAction> action = co_await MessageMenu::open(context, bubble, speak, message, onReact);
    if (!self || !action)
        co_return;
    doWithMessage(message, *action);
}

void ChatThreadPort::react(qint64 messageId, const QString &emoji)
{
    if (const ChatMessage *message = messageById(messageId))
        startDetached(_react(*message, emoji), QStringLiteral("reaction"));
}

void ChatThreadPort::setReactionsOf(qint64 messageId, const QList<MessageReaction> &reactions)
{
    const auto at = _byId.constFind(messageId);
    if (at == _byId.constEnd())
        return;
    _messages[*at] = _messages[*at].copyWithReactions(reactions);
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
