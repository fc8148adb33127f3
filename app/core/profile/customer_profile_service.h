#pragma once

#include "core/network/http_types.h"
#include "core/notices/what_happened.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// A ready-made picture the user may choose.
struct AvatarPreset
{
    QString key;
    QString name;
    static AvatarPreset fromJson(const QJsonObject &json);
};

// One picture the user uploaded.
struct MyPicture
{
    qint64 id = 0;
    QString state = QStringLiteral("approved");
    bool showing = false;
    [[nodiscard]] bool waiting() const { return state == QLatin1String("pending"); }
    [[nodiscard]] bool turnedDown() const { return state == QLatin1String("rejected"); }
    static MyPicture fromJson(const QJsonObject &json);
};

// The own picture and bio situation, as the pictures answer tells it.
struct AvatarChoices
{
    QList<AvatarPreset> presets;
    QString chosenPreset;
    QString pictureState = QStringLiteral("none");
    QString pictureMessage;
    bool reviewRequired = false;
    bool bioReviewRequired = false;
    QList<MyPicture> pictures;
    QString bioText;
    QString bioWaitingText;
    QString bioMessage;
    int bioMost = 180;
    bool mayUploadPicture = true;
    bool mayWriteBio = true;
    bool mayChangeName = true;
    QString privacy = QStringLiteral("branch");
    QString privacySays;
    bool privacyHidden = false;

    [[nodiscard]] bool waiting() const { return pictureState == QLatin1String("pending"); }
    [[nodiscard]] bool bioIsWaiting() const { return !bioWaitingText.trimmed().isEmpty(); }
    static AvatarChoices fromJson(const QJsonObject &data);
};

struct BioOutcome
{
    bool saved = false;
    bool waiting = false;
    bool refused = false;
};

struct NameChangeOutcome
{
    bool ok = false;
    bool waiting = false;
    QString displayName;
};

struct AvatarUploadOutcome
{
    bool sent = false;
    bool pending = false;
    QString message;
    bool refused = false;
};

// The own-profile area of the customer API. Stateless: made on the spot over the preferences
// store. Requests carry the session token in the body and never throw: a failure answers the
// operation's empty value.
class CustomerProfileService
{
public:
    explicit CustomerProfileService(SharedPrefsStorageService &prefs);

    // The decisions taken about the account, in the server's order; empty without a stored
    // token, for an answer without a list of events, or on any error.
    QCoro::Task<QList<AccountEvent>> myRecord();

    // The ids (above 0) of another member's pictures, in the server's order; empty for an id of 0
    // or less, without a stored token, or on any failure.
    QCoro::Task<QList<qint64>> theirPictures(qint64 userId);
    // The address of one of them on this server, without its token: the picture store adds the
    // current one when it fetches, so no view ever holds it. None without a stored token.
    QCoro::Task<std::optional<QString>> theirPictureUrl(qint64 userId, qint64 pictureId);

    // A member's picture address on this server with the picture store's version in "v", and
    // without its token: the picture store adds the current one when it fetches, so no view
    // holds it. None for an id below 1, without a stored token or a trusted base.
    QCoro::Task<std::optional<QString>> avatarUrl(qint64 userId);

    // The pictures, presets, bio and privacy; on success a non-blank privacy is kept in
    // "avatar_privacy" before the answer is returned. None on any failure.
    QCoro::Task<std::optional<AvatarChoices>> wholeProfile();
    QCoro::Task<NameChangeOutcome> setDisplayName(QString name);
    QCoro::Task<BioOutcome> setBio(QString text);
    // Bytes already made a JPEG by the caller.
    QCoro::Task<AvatarUploadOutcome> uploadAvatarForOutcome(QByteArray jpeg);
    QCoro::Task<bool> setPrivacy(QString privacy);
    QCoro::Task<bool> setAvatarPreset(QString presetKey);
    QCoro::Task<bool> deletePicture(qint64 pictureId);
    QCoro::Task<bool> usePicture(qint64 pictureId);
    QCoro::Task<bool> setAcceptsWhisper(bool on);
    QCoro::Task<bool> setAcceptsCallsOnChannel(bool on);

    // Addresses of the own pictures and of a preset, without the token (the picture store adds
    // it when it fetches). None without a stored token, for an id below 1 or an empty key.
    QCoro::Task<std::optional<QString>> myPictureUrl(qint64 pictureId);
    QCoro::Task<std::optional<QString>> presetImageUrl(QString presetKey);

    static inline const QString avatarPrivacyKey = QStringLiteral("avatar_privacy");

private:
    // POSTs the body with the session token added; the answer of any 2xx status, or none for a
    // missing token. Failures throw HttpRequestError for the callers that tell 403 apart.
    QCoro::Task<std::optional<HttpResponse>> post(QString path, QVariantMap body);
    QCoro::Task<bool> postForOk(QString path, QVariantMap body);
    QCoro::Task<std::optional<QString>> addressUnder(QString path);

    SharedPrefsStorageService &_prefs;
};

// Raised after the own name, bio or picture changed; views that show them reload.
class OwnProfileSignal : public QObject
{
    Q_OBJECT
public:
    static OwnProfileSignal &instance();

    void changed() { Q_EMIT notified(); }

Q_SIGNALS:
    void notified();

private:
    using QObject::QObject;
};

} // namespace zelmor
