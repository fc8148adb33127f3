#pragma once

// Another member as the chat API describes them: the card (cached first), the block and unblock
// button or the note that says why not, the profile rows, and the person's pictures for the
// picture viewer.
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class BlockedUsers;
class MembersNeighbours;
class SharedPrefsStorageService;

class PublicProfilePageController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PublicProfilePageController)
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId NOTIFY changed)
    // The caller's picture address, used only while the page cannot build its own.
    Q_PROPERTY(QString avatarUrl READ avatarUrlInput WRITE setAvatarUrlInput NOTIFY changed)
    // Whether the caller gave a message or a call action.
    Q_PROPERTY(bool hasMessage MEMBER _hasMessage NOTIFY changed)
    Q_PROPERTY(bool hasCall MEMBER _hasCall NOTIFY changed)
    // The page is on screen; answers that land after it went are dropped.
    Q_PROPERTY(bool onScreen MEMBER _onScreen NOTIFY changed)

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The card for the view: displayName, handle, bio, online, presence, rank, teamRank, team,
    // hasAvatar; empty while none is known.
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    Q_PROPERTY(QString pictureAddress READ pictureAddress NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool offersMessage READ offersMessage NOTIFY changed)
    Q_PROPERTY(bool offersCall READ offersCall NOTIFY changed)
    // The block button is shown; otherwise `refusal` says why not.
    Q_PROPERTY(bool offersBlock READ offersBlock NOTIFY changed)
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed)

public:
    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        BlockedUsers *blocked = nullptr;
        std::shared_ptr<MembersNeighbours> members;
        std::function<QCoro::Task<std::optional<PeerCard>>(qint64 userId)> fetchCard;
        // The person's picture addresses, in order, blanks and failures left out.
        std::function<QCoro::Task<QStringList>(qint64 userId)> theirPictures;
        // The person's avatar address on this server; "" while none can be built.
        std::function<QString(qint64 userId)> avatarAddress;
    };

    explicit PublicProfilePageController(QObject *parent = nullptr);
    PublicProfilePageController(Dependencies dependencies, QObject *parent = nullptr);

    // Shows a fresh cached card at once, then loads.
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleBlock();
    Q_INVOKABLE void lookAtTheirPicture();
    // Hands a person to the chats tab (the way every other screen opens a private conversation).
    Q_INVOKABLE bool openPrivateChat(qint64 userId, const QString &name);

    QCoro::Task<> load();
    QCoro::Task<> toggle();
    QCoro::Task<> look();

    [[nodiscard]] qint64 userId() const { return _userId; }
    void setUserId(qint64 id);
    [[nodiscard]] QString avatarUrlInput() const { return _avatarUrlInput; }
    void setAvatarUrlInput(const QString &address);
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] bool blocked() const { return _blocked; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] const std::optional<PeerCard> &peer() const { return _peer; }
    [[nodiscard]] QVariantMap card() const;
    [[nodiscard]] QString pictureAddress() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool offersMessage() const { return _hasMessage && !_blocked; }
    [[nodiscard]] bool offersCall() const { return _hasCall && !_blocked; }
    [[nodiscard]] bool offersBlock() const { return _peer && (_peer->canBlock || _blocked); }
    [[nodiscard]] QString refusal() const;

    // Underscores become blanks, trimmed; "Member" for nothing; the first character upper-cased.
    Q_INVOKABLE static QString prettyRole(const QString &role);
    // The profile rows of a card: {icon, label, value}.
    static QVariantList rowsOf(const PeerCard &card);
    // The presence line of the profile: "Online", "Last seen …" or "Offline".
    static QString presenceOf(const PeerCard &card);

Q_SIGNALS:
    void changed();
    // The person's pictures are ready for the viewer.
    void picturesReady(const QStringList &addresses, const QString &title, const QString &subtitle);

private:
    void _show(const PeerCard &card);

    Dependencies _deps;
    qint64 _userId = 0;
    QString _avatarUrlInput;
    bool _hasMessage = false;
    bool _hasCall = false;
    bool _onScreen = true;
    std::optional<PeerCard> _peer;
    bool _loading = true;
    bool _failed = false;
    bool _blocked = false;
    bool _busy = false;
    bool _looking = false;
};

class AppRouter;

// Hands a person to the chats tab and goes back to the first route; false, with the warning,
// while private chat is turned off for the account.
bool openPrivateChat(const SharedPrefsStorageService &prefs, AppRouter &router, qint64 userId, const QString &name);

} // namespace zelmor
