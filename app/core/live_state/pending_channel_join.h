#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

// A channel id another screen asks the talk screen to join (an accepted channel invitation).
// The talk screen takes it and sets it back to none.
class PendingChannelJoin : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] std::optional<QString> value() const { return _value; }
    void set(std::optional<QString> channelId);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> _value;
};

// The process-wide one.
PendingChannelJoin &pendingChannelJoin();

} // namespace zelmor
