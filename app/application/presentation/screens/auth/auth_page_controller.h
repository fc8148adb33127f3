/*
 * Gives a QML form its texts, errors, status and workflow panel as properties, and turns its
 * button presses into invokable calls. The view writes the texts and then calls submit(), which
 * checks them and starts the private coroutines; their results come back through the same
 * properties. All properties share one notify signal, so any change makes the view read every
 * binding again.
 */
#pragma once

#include "application/presentation/screens/server_setup/sign_in_services.h"
#include "core/time/clock.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

namespace zelmor {

class Cli004AuthPreflightPolicy;
class SharedPrefsStorageService;

// The second sign-in screen: works against the server already trusted, with a login mode and
// a device approval request mode, each behind the attempt windows.
class AuthPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name MEMBER _name NOTIFY changed)
    Q_PROPERTY(QString login MEMBER _login NOTIFY changed)
    Q_PROPERTY(QString password MEMBER _password NOTIFY changed)
    Q_PROPERTY(bool requestMode READ requestMode NOTIFY changed)
    Q_PROPERTY(bool passwordHidden MEMBER _passwordHidden NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
    Q_PROPERTY(bool statusIsLoading READ statusIsLoading NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString loginError READ loginError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    // The workflow panel: trusted bootstrap, route label and diagnostic code.
    Q_PROPERTY(bool trustedReady READ trustedReady NOTIFY changed)
    Q_PROPERTY(QString routeLabel READ routeLabel NOTIFY changed)
    Q_PROPERTY(QString diagnosticCode READ diagnosticCode NOTIFY changed)

public:
    explicit AuthPageController(QObject *parent = nullptr);
    AuthPageController(std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, Clock &clock, QObject *parent = nullptr);
    // Defined in the source file because the preflight policy is only forward declared here, and a
    // unique_ptr needs the complete type to delete it.
    ~AuthPageController() override;

    Q_INVOKABLE void switchMode(bool request);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openTrustedSetup();
    Q_INVOKABLE void forgotPassword();
    // Re-reads the stored server choice for the panel.
    Q_INVOKABLE void refreshContext();

    [[nodiscard]] bool requestMode() const { return _requestMode; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] bool hasStatus() const { return _hasStatus; }
    [[nodiscard]] QString statusMessage() const { return _status.message; }
    [[nodiscard]] bool statusIsError() const { return _status.isError; }
    [[nodiscard]] bool statusIsLoading() const { return _status.isLoading; }
    [[nodiscard]] QString nameError() const { return _nameError; }
    [[nodiscard]] QString loginError() const { return _loginError; }
    [[nodiscard]] QString passwordError() const { return _passwordError; }
    [[nodiscard]] bool trustedReady() const { return _trustedReady; }
    [[nodiscard]] QString routeLabel() const { return _routeLabel; }
    [[nodiscard]] QString diagnosticCode() const { return _diagnosticCode; }
    // Sets all three texts with a single changed(), where writing the properties one by one would
    // signal for each that differs.
    void setTexts(const QString &name, const QString &login, const QString &password);

    // Field checks: the localised message, or empty when the text passes.
    static QString validateName(const QString &text, bool requestMode);
    static QString validateLogin(const QString &text, bool requestMode);
    static QString validatePassword(const QString &text);
    static bool looksLikeContact(const QString &text);
    static QString accountStatusMessage(const AccountProfileEntity &account);
    static QString registrationStatusMessage(const AccountProfileEntity &account);

Q_SIGNALS:
    void changed();

private:
    // Both flags false means plain information. A loading status is replaced by the result of the
    // request.
    struct Status
    {
        QString message;
        bool isError = false;
        bool isLoading = false;
    };
    QCoro::Task<> run();
    QCoro::Task<> loginWithCustomerPanel(QString login, QString password);
    QCoro::Task<> requestDeviceRegistration(QString name, QString contact);
    void showStatus(const QString &text, bool error);
    void setStatus(std::optional<Status> status);

    std::shared_ptr<SignInServices> _services;
    // Borrowed, not owned: the store has to outlive the controller.
    SharedPrefsStorageService &_prefs;
    std::unique_ptr<Cli004AuthPreflightPolicy> _preflight;
    // Kept as typed; trimming happens in the checks and when the request is sent, and the password
    // is never trimmed for sending.
    QString _name, _login, _password;
    bool _requestMode = false;
    // Used by the view alone; no method of the controller reads it.
    bool _passwordHidden = true;
    // True only while a server request is running, not during the field checks or the preflight.
    bool _busy = false;
    // Kept apart from the status because an empty Status cannot say whether one is set.
    bool _hasStatus = false;
    Status _status;
    // Empty means the field passed its last check or was not checked yet.
    QString _nameError, _loginError, _passwordError;
    bool _trustedReady = false;
    QString _routeLabel, _diagnosticCode;
};

} // namespace zelmor
