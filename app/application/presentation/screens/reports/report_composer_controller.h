#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The "Report a problem" sheet's state: the chosen kind, the two texts, the picture and the send.
class ReportComposerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "app", "channel", "conversation" or "other".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString picturePath READ picturePath NOTIFY changed)
    Q_PROPERTY(QString pictureName READ pictureName NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)

public:
    explicit ReportComposerController(QObject *parent = nullptr);

    [[nodiscard]] QString kind() const { return _kind; }
    void setKind(const QString &kind);
    [[nodiscard]] QString summary() const { return _summary; }
    void setSummary(const QString &text);
    [[nodiscard]] QString description() const { return _description; }
    void setDescription(const QString &text);
    [[nodiscard]] QString picturePath() const { return _picturePath; }
    [[nodiscard]] QString pictureName() const { return _pictureName; }
    [[nodiscard]] bool sending() const { return _sending; }
    [[nodiscard]] bool canSend() const;

    // A file the picker chose; an empty or blank choice changes nothing.
    Q_INVOKABLE void pictureChosen(const QUrl &file);
    Q_INVOKABLE void removePicture();
    Q_INVOKABLE void send();

Q_SIGNALS:
    void changed();
    // The sheet closes itself with the result.
    void finished(bool sent);

private:
    QString _kind = QStringLiteral("app");
    QString _summary;
    QString _description;
    QString _picturePath;
    QString _pictureName;
    bool _sending = false;
};

} // namespace zelmor
