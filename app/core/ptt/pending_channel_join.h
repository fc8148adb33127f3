#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace zelmor {

// A channel id another screen asks the talk screen to join (an accepted invitation). The talk
// screen takes it, which sets it back to none, and runs its own join.
class PendingChannelJoin : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The channel id waiting, or "" when none.
    Q_PROPERTY(QString channelId READ channelId NOTIFY changed)

public:
    static PendingChannelJoin &instance();
    static PendingChannelJoin *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] const std::optional<QString> &value() const { return _value; }
    [[nodiscard]] QString channelId() const { return _value.value_or(QString()); }
    void set(std::optional<QString> channelId);
    // The waiting id, forgotten at once; "" when none.
    Q_INVOKABLE QString take();

Q_SIGNALS:
    void changed();

private:
    PendingChannelJoin() = default;
    std::optional<QString> _value;
};

} // namespace zelmor
