#pragma once

#include "application/domain/entities/participant.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class AppRouter;
class ParticipantsBloc;
class SharedPrefsStorageService;

// Where a participant's picture comes from. Only web addresses are taken from what the server
// says about people; a local file is only ever the user's own stored picture.
struct ParticipantAvatarSource
{
    enum class Kind { none, web, file };
    Kind kind = Kind::none;
    QString source;

    bool operator==(const ParticipantAvatarSource &) const = default;
};

// First match: the participant's own web address; for the user (the stored socket id, and only
// that: a name can be anybody's) the stored local picture when that file exists; for a member
// with an account id, the trusted server's avatar address; else none.
ParticipantAvatarSource participantAvatarSource(const Participant &participant, const SharedPrefsStorageService &prefs);

// The participants page: who is on the joined channel, and whisper to one of them by holding
// their picture. Follows the app-wide ParticipantsBloc; the page creates one and a whisper it
// started never outlives it.
class ParticipantsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{socketId, name, avatarKind ("web", "file" or ""), avatar (a URL), highlighted,
    //   speakerOff, whisperOff, handRaised}] in the roster's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The number of rows; told only when it changes, so a list by count keeps its rows.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A picture is held.
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
    // The server lets people chat privately: each row offers it.
    Q_PROPERTY(bool privateChatAllowed READ privateChatAllowed NOTIFY changed)
    Q_PROPERTY(bool whispering READ whispering NOTIFY changed)

public:
    struct Dependencies
    {
        std::shared_ptr<ParticipantsBloc> participants;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        // Opens the private chat with a person.
        AppRouter *router = nullptr;
    };

    explicit ParticipantsController(QObject *parent = nullptr);
    ParticipantsController(Dependencies dependencies, QObject *parent = nullptr);
    ~ParticipantsController() override;

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool privateChatAllowed() const;
    [[nodiscard]] int count() const;
    [[nodiscard]] bool holding() const { return _held.has_value(); }
    [[nodiscard]] bool whispering() const { return _whispering; }
    [[nodiscard]] std::optional<QString> heldSocketId() const { return _held; }

    // A press on a participant's picture, and its release or cancellation.
    Q_INVOKABLE void pressAvatar(const QString &socketId);
    Q_INVOKABLE void releaseAvatar();
    // The row's private chat button: the chat screen with that person.
    Q_INVOKABLE void openPrivateChat(const QString &socketId);

    void onEarPressed(const QString &socketId);
    void onEarReleased();

Q_SIGNALS:
    void changed();
    void countChanged();

private:
    [[nodiscard]] bool isMine(const QString &socketId) const;
    void _onRoster();

    Dependencies _deps;
    int _count = 0;
    std::optional<QString> _held;
    bool _whispering = false;
    QMetaObject::Connection _subscription;
};

} // namespace zelmor
