/*
 * Exchanges profile data with the customer server, such as the account record, pictures, name, bio
 * and privacy, and builds the addresses of pictures. Each request takes the session token from
 * CustomerApiClient, places it in the body and goes through the shared client; the plain yes-or-no
 * setters run through postForOk and post. Answers carry their content under "data" and are read
 * leniently by textOf and wholeNumberOf. The public request methods turn failures into an empty
 * value, false or a default outcome, while post and the address builders let exceptions through.
 */
#include "core/profile/customer_profile_service.h"

#include "core/config/app_endpoint_registry.h"
#include "core/media/person_picture_store.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zelmor {

namespace {

const QString historyPath = QStringLiteral("/profile/history");
const QString galleryPath = QStringLiteral("/profile/gallery");
const QString picturesPath = QStringLiteral("/profile/pictures");
const QString presetPicturePath = QStringLiteral("/profile/avatar-preset");
const QString tokenField = QStringLiteral("session_token");

// The text form of whatever the server sent: numbers in decimal, nothing for null or missing.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds every whole number exactly, so the cast loses nothing and
        // 42.0 becomes "42" without exponent or fraction.
        if (number == std::floor(number) && std::abs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        // Seventeen significant digits are enough to restore the same double, at the price of
        // forms such as "0.10000000000000001" for 0.1.
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// A whole number in the value's text form, or the fallback.
qint64 wholeNumberOf(const QJsonValue &value, qint64 fallback)
{
    bool ok = false;
    // Going through the text form lets 42, "42" and " 42 " all read as 42. A fraction such as 4.5,
    // a word, null or a number beyond 64 bits gives the fallback.
    const qint64 number = textOf(value).trimmed().toLongLong(&ok);
    return ok ? number : fallback;
}

// An answer that is no map, or whose "data" is no object, ends as an empty object, so callers then
// find every field undefined instead of getting an error.
QJsonObject dataOf(const HttpResponse &response)
{
    return QJsonObject::fromVariantMap(response.data.toMap()).value(QStringLiteral("data")).toObject();
}

// The token travels in the body, so these requests go through the shared customer client (its
// transport policy and trusted base) without an auth header; nothing is re-sent.
HttpOptions profileOptions()
{
    HttpOptions options = CustomerApiClient::reportTimeouts();
    options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    return options;
}

} // namespace

CustomerProfileService::CustomerProfileService(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

// An empty list can mean no events, no token or a failed request; the caller cannot tell these
// apart.
QCoro::Task<QList<AccountEvent>> CustomerProfileService::myRecord()
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return {};
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token } };
        const QVariantMap noQuery;
        // The body, query and options are locals of the coroutine, so they stay alive while it is
        // suspended in the request.
        const HttpOptions options = profileOptions();
        const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(historyPath, body, noQuery, options);
        const QJsonValue events
            = QJsonObject::fromVariantMap(response.data.toMap()).value(QStringLiteral("data")).toObject().value(QStringLiteral("events"));
        QList<AccountEvent> record;
        // An entry of the wrong type is skipped and the rest of the record is kept. Missing events
        // read as an empty array.
        for (const QJsonValue &event : events.toArray())
            if (event.isObject())
                record.append(AccountEvent::fromJson(event.toObject()));
        co_return record;
    } catch (...) {
        co_return {};
    }
}

// Returns the picture ids in the server's order. As in myRecord, an empty list also stands for a
// missing token or a failure.
QCoro::Task<QList<qint64>> CustomerProfileService::theirPictures(qint64 userId)
{
    // Ids start at 1, so anything lower is answered without a request.
    if (userId <= 0)
        co_return {};
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return {};
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token } };
        const QVariantMap noQuery;
        const HttpOptions options = profileOptions();
        const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(
            galleryPath + QLatin1Char('/') + QString::number(userId), body, noQuery, options);
        const QJsonValue pictures
            = QJsonObject::fromVariantMap(response.data.toMap()).value(QStringLiteral("data")).toObject().value(QStringLiteral("pictures"));
        QList<qint64> ids;
        for (const QJsonValue &picture : pictures.toArray()) {
            if (!picture.isObject())
                continue;
            // An id that is missing or no whole number falls back to 0, which the next test drops:
            // "7" is kept as 7, "x" is left out.
            const qint64 id = wholeNumberOf(picture.toObject().value(QStringLiteral("id")), 0);
            if (id > 0)
                ids.append(id);
        }
        co_return ids;
    } catch (...) {
        co_return {};
    }
}

// Only builds the address and requests no picture. The token must exist but does not become part
// of the result: user 12 and picture 7 give the base followed by "/profile/gallery/12/7".
QCoro::Task<std::optional<QString>> CustomerProfileService::theirPictureUrl(qint64 userId, qint64 pictureId)
{
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    if (!token || token->trimmed().isEmpty() || !base || base->isEmpty())
        co_return std::nullopt;
    co_return *base + galleryPath + QLatin1Char('/') + QString::number(userId) + QLatin1Char('/') + QString::number(pictureId);
}

QCoro::Task<std::optional<QString>> CustomerProfileService::avatarUrl(qint64 userId)
{
    if (userId < 1)
        co_return std::nullopt;
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    if (!token || token->trimmed().isEmpty())
        co_return std::nullopt;
    const QString address = memberAvatarAddress(_prefs, userId, PersonPictureStore::instance());
    // An empty address is turned into nullopt, so callers have a single form of "no picture" to
    // test.
    co_return address.isEmpty() ? std::nullopt : std::optional(address);
}

AvatarPreset AvatarPreset::fromJson(const QJsonObject &json)
{
    return { textOf(json.value(QStringLiteral("key"))), textOf(json.value(QStringLiteral("name"))) };
}

MyPicture MyPicture::fromJson(const QJsonObject &json)
{
    MyPicture picture;
    // The fallback 0 marks a picture without a usable id; AvatarChoices::fromJson leaves such
    // pictures out.
    picture.id = wholeNumberOf(json.value(QStringLiteral("id")), 0);
    // textOf would turn a missing or null state into empty text, so the assignment is skipped and
    // the member keeps its default.
    if (json.contains(QStringLiteral("state")) && !json.value(QStringLiteral("state")).isNull())
        picture.state = textOf(json.value(QStringLiteral("state")));
    // Only the JSON value true counts; the text "true" and the number 1 do not.
    picture.showing = json.value(QStringLiteral("showing")) == QJsonValue(true);
    return picture;
}

// Builds the choices field by field, so one missing or mistyped part does not spoil the others.
// Where a default matters, the field is assigned only when the server sent something.
AvatarChoices AvatarChoices::fromJson(const QJsonObject &data)
{
    AvatarChoices choices;
    for (const QJsonValue &preset : data.value(QStringLiteral("presets")).toArray())
        if (preset.isObject())
            choices.presets.append(AvatarPreset::fromJson(preset.toObject()));
    choices.chosenPreset = textOf(data.value(QStringLiteral("chosen_preset")));
    const QJsonValue status = data.value(QStringLiteral("status"));
    if (status.isObject()) {
        const QJsonValue state = status.toObject().value(QStringLiteral("state"));
        if (!state.isUndefined() && !state.isNull())
            choices.pictureState = textOf(state);
        choices.pictureMessage = textOf(status.toObject().value(QStringLiteral("message")));
    }
    choices.reviewRequired = data.value(QStringLiteral("review_required")) == QJsonValue(true);
    choices.bioReviewRequired = data.value(QStringLiteral("bio_review_required")) == QJsonValue(true);
    for (const QJsonValue &picture : data.value(QStringLiteral("pictures")).toArray()) {
        if (!picture.isObject())
            continue;
        const MyPicture mine = MyPicture::fromJson(picture.toObject());
        // Without a positive id a picture could be neither shown, used nor deleted, since
        // myPictureUrl, usePicture and deletePicture all reject it.
        if (mine.id > 0)
            choices.pictures.append(mine);
    }
    const QJsonValue bio = data.value(QStringLiteral("bio"));
    if (bio.isObject()) {
        const QJsonObject b = bio.toObject();
        choices.bioText = textOf(b.value(QStringLiteral("text")));
        choices.bioWaitingText = textOf(b.value(QStringLiteral("waiting_text")));
        choices.bioMessage = textOf(b.value(QStringLiteral("message")));
        // 180 applies when the bio object carries no whole number under "most"; without a bio
        // object the member keeps its own default.
        choices.bioMost = static_cast<int>(wholeNumberOf(b.value(QStringLiteral("most")), 180));
    }
    // The three permissions work the other way round from the flags above: only an explicit false
    // forbids, and a missing or null field leaves the action allowed.
    choices.mayUploadPicture = data.value(QStringLiteral("may_upload_picture")) != QJsonValue(false);
    choices.mayWriteBio = data.value(QStringLiteral("may_write_bio")) != QJsonValue(false);
    choices.mayChangeName = data.value(QStringLiteral("may_change_name")) != QJsonValue(false);
    const QJsonValue privacy = data.value(QStringLiteral("privacy"));
    if (!privacy.isUndefined() && !privacy.isNull())
        choices.privacy = textOf(privacy);
    choices.privacySays = textOf(data.value(QStringLiteral("privacy_says")));
    // Has to follow the assignment of privacy, because the value "none" hides the picture even
    // when the server does not send privacy_hidden as true.
    choices.privacyHidden = data.value(QStringLiteral("privacy_hidden")) == QJsonValue(true) || choices.privacy == QLatin1String("none");
    return choices;
}

// Sends the body with the session token added. No value means there was no token and nothing was
// sent; a failed request throws, so each caller needs its own try block.
QCoro::Task<std::optional<HttpResponse>> CustomerProfileService::post(QString path, QVariantMap body)
{
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    if (!token)
        co_return std::nullopt;
    // The body was taken by value, so the token goes into this coroutine's copy and not into the
    // caller's map.
    body.insert(tokenField, *token);
    const QVariantMap noQuery;
    const HttpOptions options = profileOptions();
    const QVariant data = body;
    co_return co_await CustomerApiClient::instance().clientFor(_prefs)->post(path, data, noQuery, options);
}

QCoro::Task<bool> CustomerProfileService::postForOk(QString path, QVariantMap body)
{
    try {
        const auto response = co_await post(path, body);
        // Success is exactly 200; a missing token and any other status, even 204, give false.
        co_return response && response->statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<AvatarChoices>> CustomerProfileService::wholeProfile()
{
    try {
        const QVariantMap nothing;
        const auto response = co_await post(picturesPath, nothing);
        if (!response)
            co_return std::nullopt;
        const QJsonValue data = QJsonObject::fromVariantMap(response->data.toMap()).value(QStringLiteral("data"));
        // Tested here instead of using dataOf, which would turn a missing object into an empty one
        // and make a bad answer look like a profile full of defaults.
        if (!data.isObject())
            co_return std::nullopt;
        AvatarChoices choices = AvatarChoices::fromJson(data.toObject());
        // A blank privacy is not written, so the stored value stays as it was.
        if (!choices.privacy.trimmed().isEmpty())
            co_await _prefs.setStringValue(avatarPrivacyKey, choices.privacy);
        co_return choices;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<NameChangeOutcome> CustomerProfileService::setDisplayName(QString name)
{
    const QString trimmed = name.trimmed();
    // A blank name is refused here, without a request.
    if (trimmed.isEmpty())
        co_return {};
    try {
        const QVariantMap body { { QStringLiteral("display_name"), trimmed } };
        const auto response = co_await post(QStringLiteral("/profile/name"), body);
        if (!response || response->statusCode != 200)
            co_return {};
        const QJsonObject data = dataOf(*response);
        // Only a true, or a word other than "false", means the name waits for review.
        const QJsonValue waiting = data.value(QStringLiteral("waiting"));
        const QString waitingText = waiting.isString() ? waiting.toString().trimmed() : QString();
        // For example, true and "pending" mean waiting, while false, "false", the number 1 and a
        // missing field do not.
        const bool waits = waiting == QJsonValue(true) || (!waitingText.isEmpty() && waitingText != QLatin1String("false"));
        const QString shown = textOf(data.value(QStringLiteral("display_name")));
        // The name the server reports wins over the one sent, since the two may differ; if it
        // reports none, the trimmed input is shown.
        co_return NameChangeOutcome { true, waits, shown.isEmpty() ? trimmed : shown };
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<BioOutcome> CustomerProfileService::setBio(QString text)
{
    try {
        // Unlike a blank name, a blank bio is sent on to the server.
        const QVariantMap body { { QStringLiteral("bio"), text.trimmed() } };
        const auto response = co_await post(QStringLiteral("/profile/bio"), body);
        if (!response || response->statusCode != 200)
            co_return {};
        co_return BioOutcome { true, dataOf(*response).value(QStringLiteral("waiting")) == QJsonValue(true), false };
    } catch (const HttpRequestError &error) {
        // Only a 403 sets the last field, which separates the server's refusal from other
        // failures. Other HTTP errors leave all three fields false.
        co_return BioOutcome { false, false, error.statusCode() == 403 };
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<AvatarUploadOutcome> CustomerProfileService::uploadAvatarForOutcome(QByteArray jpeg)
{
    // Without image bytes there is nothing to upload, so no request is made.
    if (jpeg.isEmpty())
        co_return {};
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return {};
        HttpMultipartForm form;
        // post can only add the token to a map, so this method writes it into the multipart form
        // itself and calls the client directly.
        form.field(tokenField, *token);
        form.fileFromBytes(QStringLiteral("avatar"), QStringLiteral("avatar.jpg"), jpeg, QStringLiteral("image/jpeg"));
        const QVariant body = QVariant::fromValue(form);
        const QVariantMap noQuery;
        const HttpOptions options = profileOptions();
        const HttpResponse response
            = co_await CustomerApiClient::instance().clientFor(_prefs)->post(QStringLiteral("/profile/avatar"), body, noQuery, options);
        if (response.statusCode != 200)
            co_return {};
        const QJsonObject data = dataOf(response);
        // Only the exact status "pending" marks the picture as waiting; any other status text
        // still counts as a successful upload.
        co_return AvatarUploadOutcome { true, textOf(data.value(QStringLiteral("status"))) == QLatin1String("pending"),
            textOf(data.value(QStringLiteral("message"))), false };
    } catch (const HttpRequestError &error) {
        AvatarUploadOutcome refused;
        // As in setBio, a 403 is reported as a refusal; any other HTTP error returns the outcome
        // with that mark false.
        refused.refused = error.statusCode() == 403;
        co_return refused;
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<bool> CustomerProfileService::setPrivacy(QString privacy)
{
    // This is no coroutine: it hands on postForOk's task and returns at once. That works because
    // postForOk takes its arguments by value and keeps them in its own frame; reference parameters
    // would dangle here.
    return postForOk(QStringLiteral("/profile/avatar/privacy"), { { QStringLiteral("privacy"), privacy } });
}

QCoro::Task<bool> CustomerProfileService::setAvatarPreset(QString presetKey)
{
    return postForOk(QStringLiteral("/profile/avatar/preset"), { { QStringLiteral("preset"), presetKey } });
}

QCoro::Task<bool> CustomerProfileService::deletePicture(qint64 pictureId)
{
    // The early co_return makes this a coroutine, so it awaits postForOk instead of returning its
    // task as setPrivacy does.
    if (pictureId <= 0)
        co_return false;
    const QVariantMap body { { QStringLiteral("picture_id"), pictureId } };
    co_return co_await postForOk(QStringLiteral("/profile/pictures/delete"), body);
}

QCoro::Task<bool> CustomerProfileService::usePicture(qint64 pictureId)
{
    if (pictureId <= 0)
        co_return false;
    const QVariantMap body { { QStringLiteral("picture_id"), pictureId } };
    co_return co_await postForOk(QStringLiteral("/profile/pictures/use"), body);
}

QCoro::Task<bool> CustomerProfileService::setAcceptsWhisper(bool on)
{
    return postForOk(QStringLiteral("/profile/accepts-whisper"), { { QStringLiteral("accepts_whisper"), on } });
}

QCoro::Task<bool> CustomerProfileService::setAcceptsCallsOnChannel(bool on)
{
    return postForOk(QStringLiteral("/profile/accepts-calls-on-channel"), { { QStringLiteral("accepts_calls_on_channel"), on } });
}

// Joins the path directly to the trusted base, so the path must begin with a slash. It gives
// nothing when the token is missing or blank or no trusted base is known; the token itself is not
// part of the address.
QCoro::Task<std::optional<QString>> CustomerProfileService::addressUnder(QString path)
{
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    if (!token || token->trimmed().isEmpty() || !base || base->isEmpty())
        co_return std::nullopt;
    co_return *base + path;
}

QCoro::Task<std::optional<QString>> CustomerProfileService::myPictureUrl(qint64 pictureId)
{
    if (pictureId < 1)
        co_return std::nullopt;
    co_return co_await addressUnder(picturesPath + QLatin1Char('/') + QString::number(pictureId));
}

QCoro::Task<std::optional<QString>> CustomerProfileService::presetImageUrl(QString presetKey)
{
    // An empty key would give the address of the folder itself and not of an image.
    if (presetKey.isEmpty())
        co_return std::nullopt;
    // One path segment whatever the key holds, so it cannot leave the presets' folder.
    co_return co_await addressUnder(presetPicturePath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(presetKey)));
}

OwnProfileSignal &OwnProfileSignal::instance()
{
    // Created on the first call and never deleted, so the reference stays valid even while other
    // static objects are destroyed at exit. The language guarantees that concurrent first calls
    // create only one.
    static OwnProfileSignal *signal = new OwnProfileSignal(nullptr);
    return *signal;
}

} // namespace zelmor
