#pragma once

#include "core/profile/customer_profile_service.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The choice sheet's answer.
struct AvatarChoice
{
    // The ready-made picture now shown; empty otherwise.
    QString key;
    // The user asked to upload an own picture.
    bool ownPicture = false;
    // The server took a change.
    bool applied = false;

    [[nodiscard]] QVariantMap toMap() const;
    static std::optional<AvatarChoice> fromVariant(const QVariant &value);
    bool operator==(const AvatarChoice &) const = default;
};

// Where the viewer opens for a tap on an own picture: the addresses that exist, in order, and
// the tapped one's place among them; none when the tapped one has no address.
struct PictureLook
{
    QStringList addresses;
    int start = 0;
    QString subtitle;
};
std::optional<PictureLook> lookAtOwnPicture(const QList<MyPicture> &pictures, const QHash<qint64, QString> &addresses, qint64 tappedId);

// The avatar choice sheet: the ready-made pictures, the own pictures with their review state,
// who can see the picture, and the way to upload another. AvatarChoiceSheet.qml lays it out. It
// is made and kept by the Me tab, so a change the server accepts after the sheet closed is
// still answered (`answered` then comes again).
class AvatarChoiceSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Me tab")
    // True until the first answer of the server (later reloads keep the old content).
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Maps: key, name, address (may be empty), chosen.
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    // Maps: id, address (may be empty), state, showing, waiting, turnedDown.
    Q_PROPERTY(QVariantList pictures READ pictures NOTIFY changed)
    // The server's note on the picture, and whether it says something waits.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool noteWaiting READ noteWaiting NOTIFY changed)
    Q_PROPERTY(QString privacySays READ privacySays NOTIFY changed)
    Q_PROPERTY(bool privacyHidden READ privacyHidden NOTIFY changed)
    // No answer, or the operator allows own pictures.
    Q_PROPERTY(bool mayUpload READ mayUpload NOTIFY changed)
    // The upload waits for an operator (only with an answer that allows uploads).
    Q_PROPERTY(bool uploadsReviewed READ uploadsReviewed NOTIFY changed)
    // The preset key being applied, or "".
    Q_PROPERTY(QString applying READ applying NOTIFY changed)
    // The own picture being put in use or deleted, or 0.
    Q_PROPERTY(qint64 changing READ changing NOTIFY changed)
    Q_PROPERTY(bool makingVisible READ makingVisible NOTIFY changed)

public:
    AvatarChoiceSheetState(std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent = nullptr);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] QVariantList presets() const;
    [[nodiscard]] QVariantList pictures() const;
    [[nodiscard]] QString note() const { return _choices ? _choices->pictureMessage : QString(); }
    [[nodiscard]] bool noteWaiting() const { return _choices && _choices->pictureState == QLatin1String("pending"); }
    [[nodiscard]] QString privacySays() const { return _choices ? _choices->privacySays : QString(); }
    [[nodiscard]] bool privacyHidden() const { return _choices && _choices->privacyHidden; }
    [[nodiscard]] bool mayUpload() const { return !_choices || _choices->mayUploadPicture; }
    [[nodiscard]] bool uploadsReviewed() const { return _choices && _choices->mayUploadPicture && _choices->reviewRequired; }
    [[nodiscard]] QString applying() const { return _applying; }
    [[nodiscard]] qint64 changing() const { return _changing; }
    [[nodiscard]] bool makingVisible() const { return _makingVisible; }
    // The sheet is gone; answers after this are the late ones.
    [[nodiscard]] bool isClosed() const { return _closed; }
    // Requests under way.
    [[nodiscard]] int running() const { return _running; }

    Q_INVOKABLE void pick(const QString &key);
    Q_INVOKABLE void show(qint64 pictureId);
    // After "Delete" in the dialog.
    Q_INVOKABLE void remove(qint64 pictureId);
    Q_INVOKABLE void letThemSeeIt();
    Q_INVOKABLE void askUpload();
    // The close button, back, a tap beside: the accepted changes or nothing.
    Q_INVOKABLE void close();
    // The viewer's pictures for a tap: {pictures, start, subtitle}, or an empty map.
    Q_INVOKABLE QVariantMap lookAt(qint64 pictureId) const;

    QCoro::Task<> load();
    QCoro::Task<> pickAsync(QString key);
    QCoro::Task<> showAsync(qint64 pictureId);
    QCoro::Task<> removeAsync(qint64 pictureId);
    QCoro::Task<> letThemSeeItAsync();

Q_SIGNALS:
    void changed();
    // The sheet's answer: a map {key, ownPicture, applied}, or null for nothing. The first one
    // closes the sheet; later ones report changes accepted after it closed.
    void answered(const QVariant &choice);
    // Nothing more will come: no request under way after the close.
    void settled();

private:
    void _answer(const std::optional<AvatarChoice> &choice);
    void _ended();
    // Shows or deletes one of the own pictures: `request` asks the server.
    QCoro::Task<> _changeOwnPicture(qint64 pictureId, std::function<QCoro::Task<bool>()> request);
    // An accepted change is answered once the sheet has closed, or shown by a fresh load.
    QCoro::Task<> _afterChange(bool accepted);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<CustomerProfileService> _service;
    std::optional<AvatarChoices> _choices;
    QHash<QString, QString> _presetAddresses;
    QHash<qint64, QString> _pictureAddresses;
    bool _loading = true;
    QString _applying;
    qint64 _changing = 0;
    bool _changed = false;
    bool _makingVisible = false;
    bool _closed = false;
    int _running = 0;
    QMetaObject::Connection _signal;
};

} // namespace zelmor
