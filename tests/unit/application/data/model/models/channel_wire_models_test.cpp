/*
 * Checks how channel records are read from JSON maps and written back. Tests parse a literal,
 * compare fields and often encode toJson again to compare the exact text, which pins key names,
 * key order and omitted keys. How alias keys, missing values and wrong types are treated differs
 * from record to record, so a rule seen in one must not be assumed for another.
 */
#include "application/data/model/models/channel_messages.h"
#include "application/data/model/models/sos_model.h"
#include "application/data/model/models/user_geo_location.h"
#include "application/domain/entities/participant.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/voice_trace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

// Comparing text makes key order count. When the encoder gives nothing, the placeholder lets the
// comparison fail with a readable value.
QString encoded(const OrderedJson &object)
{
    return QString::fromUtf8(VoiceTrace::encode(object).value_or("(unencodable)"));
}

} // namespace

TEST(ReadAccountId, AcceptsOnlyWholePositiveNumbersAndFallsThroughTheAliasKeys)
{
    struct Case
    {
        const char *payload;
        std::optional<qint64> id;
    };
    // An unusable value passes on to the next key: "0" under account_id yields to 17 under
    // user_id, but with 5 and 6 both valid account_id wins. A number may be written 17.0 as long
    // as it is whole, while text must be plain digits with at most blanks around them, so "42.0"
    // fails. The long row of nines exceeds qint64, which ends near 9.2e18, and gives no id.
    const Case cases[] = {
        { R"({"account_id": 42})", 42 },
        { R"({"account_id": " 42 "})", 42 },
        { R"({"accountId": "7"})", 7 },
        { R"({"user_id": 17.0})", 17 },
        { R"({"userId": "9"})", 9 },
        { R"({"account_id": "0", "user_id": "17"})", 17 },
        { R"({"account_id": 5, "user_id": 6})", 5 },
        { R"({"account_id": "", "accountId": null, "user_id": 3})", 3 },
        // Trailing digits or a sign never make somebody else's id.
        { R"({"account_id": "abc-42"})", std::nullopt },
        { R"({"account_id": "-5"})", std::nullopt },
        { R"({"account_id": -5})", std::nullopt },
        { R"({"account_id": "user42"})", std::nullopt },
        { R"({"account_id": "+42"})", std::nullopt },
        { R"({"account_id": "4 2"})", std::nullopt },
        { R"({"account_id": 4.5})", std::nullopt },
        { R"({"account_id": "42.0"})", std::nullopt },
        { R"({"account_id": true})", std::nullopt },
        { R"({"account_id": "0"})", std::nullopt },
        { R"({"account_id": "99999999999999999999"})", std::nullopt },
        { R"({"account_id": "abc-42", "user_id": "u-17"})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAccountId(json(c.payload)), c.id) << c.payload;
}

TEST(Participant, ReadsAliasesTolerantlyAndWritesItsOwnKeys)
{
    const Participant p = Participant::fromJson(json(R"({"socketId": 7, "name": null})"));
    EXPECT_EQ(p.socketId, QStringLiteral("7"));
    EXPECT_FALSE(p.name.has_value());
    EXPECT_FALSE(p.handRaised || p.audioMuted || p.whisperClosed);
    EXPECT_EQ(p.linkQuality, QString());
    EXPECT_EQ(p.linkProtocol, QString());
    // A missing name is written as null, whereas a missing account id or avatar leaves its key
    // out.
    EXPECT_EQ(encoded(p.toJson()), QStringLiteral(R"({"socket_id":"7","name":null})"));

    // A flag needs a real JSON true; the text and the number 1 count as false. A null passes on to
    // the camel-case alias.
    EXPECT_FALSE(Participant::fromJson(json(R"({"hand_raised": "true"})")).handRaised);
    EXPECT_FALSE(Participant::fromJson(json(R"({"hand_raised": 1})")).handRaised);
    EXPECT_TRUE(Participant::fromJson(json(R"({"hand_raised": null, "handRaised": true})")).handRaised);

    const Participant full = Participant::fromJson(json(R"({"socket_id": "s1", "socketId": "s2", "name": "Ana", "user_id": " 42 ",
        "avatar": "  ", "photoUrl": " https://x/p.png ", "audioMuted": true, "link_quality": "weak", "linkProtocol": "udp"})"));
    EXPECT_EQ(full.socketId, QStringLiteral("s1"));
    EXPECT_EQ(full.accountId, 42);
    EXPECT_EQ(full.avatarUrl, QStringLiteral("https://x/p.png"));
    EXPECT_TRUE(full.audioMuted);
    EXPECT_EQ(full.linkQuality, QStringLiteral("weak"));
    EXPECT_EQ(full.linkProtocol, QStringLiteral("udp"));
    // The audio flag and the link fields were read but are not written, so they do not survive a
    // round trip.
    EXPECT_EQ(encoded(full.toJson()), QStringLiteral(R"({"socket_id":"s1","name":"Ana","user_id":42,"avatar_url":"https://x/p.png"})"));

    // An empty optional keeps the current value, while an explicit false replaces the true held by
    // full.
    const Participant changed = full.copyWith(false, true, std::nullopt, QStringLiteral("tcp"));
    EXPECT_FALSE(changed.audioMuted);
    EXPECT_TRUE(changed.whisperClosed);
    EXPECT_EQ(changed.linkQuality, QStringLiteral("weak"));
    EXPECT_EQ(changed.linkProtocol, QStringLiteral("tcp"));
    EXPECT_EQ(changed.copyWith(), changed);
}

TEST(Participant, AvatarKeysAreTriedInOrder)
{
    // The preference belongs to the reader and not to the JSON: avatar_url comes last in the text
    // yet wins. Empty or blank values are skipped.
    EXPECT_EQ(readAvatar(json(R"({"image": "i", "photoUrl": "p", "avatar_url": "a"})")), QStringLiteral("a"));
    EXPECT_EQ(readAvatar(json(R"({"image": "i", "photoUrl": "p", "profile_photo": ""})")), QStringLiteral("p"));
    EXPECT_EQ(readAvatar(json(R"({"image": "i"})")), QStringLiteral("i"));
    EXPECT_FALSE(readAvatar(json(R"({"avatar": " "})")).has_value());
}

TEST(ChannelMessages, ReadEachRecordWithItsOwnKeyRules)
{
    const auto producer = RoomProducer::fromJson(json(R"({"socketId": "s", "producerId": "p", "name": 5})"));
    EXPECT_EQ(encoded(producer.toJson()), QStringLiteral(R"({"socket_id":"s","name":"5","producer":"p"})"));

    // The private message reads only the snake-case socket key.
    const auto priv = PrivatePttMessage::fromJson(json(R"({"socketId": "s", "message": "hi", "receiver": "r"})"));
    EXPECT_FALSE(priv.socketId.has_value());
    // Missing values are written as explicit nulls, the unread socketId among them.
    EXPECT_EQ(encoded(priv.toJson()), QStringLiteral(R"({"room":null,"name":null,"socket_id":null,"message":"hi","receiver":"r"})"));
    EXPECT_THROW(PrivatePttMessage::fromJson(QVariant(QStringLiteral("hi"))), TypeError);

    const auto whisper = WhisperModel::fromJson(json(R"({"room": "ops", "socket_id": "w", "producerId": "p"})"));
    // Here missing text becomes an empty string and not null. The producer key differs too:
    // producer_id, where RoomProducer writes producer.
    EXPECT_EQ(whisper.target, QString());
    EXPECT_EQ(encoded(whisper.toJson()), QStringLiteral(R"({"room":"ops","name":"","socket_id":"w","target":"","producer_id":"p"})"));

    EXPECT_TRUE(HandStatusMessage::fromJson(json(R"({"status": true})")).status);
    // Text in place of a boolean counts as false and does not throw.
    EXPECT_FALSE(MicStatus::fromJson(json(R"({"status": "true"})")).status);
    EXPECT_EQ(encoded(WhisperStatusModel::fromJson(json(R"({"room": "a", "socketId": "s", "status": true})")).toJson()),
        QStringLiteral(R"({"room":"a","socket_id":"s","status":true})"));
    EXPECT_EQ(encoded(PttMessage::fromJson(json(R"({"room": "a", "socketId": "s", "message": "m"})")).toJson()),
        QStringLiteral(R"({"room":"a","name":null,"socket_id":"s","message":"m"})"));
}

TEST(SosModel, TakesThePositionFromTheNestedObjectFirstAndWritesItOnlyWhenComplete)
{
    // Each coordinate is looked up on its own: latitude is 12.5 from the nested object although
    // the outer one says 1, and longitude falls back to the outer 3 because the nested object has
    // none.
    const auto sos = SosModel::fromJson(json(R"({"room": "ops", "location": {"latitude": "12.5"}, "longitude": 3, "latitude": 1})"));
    EXPECT_EQ(sos.latitude, 12.5);
    EXPECT_EQ(sos.longitude, 3.0);
    EXPECT_EQ(
        encoded(sos.toJson()), QStringLiteral(R"({"room":"ops","name":"","socket_id":"","location":{"latitude":12.5,"longitude":3}})"));

    // Text that is no number leaves the latitude empty, so the location key is left out instead of
    // being written as zero.
    const auto none = SosModel::fromJson(json(R"({"name": "Ana", "latitude": "north"})"));
    EXPECT_FALSE(none.latitude.has_value());
    EXPECT_EQ(encoded(none.toJson()), QStringLiteral(R"({"room":"","name":"Ana","socket_id":""})"));
}

TEST(ReceiveUsersLocations, MissingPositionIsZeroAndANonObjectLocationFails)
{
    // In contrast to SosModel, an absent location becomes 0, 0 with an empty source.
    const auto missing = ReceiveUsersLocations::fromJson(json(R"({"room": "ops"})"));
    EXPECT_EQ(missing.location, (UserGeoLocation { 0.0, 0.0, QString() }));

    const auto read = ReceiveUsersLocations::fromJson(json(R"({"location": {"latitude": "x", "longitude": "4.25", "source": "gps"}})"));
    EXPECT_EQ(read.location, (UserGeoLocation { 0.0, 4.25, QStringLiteral("gps") }));
    EXPECT_EQ(encoded(read.toJson()),
        QStringLiteral(R"({"room":"","name":"","socket_id":"","location":{"latitude":0,"longitude":4.25,"source":"gps"}})"));

    // A bad number inside a location is tolerated, but a location that is itself text or an array
    // is refused.
    EXPECT_THROW(ReceiveUsersLocations::fromJson(json(R"({"location": "here"})")), TypeError);
    EXPECT_THROW(ReceiveUsersLocations::fromJson(json(R"({"location": [1, 2]})")), TypeError);
}
