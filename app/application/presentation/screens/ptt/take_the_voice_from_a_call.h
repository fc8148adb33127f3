#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace zelmor {

class ActiveCallGuard;
class OngoingCall;
class OneVoicePath;

// Before a page joins a channel: while a call rings or is up, asks "One at a time" through `ask`
// (its content: title, text, reject, accept); on yes the call is hung up and the channel it took
// is not offered back. Answers whether the join may go on.
class TakeTheVoiceFromACall
{
public:
    using Ask = std::function<QCoro::Task<bool>(QVariantMap content)>;
    static inline const QString title = QStringLiteral("One at a time");
    static inline const QString stayOnTheCall = QStringLiteral("Stay on the call");
    static inline const QString joinTheChannel = QStringLiteral("Join the channel");

    static QVariantMap question(const QString &channelName);
    static QCoro::Task<bool> mayJoin(QString channelName, Ask ask, std::reference_wrapper<ActiveCallGuard> guard,
        std::reference_wrapper<OngoingCall> call, std::reference_wrapper<OneVoicePath> path);
};

} // namespace zelmor
