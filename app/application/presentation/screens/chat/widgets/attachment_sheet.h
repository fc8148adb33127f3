#pragma once

// What the attachment sheet offers and answers: the kinds the account may send, the choices at
// the sheet's foot, the files of the received folder and the colleague cards.
#include "core/chat/chat_attachment.h"
#include "core/chat/chat_message.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class QJSEngine;
class QQmlEngine;

namespace zelmor {

class AppPermissions;
class Clock;

struct AttachmentOptions
{
    bool pictures = false;
    bool videos = false;
    bool files = false;

    static AttachmentOptions from(const AppPermissions &permissions);
    [[nodiscard]] QList<ChatAttachmentKind> available() const;
    [[nodiscard]] bool any() const { return !available().isEmpty(); }
};

enum class AttachmentChoice { gallery, file, location, contact };

// "gallery", "file", ...: the keys' suffix and the word QML passes back.
QString attachmentChoiceName(AttachmentChoice choice);
std::optional<AttachmentChoice> attachmentChoiceNamed(const QString &name);
QString attachmentChoiceLabel(AttachmentChoice choice);
QString attachmentChoiceAccent(AttachmentChoice choice);

// What the thread hands the sheet: the kinds and whether places and cards may go.
struct AttachmentOffer
{
    AttachmentOptions options;
    bool canSendContact = false;
    bool canSendLive = false;
    bool canSendLocation = false;

    static AttachmentOffer from(const AppPermissions &permissions);
    // In the foot's order; empty when the sheet should not open.
    [[nodiscard]] QList<AttachmentChoice> choices() const;
    // The gallery card's line under its title.
    [[nodiscard]] QString galleryLine() const;
    // For the sheet: {choices: [{name, label, accent}], galleryLine, canSendLive}.
    [[nodiscard]] QVariantMap toMap() const;
};

// One file of the received folder.
struct SavedFile
{
    QString file;
    qint64 size = 0;
    QDateTime modified;

    // The last path segment without a leading "digits_" prefix.
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString sizeText() const { return sizeText(size); }
    static QString sizeText(qint64 bytes);
    // "3 Mar", with the year when it is not `now`'s year; both read in local time.
    [[nodiscard]] QString when(const QDateTime &now) const;
    // "pdf", "article", "table", "slides", "zip", "audio", "film", "picture" or "file".
    [[nodiscard]] QString icon() const;
};

// The regular files directly in `folder`, newest first; empty when it is missing, not a folder
// or cannot be read.
QList<SavedFile> savedFilesIn(const QString &folder);

// The Recent files list: reads the received folder off the UI thread, and stops waiting after
// 6 s even when the read has not ended.
class FilesToAttachController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{path, name, sizeText, size, when, icon}], newest first.
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
public:
    static constexpr qint64 guardMs = 6'000;
    explicit FilesToAttachController(QObject *parent = nullptr);
    ~FilesToAttachController() override;

    [[nodiscard]] QVariantList files() const { return _files; }
    [[nodiscard]] bool loading() const { return _loading; }
    // Reads the folder; the received folder when `folder` is empty.
    Q_INVOKABLE void read(const QString &folder = {});
    // What a picked path is handed back as: {path, name, size}.
    Q_INVOKABLE static QVariantMap pickedFrom(const QUrl &url);

signals:
    void changed();

private:
    void took(const QList<SavedFile> &files);
    QVariantList _files;
    bool _loading = true;
    bool _read = false;
    quint64 _guard = 0;
    Clock *_clock = nullptr;
};

namespace ContactCard {
// The card's (name, user id) of a contact body, or none for every other body.
std::optional<std::pair<QString, qint64>> parse(const QString &body);
// The body the thread sends for a card.
QString bodyFor(const PeerCard &person);
} // namespace ContactCard

// The people a search shows, in their order.
QList<PeerCard> peopleShown(const QList<PeerCard> &people, const QString &query);
QVariantMap peerCardToMap(const PeerCard &person);
PeerCard peerCardFromMap(const QVariantMap &map);

class AttachmentRules : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AttachmentRules)
    QML_SINGLETON
public:
    static AttachmentRules *create(QQmlEngine *, QJSEngine *);
    // [{userId, displayName, handle}] filtered by the search text.
    Q_INVOKABLE static QVariantList peopleShown(const QVariantList &people, const QString &query);
    // The card's letter: the first character of the trimmed name in upper case, or "?".
    Q_INVOKABLE static QString initialOf(const QString &name);

private:
    explicit AttachmentRules(QObject *parent);
};

} // namespace zelmor
