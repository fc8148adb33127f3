#pragma once

// Where voice recordings are made: one folder of this process that only the user may enter,
// with an unpredictable name, removed when the program ends. Recordings wait there until their
// upload has landed.
#include <QString>

namespace zelmor {

// The folder (made on first use, mode 0700); throws when it cannot be made.
QString privateVoiceFolder();
// A new empty file `stem` + ".m4a" in that folder, created so that nothing else had the name;
// a taken name gets a "-2", "-3"... before the extension. Throws when none can be made.
QString newRecordingFile(const QString &stem);

} // namespace zelmor

#include <QCoroTask>

#include <memory>

namespace zelmor {

class SendsInFlight;
class SharedPrefsStorageService;
struct PendingAttachment;

// A recording to be sent as a voice message.
struct SpokenMessage
{
    QString file;
    qint64 durationMs = 0; // at least 1000
    QString levels; // the level digits
};

// Uploads a recording as a voice attachment of the conversation `to` names (scope, peer or
// group) through the sends in flight; its file is deleted once the upload has landed.
QCoro::Task<> uploadSpoken(
    std::shared_ptr<SharedPrefsStorageService> prefs, SendsInFlight &sends, PendingAttachment to, SpokenMessage spoken, int limitMb);

} // namespace zelmor
