#pragma once

// The small card about one person raised from the bottom of the screen: picture, name, a line,
// and "Message" and "Call" as far as the account may.
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class PersonProfileSheet
{
public:
    static inline const QString screenFile = QStringLiteral("qrc:/Zelmor/application/presentation/screens/calling/PersonProfileSheet.qml");

    struct Named
    {
        QString avatarUrl;
        QString name;
        QString subtitle;
        qint64 userId = 0;
    };
    // Shows the sheet over the window of `context` (an item); completes when it is closed.
    static QCoro::Task<> open(QObject *context, Named named);
    // "Message": the chats tab opens the private conversation; every page above the first goes.
    static void message(qint64 userId, const QString &name);
};

// What the sheet's QML asks: the capabilities at each drawing, the actions, and opening it.
class PersonProfileSheets : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PersonProfileSheets)
    QML_SINGLETON
public:
    static PersonProfileSheets *create(QQmlEngine *, QJSEngine *);

    // "chat_tab" with private chat and sending text.
    Q_INVOKABLE static bool mayMessage();
    Q_INVOKABLE static bool mayCall();
    Q_INVOKABLE static void message(qint64 userId, const QString &name) { PersonProfileSheet::message(userId, name); }
    // "Call": the usual confirmed call, through a launcher that lives with `context` (the sheet
    // itself is gone by then).
    Q_INVOKABLE static void call(QObject *context, const QString &name, qint64 userId);
    // For a person of the members map: the picture address is asked for only when `hasAvatar`.
    Q_INVOKABLE static void openPerson(QObject *context, qint64 userId, const QString &name, const QString &subtitle, bool hasAvatar);
    // Named values "avatarUrl", "name", "subtitle", "userId".
    Q_INVOKABLE static void open(QObject *context, const QVariantMap &named);

private:
    explicit PersonProfileSheets(QObject *parent);
};

} // namespace zelmor
