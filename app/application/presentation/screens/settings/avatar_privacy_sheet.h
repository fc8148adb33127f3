#pragma once

// Who may see the own profile picture: the four choices, the stored one and its label. The sheet
// only answers with a choice; the privacy page sends and stores it.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class SharedPrefsStorageService;

class AvatarPrivacySheet
{
public:
    // The text stored under "avatar_privacy" as it stands, or "branch" when none is stored.
    static QString current(const SharedPrefsStorageService &prefs);
    // The title of the choice with exactly this value; "Everyone in the branch" for any other.
    static QString labelFor(const QString &value);
    // [{value, mark, title, subtitle}] in the order shown.
    static QVariantList choices();
};

// What the sheet shows, for QML.
class AvatarPrivacyChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{value, mark, title, subtitle}] in the order shown.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    // The stored value, read when the sheet is built.
    Q_PROPERTY(QString current READ current CONSTANT)
public:
    explicit AvatarPrivacyChoices(QObject *parent = nullptr);
    [[nodiscard]] QVariantList rows() const { return AvatarPrivacySheet::choices(); }
    [[nodiscard]] QString current() const { return _current; }

private:
    QString _current;
};

} // namespace zelmor
