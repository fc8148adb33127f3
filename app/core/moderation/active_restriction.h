#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace zelmor {

class Clock;

// The moderation restriction the server has put on the account, as the channel sync reports it.
struct ActiveRestriction
{
    qint64 id = 0;
    QString level; // never empty; "orange" and "red" are styled
    QString label; // the level when the server gave none
    QString reason;
    bool permanent = false;
    QStringList restricts; // action words: "sign_in", "private_chat", "channel_chat", "calls", "talk", …
    std::optional<QDateTime> startsAt; // local time
    std::optional<QDateTime> endsAt; // local time
    QString summary;

    // None unless `value` is an object whose "level" has a non-empty text form. A "restricts"
    // that is present but not a list fails the read with a TypeError.
    static std::optional<ActiveRestriction> fromJson(const QVariant &value);
    [[nodiscard]] QVariantMap toJson() const;

    [[nodiscard]] bool hasExpired(const QDateTime &now) const;
    [[nodiscard]] bool hasExpired() const;
    [[nodiscard]] QStringList plainRestrictions() const;
    static QString plainWords(const QString &action);
    bool operator==(const ActiveRestriction &) const = default;
};

// The account's current restriction, or none. Listeners hear every change.
class ActiveRestrictionStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *preferenceKey = "active_restriction";

    static ActiveRestrictionStore &instance();
    explicit ActiveRestrictionStore(QObject *parent = nullptr);

    [[nodiscard]] const std::optional<ActiveRestriction> &value() const { return _value; }
    // An expired restriction counts as none; the same record again changes nothing. A new end,
    // permanence or list of actions under the same id and level is a change.
    void update(std::optional<ActiveRestriction> restriction);
    // From the stored JSON text; absent, empty or unreadable text does nothing.
    void restore(const std::optional<QString> &text);
    [[nodiscard]] std::optional<QString> encode() const;

Q_SIGNALS:
    void changed();

private:
    std::optional<ActiveRestriction> _value;
};

} // namespace zelmor
