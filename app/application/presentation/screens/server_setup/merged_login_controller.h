#pragma once

#include "application/presentation/screens/server_setup/sign_in_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <utility>

namespace zelmor {

class ServerConfigBloc;
class SharedPrefsStorageService;
struct ServerConfigState;

// The server setup and sign-in page: names the server, has it verified and saved, and only
// then runs the pressed action (sign in, guest entry, join request).
class MergedLoginController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString serverText READ serverText WRITE setServerText NOTIFY changed)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool remember MEMBER _remember NOTIFY changed)
    Q_PROPERTY(bool passwordHidden MEMBER _passwordHidden NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QStringList savedDomains READ savedDomains NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString name MEMBER _name NOTIFY changed)
    Q_PROPERTY(QString email MEMBER _email NOTIFY changed)
    Q_PROPERTY(QString joinPassword MEMBER _joinPassword NOTIFY changed)
    Q_PROPERTY(bool joinPasswordHidden MEMBER _joinPasswordHidden NOTIFY changed)
    Q_PROPERTY(bool guestButtonShown READ guestButtonShown NOTIFY changed)
    // Field messages of the sign-in tab; empty when the field passes.
    Q_PROPERTY(QString serverError READ serverError NOTIFY changed)
    Q_PROPERTY(QString userNameError READ userNameError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)

public:
    enum class Pressed { none, signIn, guest, join };

    explicit MergedLoginController(QObject *parent = nullptr);
    MergedLoginController(std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, QObject *parent = nullptr);
    ~MergedLoginController() override;

    // Inputs of the route: the query parameters "import" and "notice".
    Q_INVOKABLE void open(const QString &importValue, const QString &notice);
    // The notice toast; the page calls it after its first frame.
    Q_INVOKABLE void sayWhyWeAreHere();

    Q_INVOKABLE void submit();
    Q_INVOKABLE void guest();
    Q_INVOKABLE void submitJoin();
    Q_INVOKABLE void chooseSavedDomain(const QString &domain);

    // The page's server configuration state holder: the route's, else one of its own from the
    // locator. Without either, the page cannot validate servers and says so.
    Q_INVOKABLE void useServerConfig(QObject *provided);

    [[nodiscard]] QString serverText() const { return _serverText; }
    void setServerText(const QString &text);
    [[nodiscard]] QString userName() const { return _userName; }
    void setUserName(const QString &text);
    [[nodiscard]] QString password() const { return _password; }
    void setPassword(const QString &text);
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] QStringList savedDomains() const { return _savedDomains; }
    [[nodiscard]] int tab() const { return _tab; }
    void setTab(int tab);
    [[nodiscard]] bool guestButtonShown() const { return _guestChecked && _guestAllowed; }
    [[nodiscard]] QString serverError() const { return _serverError; }
    [[nodiscard]] QString userNameError() const { return _userNameError; }
    [[nodiscard]] QString passwordError() const { return _passwordError; }

    static bool looksLikeCode(const QString &text);
    // (panel code, branch code)
    static std::pair<QString, QString> splitCode(const QString &text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadSaved(QString importValue);
    QCoro::Task<> fillFor(QString domain);
    QCoro::Task<> refreshGuestAccess();
    QCoro::Task<> startAction(Pressed pressed);
    QCoro::Task<std::optional<QString>> serverHost();
    QCoro::Task<std::optional<QString>> resolvePanelCode(QString text);
    QCoro::Task<ServerConfigState> validateAndSave(QString host);
    QCoro::Task<> restoreBranchScope();
    QCoro::Task<> loginNow();
    QCoro::Task<> guestNow();
    QCoro::Task<> requestJoinNow();
    [[nodiscard]] std::optional<QString> activeDomain() const;
    void setBusy(bool busy);
    void writeLater(const QString &key, const QString &value);

    std::shared_ptr<SignInServices> _services;
    SharedPrefsStorageService &_prefs;
    QPointer<ServerConfigBloc> _serverConfig;
    std::shared_ptr<ServerConfigBloc> _ownServerConfig;
    QString _notice;
    QString _serverText, _userName, _password;
    bool _remember = true;
    bool _passwordHidden = true;
    bool _busy = false;
    QStringList _savedDomains;
    int _tab = 0;
    QString _name, _email, _joinPassword;
    bool _joinPasswordHidden = true;
    bool _guestChecked = false;
    bool _guestAllowed = false;
    QString _serverError, _userNameError, _passwordError;
};

} // namespace zelmor
