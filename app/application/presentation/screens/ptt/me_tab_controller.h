#pragma once

#include "application/presentation/screens/ptt/me_tab_accounts.h"
#include "application/presentation/screens/ptt/me_tab_rules.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/settings/sheets/about_you_sheet_state.h"
#include "application/presentation/screens/settings/sheets/avatar_choice_sheet_state.h"
#include "application/presentation/screens/settings/sheets/picture_crop_sheet_state.h"
#include "core/profile/own_picture.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

class QQuickItem;

namespace zelmor {

class AppNotifications;
class AppRouter;
class SharedPrefsStorageService;

// The Me tab's state: the user card, the saved accounts, the way-in tiles and the sign-out.
// ProfileAndSettingsTab.qml lays it out. The card is read again from the store and the own
// profile facts on every change of either; nothing is kept between builds of the tab.
class MeTabController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The signed-in frame: its role and team texts, its Me-news flag and its actions.
    Q_PROPERTY(zelmor::PttHomeShellState *frame READ frame WRITE setFrame NOTIFY frameChanged)
    // The tab is on screen; an operation that finds it gone after a wait does nothing visible.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

    // The card: the name (never empty: "Guest"), the picture's initial, the derived role and team
    // labels, the ranks for the ring and badges, handle, about text and the two notes.
    Q_PROPERTY(QString name READ name NOTIFY cardChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY cardChanged)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY cardChanged)
    Q_PROPERTY(QString teamLabel READ teamLabel NOTIFY cardChanged)
    Q_PROPERTY(int rank READ rank NOTIFY cardChanged)
    Q_PROPERTY(int teamRank READ teamRank NOTIFY cardChanged)
    Q_PROPERTY(QString handle READ handle NOTIFY cardChanged)
    Q_PROPERTY(QString bio READ bio NOTIFY cardChanged)
    Q_PROPERTY(QString reviewNote READ reviewNote NOTIFY cardChanged)
    Q_PROPERTY(bool pictureHidden READ pictureHidden NOTIFY cardChanged)
    // The channel, room or connection code the device is on; empty for none.
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY cardChanged)
    // "auth_mode" is "logged_in": no guest pill.
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY cardChanged)

    // The picture this device keeps: "initial", "file", "bytes" or "preset"; the file or data
    // URL of the first two, with the file's scale and quarter turns; the preset's address.
    Q_PROPERTY(QString keptKind READ keptKind NOTIFY pictureChanged)
    Q_PROPERTY(QString keptSource READ keptSource NOTIFY pictureChanged)
    Q_PROPERTY(qreal keptScale READ keptScale NOTIFY pictureChanged)
    Q_PROPERTY(int keptTurns READ keptTurns NOTIFY pictureChanged)
    // The server's picture of the user: drawn over the kept one once it loads; "" for none.
    Q_PROPERTY(QString avatarAddress READ avatarAddress NOTIFY pictureChanged)

    // The rows of the accounts section: maps with id, name, initial, email, connection, active.
    // Empty unless at least two accounts are signed in here.
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
    // True until the first load of the section finished: the section shows nothing meanwhile.
    Q_PROPERTY(bool accountsLoading READ accountsLoading NOTIFY accountsChanged)

public:
    static inline const QString reportKey = QStringLiteral("report-sent");
    static inline const QString signOutKey = QStringLiteral("sign-out");
    static inline const QString reportSent = QStringLiteral("Thanks \u2014 your report was sent.");
    static inline const QString reportFailed = QStringLiteral("Couldn't send the report. Check your connection and try again.");
    static inline const QString signedOut = QStringLiteral("Signed out.");
    static inline const QString signedOutUnreachable
        = QStringLiteral("Signed out on this device. The server could not be reached, so the session may stay open until it expires.");

    struct Dependencies
    {
        std::shared_ptr<SharedPrefsStorageService> prefs;
        std::shared_ptr<MeTabAccounts> accounts;
        AppRouter *router = nullptr;
        AppNotifications *toasts = nullptr;
    };
    static Dependencies productionDependencies();

    explicit MeTabController(QObject *parent = nullptr);
    MeTabController(Dependencies dependencies, QObject *parent = nullptr);
    ~MeTabController() override;

    [[nodiscard]] PttHomeShellState *frame() const { return _frame; }
    void setFrame(PttHomeShellState *frame);
    [[nodiscard]] bool shown() const { return _shown; }
    void setShown(bool shown);

    [[nodiscard]] QString name() const { return _card.name; }
    [[nodiscard]] QString initial() const { return accountInitial(_card.name); }
    [[nodiscard]] QString roleLabel() const { return _card.roleLabel; }
    [[nodiscard]] QString teamLabel() const { return _card.teamLabel; }
    [[nodiscard]] int rank() const { return _card.rank; }
    [[nodiscard]] int teamRank() const { return _card.teamRank; }
    [[nodiscard]] QString handle() const { return _card.handle; }
    [[nodiscard]] QString bio() const { return _card.bio; }
    [[nodiscard]] QString reviewNote() const { return _card.reviewNote; }
    [[nodiscard]] bool pictureHidden() const { return _card.pictureHidden; }
    [[nodiscard]] QString connectionLabel() const { return _connection; }
    [[nodiscard]] bool loggedIn() const { return _loggedIn; }
    [[nodiscard]] QString keptKind() const;
    [[nodiscard]] QString keptSource() const { return _onThisDevice.value; }
    [[nodiscard]] qreal keptScale() const { return _onThisDevice.scale; }
    [[nodiscard]] int keptTurns() const { return _onThisDevice.quarterTurns; }
    [[nodiscard]] QString avatarAddress() const { return _avatarAddress; }
    [[nodiscard]] QVariantList accounts() const { return _accounts; }
    [[nodiscard]] bool accountsLoading() const { return _accountsLoading; }

    // Reads the card again from the store and the own profile facts.
    Q_INVOKABLE void rebuild();
    // Loads the accounts section (on first showing and after a removal).
    Q_INVOKABLE void loadAccounts();
    Q_INVOKABLE void switchAccount(const QString &accountId);
    // The remove dialog's text for a row.
    Q_INVOKABLE QString removeQuestion(const QString &accountId) const;
    // The remove dialog answered "Remove".
    Q_INVOKABLE void removeAccount(const QString &accountId);
    Q_INVOKABLE void addAccount();
    // "Sign out": asks, then runs the sequence under the holding card over `context`'s window.
    Q_INVOKABLE void signOut(QQuickItem *context);

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openCallHistory();
    Q_INVOKABLE void openNotices();
    // The report sheet closed: true sent, false failed, undefined dismissed.
    Q_INVOKABLE void reportAnswered(const QVariant &sent);
    // "Edit profile": the about-you sheet (`aboutYouSheetOpened`).
    Q_INVOKABLE void editProfile();
    // "Change picture": the choice sheet (`choiceSheetOpened`); an own picture then goes through
    // the file dialog (`pictureFileAsked`) and the crop sheet (`cropSheetOpened`).
    Q_INVOKABLE void changePicture();
    // The file dialog's choice.
    Q_INVOKABLE void pictureFileChosen(const QUrl &file);
    // A tap on the card's picture: the own pictures in the viewer (`picturesToLookAt`).
    Q_INVOKABLE void lookAtMyPicture();

    // The choice sheet's answers, the first and any later ones.
    QCoro::Task<> choiceAnswered(std::optional<AvatarChoice> choice);
    QCoro::Task<> readPickedPicture(QString path);
    // The crop sheet's cut-out: kept (unless reviewed), then uploaded.
    QCoro::Task<> cropAnswered(QByteArray png, bool reviewed);
    QCoro::Task<> uploadAvatar(QByteArray png);
    QCoro::Task<> lookAtMyPictureAsync();
    QCoro::Task<> loadAvatarAddress();

    // The about-you sheet's answer: stores the name and raises the own-profile signal even when
    // the tab has gone meanwhile (the server already took it); the toast and refresh need the tab.
    QCoro::Task<> aboutYouAnswered(std::optional<AboutYouResult> result);

    QCoro::Task<> loadAccountsAsync();
    QCoro::Task<> switchAccountAsync(QString accountId);
    QCoro::Task<> removeAccountAsync(QString accountId);
    QCoro::Task<> confirmAndSignOut(QQuickItem *context);

Q_SIGNALS:
    void frameChanged();
    void shownChanged();
    void cardChanged();
    void accountsChanged();
    void pictureChanged();
    void choiceSheetOpened(zelmor::AvatarChoiceSheetState *sheet);
    void aboutYouSheetOpened(zelmor::AboutYouSheetState *sheet);
    void pictureFileAsked();
    void cropSheetOpened(zelmor::PictureCropSheetState *sheet);
    void picturesToLookAt(const QStringList &pictures, const QString &title, const QString &subtitle);

private:
    void _openRoute(const QString &name, const QString &what);
    void _notInThisBuild(const QString &what);
    void _refreshConnection();
    void _toast(const QString &text, const QString &icon, const QString &key);
    [[nodiscard]] std::optional<AccountProfileEntity> _account(const QString &id) const;

    Dependencies _deps;
    QPointer<PttHomeShellState> _frame;
    QMetaObject::Connection _frameRole;
    bool _shown = true;
    MeCardFacts _card;
    QString _connection;
    bool _loggedIn = false;
    QList<AccountProfileEntity> _kept;
    QVariantList _accounts;
    bool _accountsLoading = true;
    QMetaObject::Connection _noticesWatch;
    OwnPictureSource _onThisDevice;
    QString _presetKey;
    QString _avatarAddress;
    int _avatarAsk = 0;
};

} // namespace zelmor
