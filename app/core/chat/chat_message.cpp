/*
 * Turns the decoded JSON of chat answers into typed records, and merges rights, words quotes,
 * sorts messages and dates them. A record's reader wraps its map in the local Reader, whose
 * accessors decide what a missing, null or mistyped key becomes. ChatMessage::fromJson has the
 * widest path: it passes sub-objects such as rights, media and the quote to the readers of those
 * types, so a TypeError thrown in one of them ends the reading of the whole message. Lists skip
 * entries that are not objects, but a mistyped number inside an entry still throws. No mutable
 * state is shared between calls.
 */
#include "core/chat/chat_message.h"

#include "core/chat/message_bodies.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"
#include "core/members/members_neighbours.h"
#include "core/time/clock.h"

#include <algorithm>

namespace zelmor {

namespace {

// The reading rules of every chat record.
class Reader
{
public:
    explicit Reader(const QVariantMap &map)
        : _map(map)
    { }

    // A long history reads some forty keys of each message, most of them absent: looked up
    // without copying the value.
    [[nodiscard]] const QVariant &at(const QString &key) const
    {
        // Static because at() returns a reference: a local variant would be gone by the time the
        // caller reads it.
        static const QVariant absent;
        const auto found = _map.constFind(key);
        return found == _map.constEnd() ? absent : *found;
    }
    // A key sent with null counts as absent, just like a missing one; a sent false or 0 counts as
    // present.
    [[nodiscard]] bool present(const QString &key) const { return !at(key).isNull(); }

    [[nodiscard]] bool flag(const QString &key) const { return isTrue(at(key)); }
    // Only a real boolean false turns the flag off. A missing key, null, 0 or the text "false"
    // leaves it true.
    [[nodiscard]] bool flagDefaultTrue(const QString &key) const
    {
        const QVariant &v = at(key);
        return !(v.typeId() == QMetaType::Bool && !v.toBool());
    }
    // Keeps "not sent" apart from 0: a missing or null key gives nothing, a value that is no
    // number throws.
    [[nodiscard]] std::optional<qint64> optInteger(const QString &key) const
    {
        const QVariant &v = at(key);
        if (v.isNull())
            return std::nullopt;
        // Checked before converting, because QVariant::toLongLong would quietly turn unreadable
        // text into 0.
        if (!isNumber(v))
            throw TypeError(QStringLiteral("%1 is not a number").arg(key));
        // An integer variant is converted directly, so an id above 2^53 keeps all its digits
        // instead of passing through a double. A real double is cut toward zero: 12.9 gives 12 and
        // -12.9 gives -12.
        return isIntegerType(v) ? v.toLongLong() : qint64(v.toDouble());
    }
    // Missing and a sent 0 look the same here; where the difference matters, ask present() or
    // optInteger(). A mistyped value still throws.
    [[nodiscard]] qint64 integer(const QString &key) const { return optInteger(key).value_or(0); }
    [[nodiscard]] std::optional<double> real(const QString &key) const
    {
        const QVariant &v = at(key);
        if (v.isNull())
            return std::nullopt;
        if (!isNumber(v))
            throw TypeError(QStringLiteral("%1 is not a number").arg(key));
        return v.toDouble();
    }
    // The fallback stands in only for a missing or null key. An empty text that was sent stays
    // empty.
    [[nodiscard]] QString text(const QString &key, const QString &fallback = {}) const
    {
        const QVariant &v = at(key);
        if (v.isNull())
            return fallback;
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        // A value that is not text is not refused here, unlike in the number readers; its text
        // form is left to wire::textOrEmpty.
        return wire::textOrEmpty(v);
    }
    // Missing, null and empty text all become nothing, so a value that is present is not empty.
    [[nodiscard]] std::optional<QString> optText(const QString &key) const
    {
        const QString t = text(key);
        if (t.isEmpty())
            return std::nullopt;
        return t;
    }
    // A value that is not text, such as a number of seconds, gives nothing instead of a TypeError,
    // so a mistyped time does not cost the whole record.
    [[nodiscard]] std::optional<QDateTime> time(const QString &key) const
    {
        const QVariant &v = at(key);
        if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
            return std::nullopt;
        // The moment as read: views turn it to local time when they show it. Turning every
        // message's time to local time here looked up the time zone each time, a fifth of the
        // cost of reading a long history.
        return parseIsoDateTime(v.toString());
    }
    // Absent or null: nothing; an object: it; anything else makes the record unreadable.
    [[nodiscard]] std::optional<QVariantMap> objectOrNothing(const QString &key) const { return objectOrNothing(at(key), key); }
    // Static so that a fromJson handed a bare QVariant can apply the rule before it has a map to
    // build a Reader on. The second argument only names the part in the error.
    static std::optional<QVariantMap> objectOrNothing(const QVariant &v, const QString &what)
    {
        if (v.isNull())
            return std::nullopt;
        if (!isMap(v))
            throw TypeError(QStringLiteral("%1 is not an object").arg(what));
        return asMap(v);
    }

private:
    // A reference, not a copy, so the map must outlive the Reader. This is why callers keep the
    // result of asMap or objectOrNothing in a named local before building one.
    const QVariantMap &_map;
};

// Stricter than flag(): a 1 or the text "true" throws instead of being taken for a yes or a no.
// The fallback covers only a missing or null right.
bool rightOf(const Reader &r, const QString &key, bool fallback)
{
    const QVariant &v = r.at(key);
    if (v.isNull())
        return fallback;
    if (v.typeId() != QMetaType::Bool)
        throw TypeError(QStringLiteral("the right %1 is not a boolean").arg(key));
    return v.toBool();
}

// Maps the object entries of a list through the given reader, in their order. A value that is no
// list gives an empty result and entries that are no objects are left out, but an exception from
// the reader passes through and ends the whole list.
template <typename T, typename Read> QList<T> objectEntries(const QVariant &value, Read read)
{
    QList<T> out;
    if (!isList(value))
        return out;
    const QVariantList list = value.toList();
    out.reserve(list.size());
    for (const QVariant &entry : list) {
        if (isMap(entry))
            out << read(asMap(entry));
    }
    return out;
}

// A whole number from the text form of the value; 0 when it is not one.
qint64 wholeFromText(const QVariant &value)
{
    bool ok = false;
    // The whole trimmed text has to be a number: " 42 " gives 42, while "42abc", "4.5" and an
    // empty text fail and give 0. A result of 0 therefore also stands for "none".
    const qint64 n = wire::textOrEmpty(value).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

// The fallbacks below repeat the member defaults of the struct, so a missing object and an object
// with missing keys give the same rights. Change a default in both places.
MessageRights MessageRights::fromJson(const QVariant &value)
{
    MessageRights rights;
    const auto object = Reader::objectOrNothing(value, QStringLiteral("rights"));
    if (!object)
        return rights;
    const Reader r(*object);
    rights.reply = rightOf(r, QStringLiteral("reply"), true);
    rights.quote = rightOf(r, QStringLiteral("quote"), true);
    rights.forward = rightOf(r, QStringLiteral("forward"), true);
    rights.copy = rightOf(r, QStringLiteral("copy"), true);
    rights.edit = rightOf(r, QStringLiteral("edit"), false);
    rights.delete_ = rightOf(r, QStringLiteral("delete"), false);
    rights.deleteForMe = rightOf(r, QStringLiteral("delete_for_me"), true);
    rights.select = rightOf(r, QStringLiteral("select"), true);
    rights.react = rightOf(r, QStringLiteral("react"), true);
    rights.pin = rightOf(r, QStringLiteral("pin"), true);
    rights.save = rightOf(r, QStringLiteral("save"), true);
    rights.info = rightOf(r, QStringLiteral("info"), false);
    rights.seeSos = rightOf(r, QStringLiteral("see_sos"), false);
    return rights;
}

MessageRights MessageRights::across(const QList<MessageRights> &rights)
{
    // A single message keeps its rights unaltered. This is the only path on which seeSos can come
    // out true.
    if (rights.size() == 1)
        return rights.first();
    // Each right is spelled out as false because a default MessageRights grants several, such as
    // reply and copy. A right added to the struct needs its own false here, or an empty selection
    // would get its default.
    MessageRights all { false, false, false, false, false, false, false, false, false, false, false, false, false };
    if (rights.isEmpty())
        return all;
    // The fold has to start from real rights: and-ing into the all-false value could not give
    // true. With edit true in one message and false in another, edit ends false. A right left out
    // of the loop would keep the first message's value.
    all = rights.first();
    for (const auto &r : rights) {
        all.reply &= r.reply;
        all.quote &= r.quote;
        all.forward &= r.forward;
        all.copy &= r.copy;
        all.edit &= r.edit;
        all.delete_ &= r.delete_;
        all.deleteForMe &= r.deleteForMe;
        all.select &= r.select;
        all.react &= r.react;
        all.pin &= r.pin;
        all.save &= r.save;
        all.info &= r.info;
    }
    // Not part of the fold, so the value copied from the first message has to be cleared here.
    all.seeSos = false;
    return all;
}

// No media and a null give nothing; an object without an id is still accepted, with id 0.
std::optional<ChatMedia> ChatMedia::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("media"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    ChatMedia m;
    m.id = r.integer(QStringLiteral("id"));
    m.kind = r.text(QStringLiteral("kind"), QStringLiteral("image"));
    m.name = r.text(QStringLiteral("name"));
    m.width = int(r.integer(QStringLiteral("width")));
    m.height = int(r.integer(QStringLiteral("height")));
    m.durationMs = r.integer(QStringLiteral("duration_ms"));
    m.url = r.text(QStringLiteral("url"));
    // Uses the full address when no thumbnail address was sent, so url has to be read first.
    m.thumbUrl = r.text(QStringLiteral("thumb_url"), m.url);
    m.smallBytes = r.integer(QStringLiteral("small_bytes"));
    m.smallUrl = r.optText(QStringLiteral("small_url"));
    m.posterUrl = r.optText(QStringLiteral("poster_url"));
    m.preview = r.text(QStringLiteral("preview"));
    const QVariant &protection = r.at(QStringLiteral("protection"));
    // Without this check a mistyped value would match neither word below and pass as normal
    // protection. A missing or null one is let through and reads as normal.
    if (!protection.isNull() && protection.typeId() != QMetaType::QString)
        throw TypeError(QStringLiteral("protection is not a text"));
    const QString word = protection.toString();
    m.protection = word == QLatin1String("expires_on_open") ? MediaProtection::expiresOnOpen
        : word == QLatin1String("view_once")                ? MediaProtection::viewOnce
                                                            : MediaProtection::normal;
    m.allowSave = r.flagDefaultTrue(QStringLiteral("allow_save"));
    m.allowCapture = r.flagDefaultTrue(QStringLiteral("allow_capture"));
    m.mobileOnly = r.flag(QStringLiteral("mobile_only"));
    m.refused = r.optText(QStringLiteral("refused"));
    // Read only to check their type.
    (void)r.optInteger(QStringLiteral("bytes"));
    (void)r.optInteger(QStringLiteral("expires_seconds"));
    return m;
}

// More lenient than the other parts of a message: a quote that is no object gives none instead of
// throwing. A mistyped number inside a real object still throws.
std::optional<QuotedMessage> QuotedMessage::fromJson(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap object = asMap(value);
    const Reader r(object);
    const qint64 id = r.integer(QStringLiteral("id"));
    // A missing id was read as 0, so this also drops a quote that names no message.
    if (id <= 0)
        return std::nullopt;
    return QuotedMessage { id, r.text(QStringLiteral("sender")), chatMessagePreview(r.text(QStringLiteral("body"))),
        r.flag(QStringLiteral("deleted")), r.text(QStringLiteral("kind")) };
}

// The order of the tests decides the wording. Deletion comes first so the body of a deleted
// message is not shown, and the text comes before the kind so a captioned picture shows its
// caption: kind "image" with body " Lunch " gives "Lunch", with a blank body "Photo". A blank body
// of another kind gives an empty text.
QString QuotedMessage::preview() const
{
    if (deleted)
        return QStringLiteral("Message deleted");
    // Either sign is enough: the kind, or the marker at the start of the body for a quote whose
    // kind does not say it.
    if (kind == QLatin1String("sos") || bodyStartsWith(body, QString::fromUtf16(sosBodyMarker)))
        return QStringLiteral("Asked for help");
    if (!body.trimmed().isEmpty())
        return body.trimmed();
    if (kind == QLatin1String("image"))
        return QStringLiteral("Photo");
    if (kind == QLatin1String("video"))
        return QStringLiteral("Video");
    if (kind == QLatin1String("file"))
        return QStringLiteral("File");
    return {};
}

QList<ReactionPerson> ReactionPerson::listFrom(const QVariant &value)
{
    QList<ReactionPerson> out;
    for (const auto &p : objectEntries<ReactionPerson>(value, [](const QVariantMap &object) {
             const Reader r(object);
             ReactionPerson person;
             // "user_id" is consulted only when "id" is missing or null. An "id" of 0 is taken as
             // it is, and the entry is then dropped below even if it has a "user_id".
             person.id = r.present(QStringLiteral("id")) ? r.integer(QStringLiteral("id")) : r.integer(QStringLiteral("user_id"));
             person.name = r.text(QStringLiteral("name"));
             person.hasAvatar = r.flag(QStringLiteral("has_avatar"));
             person.emoji = r.text(QStringLiteral("emoji"));
             return person;
         })) {
        if (p.id > 0)
            out << p;
    }
    return out;
}

// The count is the one that was sent, not the length of the people list, which leaves out entries
// without a usable id; the two can differ.
QList<MessageReaction> MessageReaction::listFrom(const QVariant &value)
{
    QList<MessageReaction> out;
    for (const auto &reaction : objectEntries<MessageReaction>(value, [](const QVariantMap &object) {
             const Reader r(object);
             return MessageReaction { r.text(QStringLiteral("emoji")), r.integer(QStringLiteral("count")), r.flag(QStringLiteral("mine")),
                 ReactionPerson::listFrom(r.at(QStringLiteral("people"))) };
         })) {
        // Without an emoji there is nothing to show or to tell the reaction by, so the entry is
        // dropped whatever its count.
        if (!reaction.emoji.isEmpty())
            out << reaction;
    }
    return out;
}

std::optional<SharedContact> SharedContact::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("contact"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    const qint64 id = r.integer(QStringLiteral("user_id"));
    // A card without a usable person counts as no card, so a contact read here has an id above 0.
    if (id <= 0)
        return std::nullopt;
    return SharedContact { id, r.text(QStringLiteral("name")) };
}

// Latitude and longitude stay optional instead of falling back to 0, because 0 is a real
// coordinate and would place the caller on the map.
std::optional<SosCall> SosCall::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("sos"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    SosCall sos;
    sos.askedAt = r.time(QStringLiteral("asked_at"));
    sos.latitude = r.real(QStringLiteral("latitude"));
    sos.longitude = r.real(QStringLiteral("longitude"));
    sos.accuracyM = r.optInteger(QStringLiteral("accuracy_m"));
    const QVariant &source = r.at(QStringLiteral("position_source"));
    // Only the exact text "last_known" makes the position an old one. A missing source, another
    // word or a value that is not text leaves it live, and placeIsFromBefore() then answers false.
    sos.live = !(source.typeId() == QMetaType::QString && source.toString() == QLatin1String("last_known"));
    sos.positionAt = r.time(QStringLiteral("position_at"));
    return sos;
}

// The accuracy is read and dropped only for its type check: a mistyped one makes the place
// unreadable, though no field keeps it.
std::optional<LivePlace> LivePlace::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("live_location"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    LivePlace place;
    place.sharing = r.flag(QStringLiteral("sharing"));
    place.secondsLeft = r.integer(QStringLiteral("seconds_left"));
    place.latitude = r.real(QStringLiteral("latitude"));
    place.longitude = r.real(QStringLiteral("longitude"));
    place.movedAt = r.time(QStringLiteral("moved_at"));
    place.stopped = r.flag(QStringLiteral("stopped"));
    (void)r.real(QStringLiteral("accuracy_m"));
    return place;
}

ChatMessage ChatMessage::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    const QVariant &id = r.at(QStringLiteral("id"));
    // Checked by hand because integer() would turn a missing id into 0, and messages without an id
    // would then all share one.
    if (!isNumber(id))
        throw TypeError(QStringLiteral("a message without a numeric id"));
    ChatMessage m;
    m.id = isIntegerType(id) ? id.toLongLong() : qint64(id.toDouble());
    m.senderId = r.integer(QStringLiteral("sender_id"));
    m.sender = r.text(QStringLiteral("sender"), QStringLiteral("Member"));
    // Stored in its previewed form, so later code sees the worded text and not the body as it was
    // sent.
    m.body = chatMessagePreview(r.text(QStringLiteral("body")));
    m.mine = r.flag(QStringLiteral("mine"));
    m.hasAvatar = r.flag(QStringLiteral("has_avatar"));
    m.avatarVersion = r.integer(QStringLiteral("avatar_version"));
    m.deleted = r.flag(QStringLiteral("deleted"));
    m.edited = r.flag(QStringLiteral("edited"));
    m.hasImage = r.flag(QStringLiteral("has_image"));
    m.imageW = int(r.integer(QStringLiteral("image_w")));
    m.imageH = int(r.integer(QStringLiteral("image_h")));
    m.groupKey = r.text(QStringLiteral("group_key"));
    m.canEdit = r.flag(QStringLiteral("can_edit"));
    m.canDelete = r.flag(QStringLiteral("can_delete"));
    m.canSave = r.flag(QStringLiteral("can_save"));
    m.canCapture = r.flag(QStringLiteral("can_capture"));
    // These two are withdrawn only by a sent boolean false, so an answer that lacks the keys
    // leaves both allowed.
    m.allowScreenshot = r.flagDefaultTrue(QStringLiteral("allow_screenshot"));
    m.allowDownload = r.flagDefaultTrue(QStringLiteral("allow_download"));
    m.canInfo = r.flag(QStringLiteral("can_info"));
    m.isTimed = r.flag(QStringLiteral("is_timed"));
    m.photoTtlSeconds = r.integer(QStringLiteral("photo_ttl_seconds"));
    const QVariant &expires = r.at(QStringLiteral("photo_expires_at"));
    if (expires.typeId() == QMetaType::QString && !expires.toString().isEmpty())
        m.photoExpiresAt = parseIsoDateTime(expires.toString());
    m.photoExpired = r.flag(QStringLiteral("photo_expired"));
    m.ago = r.optText(QStringLiteral("ago"));
    m.at = r.time(QStringLiteral("at"));
    // Depends on mine having been read above. "read" counts only for one's own messages: someone
    // else's message with read set stays at sent. Pending does not come from here, only from the
    // local copies made below.
    m.status = m.mine && r.flag(QStringLiteral("read")) ? ChatStatus::read : ChatStatus::sent;
    m.attachment = ChatAttachment::fromJson(r.at(QStringLiteral("attachment")));
    m.rights = MessageRights::fromJson(r.at(QStringLiteral("rights")));
    m.media = ChatMedia::fromJson(r.at(QStringLiteral("media")));
    m.reactions = MessageReaction::listFrom(r.at(QStringLiteral("reactions")));
    m.pinned = r.flag(QStringLiteral("pinned"));
    m.kind = r.text(QStringLiteral("kind"));
    m.liveLocation = LivePlace::fromJson(r.at(QStringLiteral("live_location")));
    m.sos = SosCall::fromJson(r.at(QStringLiteral("sos")));
    m.contact = SharedContact::fromJson(r.at(QStringLiteral("contact")));
    // The one sub-object besides the lists whose wrong shape is ignored here; a rights, media,
    // contact, sos or live_location value that is no object throws.
    m.replyTo = QuotedMessage::fromJson(r.at(QStringLiteral("reply_to")));
    m.forwardedFrom = r.text(QStringLiteral("forwarded_from"));
    m.clientKey = r.text(QStringLiteral("client_key"));
    return m;
}

// Only what the sender's screen needs is filled in: senderId stays 0 and clientKey empty, and the
// body is kept as typed, without the preview step of fromJson. The caller chooses localId and has
// to keep it distinct from the ids already in its list.
ChatMessage ChatMessage::optimistic(const QString &body, qint64 localId, const Clock &clock)
{
    ChatMessage m;
    m.id = localId;
    m.sender = QStringLiteral("You");
    m.body = body;
    m.mine = true;
    // Local time here, while messages from the server keep the moment as parsed. Both sort
    // together correctly because newestFirst compares milliseconds since the epoch.
    m.at = clock.now().toLocalTime();
    m.status = ChatStatus::pending;
    return m;
}

// The id and time stay as they were, so the edited message keeps its place in the order. The
// original is untouched and can be put back if the edit is refused. The new body is taken as
// given, without the preview step.
ChatMessage ChatMessage::copyWith(const QString &newBody) const
{
    ChatMessage copy = *this;
    copy.body = newBody;
    copy.edited = true;
    copy.status = ChatStatus::pending;
    return copy;
}

// Unlike copyWith, leaves status and the edited mark alone: a reaction is not an edit of the
// message.
ChatMessage ChatMessage::copyWithReactions(QList<MessageReaction> newReactions) const
{
    ChatMessage copy = *this;
    copy.reactions = std::move(newReactions);
    return copy;
}

// Unlike a message, a row without its id is not refused; userId is then 0.
PrivateConversation PrivateConversation::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    PrivateConversation c;
    c.userId = r.integer(QStringLiteral("user_id"));
    c.displayName = r.text(QStringLiteral("display_name"), QStringLiteral("Member"));
    c.handle = r.text(QStringLiteral("handle"));
    c.hasAvatar = r.flag(QStringLiteral("has_avatar"));
    c.lastMessage = chatMessagePreview(r.text(QStringLiteral("last_message")));
    c.lastMessageAt = r.time(QStringLiteral("last_message_at"));
    c.lastMessageFromMe = r.flag(QStringLiteral("last_message_from_me"));
    c.lastMessageHasImage = r.flag(QStringLiteral("last_message_has_image"));
    c.lastMessageRead = r.flag(QStringLiteral("last_message_read"));
    c.unread = r.integer(QStringLiteral("unread"));
    c.online = r.flag(QStringLiteral("online"));
    c.lastSeen = r.optText(QStringLiteral("last_seen"));
    c.pinned = r.flag(QStringLiteral("pinned"));
    return c;
}

PeerCard PeerCard::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    PeerCard p;
    p.userId = r.integer(QStringLiteral("user_id"));
    p.displayName = r.text(QStringLiteral("display_name"), QStringLiteral("Member"));
    p.handle = r.text(QStringLiteral("handle"));
    p.hasAvatar = r.flag(QStringLiteral("has_avatar"));
    p.role = r.text(QStringLiteral("role"));
    p.rank = r.integer(QStringLiteral("rank"));
    // Missing or null means blocking is allowed. This differs from flagDefaultTrue: a sent value
    // that is not a boolean is judged by flag() here, where the other would count it as true.
    p.canBlock = r.present(QStringLiteral("can_block")) ? r.flag(QStringLiteral("can_block")) : true;
    p.team = r.text(QStringLiteral("team"));
    p.teamRank = r.integer(QStringLiteral("team_rank"));
    p.blockRefusedBecause = rankReasonFromWire(r.text(QStringLiteral("block_refused_because")));
    p.online = r.flag(QStringLiteral("online"));
    p.lastSeen = r.optText(QStringLiteral("last_seen"));
    p.blocked = r.flag(QStringLiteral("blocked"));
    p.bio = r.text(QStringLiteral("bio"));
    return p;
}

// A rank missing from the answer was read as 0, so it is handed on as 0 and cannot be told from a
// real one.
void PeerCard::rememberStanding(MembersNeighbours &members) const
{
    members.rememberStanding(userId, rank, teamRank);
}

// Uses the keys fromJson reads, so a cached card can go back through it. A field added to one of
// the two has to be added to the other, or the cache loses it.
QVariantMap PeerCard::toJson() const
{
    QVariantMap object {
        { QStringLiteral("user_id"), userId },
        { QStringLiteral("display_name"), displayName },
        { QStringLiteral("handle"), handle },
        { QStringLiteral("has_avatar"), hasAvatar },
        { QStringLiteral("role"), role },
        { QStringLiteral("rank"), rank },
        { QStringLiteral("can_block"), canBlock },
        { QStringLiteral("team"), team },
        { QStringLiteral("team_rank"), teamRank },
        { QStringLiteral("online"), online },
        { QStringLiteral("blocked"), blocked },
        { QStringLiteral("bio"), bio },
    };
    // The reason "neither" is expressed by leaving the key out, which fromJson reads as an empty
    // text.
    if (blockRefusedBecause == RankReason::team)
        object.insert(QStringLiteral("block_refused_because"), QStringLiteral("team"));
    else if (blockRefusedBecause == RankReason::person)
        object.insert(QStringLiteral("block_refused_because"), QStringLiteral("person"));
    // Left out when unknown, so that reading the card back gives nothing again.
    if (lastSeen)
        object.insert(QStringLiteral("last_seen"), *lastSeen);
    return object;
}

std::optional<ChatAbout> ChatAbout::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("data"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    ChatAbout about;
    about.name = r.text(QStringLiteral("name"));
    about.about = r.text(QStringLiteral("about"));
    about.people = r.integer(QStringLiteral("people"));
    about.shared = r.flag(QStringLiteral("shared"));
    const QVariant &counts = r.at(QStringLiteral("counts"));
    // Counts that are no object are ignored and leave the map empty, instead of making the whole
    // record unreadable.
    if (isMap(counts)) {
        const QVariantMap map = asMap(counts);
        const Reader c(map);
        // The kinds are not fixed: whatever keys were sent are kept. A null count becomes 0, the
        // same answer countOf gives for a kind that is missing, while a count given as text
        // throws.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            about.counts.insert(it.key(), c.integer(it.key()));
    }
    return about;
}

FoundIn FoundIn::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    FoundIn place;
    const QString scope = r.text(QStringLiteral("scope"));
    // A missing or unknown scope falls to branch, the same value as the member default.
    place.scope = scope == QLatin1String("private") ? ChatScope::private_
        : scope == QLatin1String("team")            ? ChatScope::team
        : scope == QLatin1String("channel")         ? ChatScope::channel
        : scope == QLatin1String("group")           ? ChatScope::group
                                                    : ChatScope::branch;
    place.title = r.text(QStringLiteral("title"));
    // These two ids may come as text: "17" gives 17 here, where integer() would throw. Anything
    // unreadable becomes 0 instead of an error.
    place.recipientId = wholeFromText(r.at(QStringLiteral("recipient_user_id")));
    place.groupId = wholeFromText(r.at(QStringLiteral("group_id")));
    return place;
}

ChatGroupMember ChatGroupMember::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    ChatGroupMember m;
    m.id = r.integer(QStringLiteral("id"));
    m.name = r.text(QStringLiteral("name"));
    m.handle = r.text(QStringLiteral("handle"));
    // "team_name" is used only when "team" is missing or null; an empty "team" that was sent wins.
    m.team = r.present(QStringLiteral("team")) ? r.text(QStringLiteral("team")) : r.text(QStringLiteral("team_name"));
    m.online = r.flag(QStringLiteral("online"));
    m.hasAvatar = r.flag(QStringLiteral("has_avatar"));
    m.avatarVersion = r.integer(QStringLiteral("avatar_version"));
    m.runsThis = r.flag(QStringLiteral("runs_this"));
    return m;
}

std::optional<ChatGroup> ChatGroup::fromJson(const QVariant &value)
{
    const auto object = Reader::objectOrNothing(value, QStringLiteral("data"));
    if (!object)
        return std::nullopt;
    const Reader r(*object);
    // A missing member list still gives a group, with no members. Members without an id are kept
    // with id 0, unlike the people of a reaction.
    return ChatGroup { r.text(QStringLiteral("name")),
        objectEntries<ChatGroupMember>(r.at(QStringLiteral("members")), &ChatGroupMember::fromJson) };
}

MessageReceipt MessageReceipt::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    MessageReceipt m;
    m.userId = r.integer(QStringLiteral("user_id"));
    m.name = r.text(QStringLiteral("name"), QStringLiteral("Member"));
    m.hasAvatar = r.flag(QStringLiteral("has_avatar"));
    // Only the presence of the two times matters; they are not parsed or kept. Each is judged
    // alone, so read_at without delivered_at gives read but not delivered.
    m.delivered = r.present(QStringLiteral("delivered_at"));
    m.read = r.present(QStringLiteral("read_at"));
    m.readAgo = r.optText(QStringLiteral("read_ago"));
    m.deliveredAgo = r.optText(QStringLiteral("delivered_ago"));
    return m;
}

MessageInfo MessageInfo::fromJson(const QVariantMap &object)
{
    const Reader r(object);
    // Filled by position: the three totals have the same type, so swapping two would compile and
    // show wrong figures. They are the totals as sent, not counted from the receipts.
    return MessageInfo { r.integer(QStringLiteral("recipients_total")), r.integer(QStringLiteral("delivered_total")),
        r.integer(QStringLiteral("read_total")),
        objectEntries<MessageReceipt>(r.at(QStringLiteral("recipients")), &MessageReceipt::fromJson) };
}

// Works on its own copy, so the caller's list keeps its order. Times 1000, 1000 and 2000 with ids
// 5, 9 and 1 come out as ids 1, 9, 5. Messages equal in both time and id keep the order they were
// given in.
QList<ChatMessage> newestFirst(QList<ChatMessage> messages)
{
    const auto msOf = [](const ChatMessage &m) { return m.at ? m.at->toMSecsSinceEpoch() : 0; };
    std::stable_sort(messages.begin(), messages.end(), [&](const ChatMessage &a, const ChatMessage &b) {
        const qint64 ta = msOf(a), tb = msOf(b);
        if (ta != tb)
            return ta > tb;
        return a.id > b.id;
    });
    return messages;
}

// Both moments are turned to local time before day or year is taken, since the date can differ:
// 23:30 UTC on 28 Dec is already 29 Dec two hours further east.
QString whenItWasSent(const ChatMessage &message, const QDateTime &now)
{
    if (!message.at)
        return message.ago.value_or(QString());
    // A fixed table keeps the month names English whatever the system language; month() counts
    // from 1, so March is index 2.
    static const char *const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QDateTime at = message.at->toLocalTime();
    QString out = QString::number(at.date().day()) + QLatin1Char(' ') + QLatin1String(months[at.date().month() - 1]);
    // Compares calendar years, not age: a message of 31 Dec 2023 seen on 1 Jan 2024 already shows
    // its year.
    if (at.date().year() != now.toLocalTime().date().year())
        out += QLatin1Char(' ') + QString::number(at.date().year());
    return out + QStringLiteral(", ") + at.toString(QStringLiteral("HH:mm"));
}

} // namespace zelmor
