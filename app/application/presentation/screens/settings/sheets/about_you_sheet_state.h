#pragma once

#include "application/presentation/screens/ptt/me_tab_rules.h"
#include "core/profile/customer_profile_service.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// What is wrong with a name the user typed (trimmed, counted in UTF-16 units); empty when
// nothing is.
QString wrongWithTheName(const QString &name);

// The note under the about field: the server's bio message (waiting or not), else the review
// note; empty for none.
struct AboutYouNote
{
    QString text;
    bool waiting = false;
};
AboutYouNote aboutYouBioNote(const std::optional<AvatarChoices> &situation);
// The note that replaces the about field when the operator turned writing off.
QString aboutYouBioOffNote(bool mayChangeName);

// The about-you sheet: the name and the few words about the user, with a live preview, sent
// through the profile service. AboutYouSheet.qml lays it out.
class AboutYouSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Me tab")
    // The two fields, as typed.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY changed)
    // The card's other lines.
    Q_PROPERTY(QString handle READ handle CONSTANT)
    // Role and team, non-blank ones joined by "  ·  ".
    Q_PROPERTY(QString labels READ labels CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool mayChangeName READ mayChangeName NOTIFY changed)
    Q_PROPERTY(bool mayWriteBio READ mayWriteBio NOTIFY changed)
    Q_PROPERTY(int bioMost READ bioMost NOTIFY changed)
    // The note under the about field (or in its place).
    Q_PROPERTY(QString bioNote READ bioNote NOTIFY changed)
    Q_PROPERTY(bool bioNoteWaiting READ bioNoteWaiting NOTIFY changed)

public:
    struct Inputs
    {
        QString displayName;
        QString handle;
        QString role;
        QString team;
        // The own about text, used when the situation cannot be read.
        QString ownBio;
    };
    AboutYouSheetState(std::shared_ptr<SharedPrefsStorageService> prefs, Inputs inputs, QObject *parent = nullptr);

    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] QString about() const { return _about; }
    void setAbout(const QString &about);
    [[nodiscard]] QString handle() const { return _inputs.handle; }
    [[nodiscard]] QString labels() const;
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool saving() const { return _saving; }
    [[nodiscard]] QString error() const { return _error; }
    [[nodiscard]] bool mayChangeName() const { return !_situation || _situation->mayChangeName; }
    [[nodiscard]] bool mayWriteBio() const { return !_situation || _situation->mayWriteBio; }
    [[nodiscard]] int bioMost() const { return _situation ? _situation->bioMost : 180; }
    [[nodiscard]] QString bioNote() const;
    [[nodiscard]] bool bioNoteWaiting() const { return aboutYouBioNote(_situation).waiting; }

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // After the change-picture action.
    Q_INVOKABLE void reload();

    QCoro::Task<> load();
    QCoro::Task<> saveAsync();

Q_SIGNALS:
    void changed();
    // The sheet's answer: true with the result (the sheet closes), or false for none.
    void answered(bool saved);
    // Changes the server took outside an answer: a name saved with an about text that was
    // refused (the sheet stays open), or a save that ended after the sheet was dismissed.
    void tookChanges();

public:
    // The result of the last answer or `tookChanges`.
    [[nodiscard]] AboutYouResult result() const { return _result; }

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<CustomerProfileService> _service;
    Inputs _inputs;
    QString _name;
    QString _about;
    std::optional<AvatarChoices> _situation;
    QString _lastLoaded;
    bool _loading = true;
    bool _saving = false;
    bool _closed = false;
    QString _error;
    AboutYouResult _result;
    QMetaObject::Connection _signal;
};

} // namespace zelmor
