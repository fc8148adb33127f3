#pragma once

#include "application/presentation/screens/server_setup/sign_in_services.h"

#include <QObject>
#include <QQmlEngine>

namespace zelmor {

class SharedPrefsStorageService;

// The password change screen: a new password twice, sent once; every way out signs out and
// returns to the sign-in page.
class ChangePasswordController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString newPassword MEMBER _newPassword NOTIFY changed)
    Q_PROPERTY(QString confirmation MEMBER _confirmation NOTIFY changed)
    Q_PROPERTY(bool showNew MEMBER _showNew NOTIFY changed)
    Q_PROPERTY(bool showConfirmation MEMBER _showConfirmation NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The outcome shown in the failure note; empty when none.
    Q_PROPERTY(QString lastOutcome READ lastOutcome NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    // Its text key, so the note follows a change of language.
    Q_PROPERTY(QString failureKey READ failureKey NOTIFY changed)
    Q_PROPERTY(bool retryLabel READ retryLabel NOTIFY changed)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY changed)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY changed)

public:
    explicit ChangePasswordController(QObject *parent = nullptr);
    ChangePasswordController(std::shared_ptr<SignInServices> services, SharedPrefsStorageService &prefs, QObject *parent = nullptr);

    Q_INVOKABLE void submit();
    Q_INVOKABLE void leaveForSignIn();
    // System back: leaves for sign-in unless a request runs.
    Q_INVOKABLE void back();

    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] QString lastOutcome() const { return _lastOutcome; }
    [[nodiscard]] QString failureText() const;
    [[nodiscard]] QString failureKey() const { return _lastOutcome.isEmpty() ? QString() : messageKeyFor(_lastOutcome); }
    [[nodiscard]] bool retryLabel() const;
    [[nodiscard]] QString newPasswordError() const { return _newPasswordError; }
    [[nodiscard]] QString confirmationError() const { return _confirmationError; }
    void setTexts(const QString &newPassword, const QString &confirmation);

    static QString messageKeyFor(const QString &outcome);
    // The outcome's name as QML and the failure note read it ("changed", "tooShort", ...).
    static QString outcomeName(PasswordChangeOutcome outcome);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run();
    QCoro::Task<> leave(QString notice);
    QCoro::Task<> rememberNewPassword();

    std::shared_ptr<SignInServices> _services;
    SharedPrefsStorageService &_prefs;
    QString _newPassword, _confirmation;
    bool _showNew = false, _showConfirmation = false;
    bool _busy = false;
    QString _lastOutcome;
    QString _newPasswordError, _confirmationError;
};

} // namespace zelmor
