#pragma once

#include "core/notifications/channel_invites.h"
#include "core/time/clock.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace zelmor {

class AppNotifications;
class SharedPrefsStorageService;

// One invitation onto a channel, answered: it rings once, counts its seconds down and closes
// itself after any answer or at zero. An accepted invitation is handed to the talk screen
// through PendingChannelJoin.
class ChannelInviteScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString inviterName READ inviterName NOTIFY inviteChanged)
    // The first character of the trimmed inviter name in upper case, "?" for a blank name.
    Q_PROPERTY(QString inviterInitial READ inviterInitial NOTIFY inviteChanged)
    // The inviter's avatar address; empty when it is not known (the initial shows).
    Q_PROPERTY(QString inviterPicture READ inviterPicture NOTIFY inviteChanged)
    // The channel's name, or its id when the name is empty.
    Q_PROPERTY(QString channelLine READ channelLine NOTIFY inviteChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY viewChanged)
    Q_PROPERTY(QString countdownLine READ countdownLine NOTIFY viewChanged)
    // An answer is on its way: the answers are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY viewChanged)
    // The reasons of "No, and say why", in the sheet's order.
    Q_PROPERTY(QStringList reasons READ reasons CONSTANT)

public:
    static constexpr int maxSeconds = 3600;
    static inline const QString goneText = QStringLiteral("That invitation has already ended.");
    static inline const QString goneKey = QStringLiteral("invite-gone");

    struct Dependencies
    {
        std::shared_ptr<ChannelInvitesService> service;
        AppNotifications *notifications = nullptr;
        Clock *clock = nullptr;
        // Names the server whose avatar address the inviter's picture has; none: no picture.
        std::shared_ptr<SharedPrefsStorageService> prefs = nullptr;
    };

    explicit ChannelInviteScreenController(QObject *parent = nullptr);
    ChannelInviteScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~ChannelInviteScreenController() override;

    // The screen is first shown with its invitation (the wire form ChannelInvite::toJson gives).
    Q_INVOKABLE void start(const QVariant &invite);
    void start(const ChannelInvite &invite);

    [[nodiscard]] QString inviterName() const { return _invite.inviterName; }
    [[nodiscard]] QString inviterInitial() const;
    [[nodiscard]] QString inviterPicture() const;
    [[nodiscard]] QString channelLine() const;
    [[nodiscard]] int secondsLeft() const { return _secondsLeft; }
    [[nodiscard]] QString countdownLine() const;
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] static QStringList reasons();

    Q_INVOKABLE void join();
    Q_INVOKABLE void decline(const QString &reason = {});
    // "No, and say why": asks the page for the reason sheet.
    Q_INVOKABLE void declineWithAReason();
    // The sheet closed with this reason.
    Q_INVOKABLE void reasonChosen(const QString &reason);
    // The page went without an answer (back).
    Q_INVOKABLE void dispose();

    QCoro::Task<> joinAsync();
    QCoro::Task<> declineAsync(QString reason);

Q_SIGNALS:
    void inviteChanged();
    void viewChanged();
    void reasonSheetRequested();
    // The screen closes itself.
    void closeRequested();

private:
    [[nodiscard]] bool _shown() const { return !_disposed && !_closed; }
    void _tick();
    void _close();

    Dependencies _deps;
    ChannelInvite _invite;
    int _secondsLeft = 0;
    bool _busy = false;
    bool _closed = false;
    bool _disposed = false;
    std::unique_ptr<Ticker> _ticker;
};

} // namespace zelmor
