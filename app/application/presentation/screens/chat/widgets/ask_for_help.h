#pragma once

// A call for help inside a conversation: the question, where the user is, the "sos" message, and
// then the voice note that follows it.
#include "core/chat/chat_message.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class Clock;
class SharedPrefsStorageService;

// Where the user is, for a call for help. `live` only for a fix taken just now.
struct WhereTheyAre
{
    std::optional<QDateTime> at {}; // UTC
    std::optional<double> lat {};
    std::optional<double> lng {};
    bool live = false;
};

// The platform's last known position within 2 s, else the place the app remembered; then, unless
// the permission is refused, a fresh fix within 8 s (2 s when something was found already).
QCoro::Task<WhereTheyAre> whereTheyAre(std::shared_ptr<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock);

inline constexpr qint64 lastKnownWaitMs = 2'000;
inline constexpr qint64 freshFixWaitMs = 8'000;
inline constexpr qint64 freshFixAfterFoundMs = 2'000;

// The screen a call for help is asked from: it shows the question and answers whether the user
// said yes. The flow stops touching it once its object is gone.
class HelpAsker
{
public:
    virtual ~HelpAsker();
    // content: "title", "lines" (the three sentences), "reject", "accept".
    virtual QCoro::Task<bool> askAboutHelp(QVariantMap content) = 0;
    virtual QObject *askerObject() = 0;
};

// What follows a sent call for help: the minute of voice and its page. The composition sets it;
// it answers whether the recording started (and returns when its page closed). `screen` is null
// once the asking screen is gone.
struct HelpVoiceNoteRequest
{
    std::shared_ptr<SharedPrefsStorageService> prefs;
    qint64 messageId = 0;
    QPointer<QObject> screen;
    ChatScope scope = ChatScope::branch;
};
using HelpVoiceNote = std::function<QCoro::Task<bool>(HelpVoiceNoteRequest)>;
void setHelpVoiceNote(HelpVoiceNote voiceNote);
[[nodiscard]] bool helpVoiceNoteIsSet();

struct HelpTarget
{
    ChatScope scope = ChatScope::branch;
    // The words after "Everybody in ": "your branch", "this chat with Ana", ...
    QString where;
    std::optional<qint64> groupId {};
    std::optional<qint64> recipientId {};
};

// The question's texts for `where`.
QVariantMap helpQuestion(const QString &where);

QCoro::Task<> askForHelp(
    HelpAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, HelpTarget target, std::reference_wrapper<Clock> clock);

} // namespace zelmor
