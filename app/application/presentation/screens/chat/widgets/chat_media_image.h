#pragma once

// One picture of a message, read through the chat picture store and decoded off the UI thread.
// The QML view ChatMediaImage puts the blurred preview, the spinner and the refusal face around it.
#include "application/presentation/screens/chat/chat_thread_port.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class ChatMediaStore;

// Where a picture's media facts come from when its message is not in a thread (the shared
// pictures of the information page).
class ChatMediaFacts
{
public:
    virtual ~ChatMediaFacts() = default;
    [[nodiscard]] virtual std::optional<ChatMedia> mediaOf(qint64 messageId) const = 0;
};

class ChatMediaPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The thread whose message this is, and the message.
    Q_PROPERTY(ChatThreadPort *port READ port WRITE setPort NOTIFY inputsChanged)
    Q_PROPERTY(qint64 messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
    // "thumb", "poster" or "original".
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY inputsChanged)
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    // Reports the decoded picture's pixel size through shapeLearned.
    Q_PROPERTY(bool learnShape READ learnShape WRITE setLearnShape NOTIFY fitChanged)
    // No answer yet.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // A picture is drawn.
    Q_PROPERTY(bool showing READ showing NOTIFY stateChanged)
    // The refusal's words and icon when the picture is not shown and not loading.
    Q_PROPERTY(QString refusalWords READ refusalWords NOTIFY stateChanged)
    Q_PROPERTY(QString refusalIcon READ refusalIcon NOTIFY stateChanged)
    // The picture is clipped to these corners ({topLeft, topRight, bottomLeft, bottomRight}); square when empty.
    Q_PROPERTY(QVariantMap corners READ corners WRITE setCorners NOTIFY fitChanged)
    // Read instead of the port when set: an object that is also a ChatMediaFacts.
    Q_PROPERTY(QObject *facts READ facts WRITE setFacts NOTIFY inputsChanged)
public:
    enum class Fit { Cover, Contain };
    Q_ENUM(Fit)

    explicit ChatMediaPicture(QQuickItem *parent = nullptr);
    ~ChatMediaPicture() override;

    [[nodiscard]] ChatThreadPort *port() const { return _port; }
    void setPort(ChatThreadPort *port);
    [[nodiscard]] qint64 messageId() const { return _messageId; }
    void setMessageId(qint64 id);
    [[nodiscard]] QString size() const { return _size; }
    void setSize(const QString &size);
    [[nodiscard]] Fit fit() const { return _fit; }
    void setFit(Fit fit);
    [[nodiscard]] QVariantMap corners() const { return _corners; }
    void setCorners(const QVariantMap &corners);
    [[nodiscard]] bool learnShape() const { return _learnShape; }
    void setLearnShape(bool learn);
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool showing() const { return !_image.isNull(); }
    [[nodiscard]] QString refusalWords() const;
    [[nodiscard]] QString refusalIcon() const;
    // The media key of the picture drawn now (tests).
    [[nodiscard]] QString shownKey() const { return _shownKey; }

    void paint(QPainter *painter) override;
    void componentComplete() override;

    [[nodiscard]] QObject *facts() const { return _facts; }
    void setFacts(QObject *facts);

    // Tests give a store of their own.
    void useStore(ChatMediaStore &store) { _store = &store; }

signals:
    void inputsChanged();
    void fitChanged();
    void stateChanged();
    // The store or the server refused the picture (its MediaRefusal as a number).
    void refused(int refusal);
    void shapeLearned(int width, int height);

private:
    void load();
    QCoro::Task<> loadAsync(quint64 request, QString key);
    [[nodiscard]] std::optional<ChatMedia> _mediaNow() const;
    QPointer<QObject> _facts;

    ChatMediaStore *_store;
    QPointer<ChatThreadPort> _port;
    qint64 _messageId = 0;
    QString _size = QStringLiteral("thumb");
    Fit _fit = Fit::Cover;
    bool _learnShape = false;
    QVariantMap _corners;
    bool _complete = false;
    bool _loading = true;
    int _refusal = -1;
    QString _key; // media id and size asked for
    QString _shownKey;
    QImage _image;
    quint64 _request = 0;
};

// Clips to `box` with the corners {topLeft, topRight, bottomLeft, bottomRight}; square when empty.
void clipToCorners(QPainter &painter, const QRectF &box, const QVariantMap &corners);
// The picture scaled into or over `box`.
QRectF fittedRect(const QSizeF &picture, const QRectF &box, bool cover);

} // namespace zelmor
