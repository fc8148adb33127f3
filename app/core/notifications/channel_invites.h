#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// One invitation as the server describes it.
struct ChannelInvite
{
    qint64 invitationId = 0;
    QString channelId;
    QString channelName;
    QString status;
    QString inviterName = QStringLiteral("A colleague");
    qint64 inviterId = 0;
    QString inviteeName = QStringLiteral("They");
    qint64 expiresIn = 0;
    QString declineReason;

    // None for a value that is not an object or an id not above 0. Throws FormatError when
    // "invitation_id", "inviter_id", "invitee_id" or "expires_in" holds something but a number.
    static std::optional<ChannelInvite> fromJson(const QVariant &value);
    [[nodiscard]] bool isPending() const { return status == QLatin1String("pending"); }
    // What the inviter is told; none for pending, cancelled and unknown states.
    [[nodiscard]] std::optional<QString> outcomeLine() const;
    // The wire form fromJson reads back (handed to the invitation screen through the router).
    [[nodiscard]] QVariantMap toJson() const;
};

enum class InviteRefusal { none, notAllowedThere, notYours, failed };

struct InviteResult
{
    std::optional<ChannelInvite> invite;
    InviteRefusal refusal = InviteRefusal::failed;
};

struct IncomingInvite
{
    std::optional<ChannelInvite> invite;
    bool reachable = false;
};

// The invitation calls of the customer API. Nothing throws to the caller: results carry every
// failure.
class ChannelInvitesService
{
public:
    explicit ChannelInvitesService(SharedPrefsStorageService &prefs);
    virtual ~ChannelInvitesService() = default;

    QCoro::Task<InviteResult> invite(QString channelId, qint64 userId);
    QCoro::Task<QList<ChannelInvite>> sent();
    // Virtual so screen tests can answer without a server.
    virtual QCoro::Task<IncomingInvite> incomingOrUnreachable();
    virtual QCoro::Task<std::optional<ChannelInvite>> accept(qint64 invitationId);
    virtual QCoro::Task<std::optional<ChannelInvite>> decline(qint64 invitationId, QString reason = {});

private:
    QCoro::Task<std::optional<QVariant>> post(QString path, QVariantMap body);
    QCoro::Task<std::optional<ChannelInvite>> answer(qint64 invitationId, QString verb, QString reason);

    SharedPrefsStorageService &_prefs;
};

// The system notice of an incoming invitation, which this build does not show, and the handling
// of a press on one.
class ChannelInviteNotifications : public QObject
{
    Q_OBJECT
public:
    static inline const QString pendingActionKey = QStringLiteral("channel_invite_pending_action");

    static ChannelInviteNotifications &instance();
    // By the composition root: the preferences, where a press is written down.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);
    void show(const ChannelInvite &) { }
    void takeDown() { }
    static bool isOurs(const std::optional<QString> &notificationId);
    // Throws StateError for a press of ours when nothing was attached.
    void takePress(const QString &notificationId, const std::optional<QString> &action);
    [[nodiscard]] const std::optional<QString> &lastPress() const { return _lastPress; }

Q_SIGNALS:
    void pressed();

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::optional<QString> _lastPress;
};

} // namespace zelmor
