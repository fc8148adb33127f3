#pragma once

// The privacy page's state: who may see the own picture, and the people this user blocked with a
// way to unblock each. It lives while the page is shown; what the server accepted is stored even
// when the page went before the answer came.
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class CustomerChatService;
class CustomerProfileService;
class SharedPrefsStorageService;

class SettingsPrivacyState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The blocked people in the server's order: [{userId, name, initial, busy}].
    Q_PROPERTY(QVariantList blocked READ blocked NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The last read of the list got no answer: the page says so instead of "No blocked users".
    Q_PROPERTY(bool readFailed READ readFailed NOTIFY changed)
    // The label of the stored picture visibility.
    Q_PROPERTY(QString pictureLabel READ pictureLabel NOTIFY changed)

public:
    explicit SettingsPrivacyState(QObject *parent = nullptr);
    SettingsPrivacyState(std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent = nullptr);
    ~SettingsPrivacyState() override;

    [[nodiscard]] QVariantList blocked() const;
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool readFailed() const { return _readFailed; }
    [[nodiscard]] QString pictureLabel() const;

    // Reads the blocked list (on creation, and from "Try again").
    Q_INVOKABLE void load();
    Q_INVOKABLE void unblock(qint64 userId);
    // The visibility the sheet answered; an empty value (dismissed) sends nothing.
    Q_INVOKABLE void choosePicturePrivacy(const QString &value);

    // The badge letter of a display name: its first character in capitals, "?" for a blank name.
    static QString initialOf(const QString &displayName);

    QCoro::Task<> loadAsync();
    QCoro::Task<> unblockAsync(qint64 userId);
    // Sends the value; stores it once the server accepted, whether or not `page` still lives.
    static QCoro::Task<> choosePicturePrivacyAsync(
        QPointer<SettingsPrivacyState> page, std::shared_ptr<SharedPrefsStorageService> prefs, QString value);

signals:
    void changed();

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    // Shared with a read under way, which may outlive the page.
    std::shared_ptr<CustomerChatService> _chat;
    QList<PeerCard> _blocked;
    bool _loading = true;
    bool _readFailed = false;
    QSet<qint64> _unblocking;
    // A newer read supersedes an older one.
    int _readId = 0;
};

} // namespace zelmor
