#pragma once

// Voice messages against the simulated panel on the test sound server: a signed-in account with
// its conversation thread, the voice store and player on it, tones and made voice files.
#include "application/presentation/screens/chat/widgets/hold_to_speak.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/voice_files.h"
#include "core/chat/voice_playback.h"
#include "core/chat/voice_store.h"
#include "core/services/audio/voice_recorder.h"

#include "../../unit/core/services/audio/audio_device_lock.h"
#include "../core/chat/chat_panel.h"
#include "chat_thread_test_host.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {

class QuietNotices final : public UploadNotices
{
public:
    void show(const PendingAttachment &, const QString &, double, const QString &) override { }
    void takeDown(const QString &) override { }
};

// Seconds of sound in an AAC file, decoded by GStreamer; -1 when it does not decode.
inline double decodedSeconds(const QString &path)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("decoded.raw"));
    QProcess decode;
    decode.start(QStringLiteral("gst-launch-1.0"),
        { QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + path, QStringLiteral("!"),
            QStringLiteral("qtdemux"), QStringLiteral("!"), QStringLiteral("faad"), QStringLiteral("!"), QStringLiteral("audioconvert"),
            QStringLiteral("!"), QStringLiteral("audio/x-raw,format=S16LE,channels=1,rate=44100"), QStringLiteral("!"),
            QStringLiteral("filesink"), QStringLiteral("location=") + raw });
    if (!decode.waitForFinished(15000) || decode.exitCode() != 0)
        return -1;
    return QFileInfo(raw).size() / 2.0 / 44100.0;
}

// A voice file of `seconds` of a quiet tone, as the recorder makes them.
inline QString madeVoiceFile(const QString &path, int seconds)
{
    QProcess make;
    make.start(QStringLiteral("gst-launch-1.0"),
        { QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=") + QString::number(seconds * 10),
            QStringLiteral("samplesperbuffer=4410"), QStringLiteral("volume=0.3"), QStringLiteral("!"),
            QStringLiteral("audio/x-raw,rate=44100,channels=1"), QStringLiteral("!"), QStringLiteral("voaacenc"),
            QStringLiteral("bitrate=32000"), QStringLiteral("!"), QStringLiteral("aacparse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
            QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path });
    make.waitForFinished(15000);
    return path;
}

// A 440 Hz tone into the null sink, which the test microphone hears.
class Tone
{
public:
    Tone()
    {
        _process.start(QStringLiteral("gst-launch-1.0"),
            { QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"), QStringLiteral("freq=440"),
                QStringLiteral("volume=0.5"), QStringLiteral("!"), QStringLiteral("pulsesink"), QStringLiteral("device=zsink") });
        _process.waitForStarted();
    }
    ~Tone()
    {
        _process.kill();
        _process.waitForFinished();
    }
    // Listens until the microphone hears it (a cold sink can take seconds).
    bool heard()
    {
        QTemporaryDir dir;
        VoiceRecorder listener;
        if (!runUntilDone(listener._start(dir.filePath(QStringLiteral("warm-up.m4a")))))
            return false;
        bool loud = false;
        QObject::connect(listener.levels(), &VoiceLevels::level, &listener, [&loud](double v) { loud = loud || v > 45.0; });
        const bool ok = waitUntil([&loud] { return loud; }, 20000);
        runUntilDone(listener.stop());
        return ok;
    }

private:
    QProcess _process;
};

class VoiceOnDevice : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        runUntilDone(
            CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), QStringLiteral("7")));
        SendsInFlight::instance().setNotices(std::make_shared<QuietNotices>());
        VoiceStore::instance().attach(prefs);
        ChatMediaStore::instance().attach(prefs);
        // Message ids repeat from one panel run to the next: start from an empty folder.
        QDir(VoiceStore::instance().folder()).removeRecursively();
        VoiceStore::instance().forgetAll();
        VoicePlayback::instance().close();
        runUntilDone(host.load(ChatScope::branch));
        clearLog();
    }
    void TearDown() override
    {
        VoicePlayback::instance().close();
        SendsInFlight::instance().stopAll();
        ChatPanel::TearDown();
    }

    QList<ChatMessage> voiceMessages()
    {
        runUntilDone(host.load(ChatScope::branch));
        QList<ChatMessage> out;
        for (const ChatMessage &m : host.messages())
            if (m.attachment && m.attachment->kind == ChatAttachmentKind::voice && m.mine)
                out << m;
        return out;
    }
    // Sends a text of the user's and gives its id.
    qint64 sendOwnText(const QString &words)
    {
        const QString body = words + QStringLiteral(" ") + QString::number(clock.nowUtcUs());
        if (!runUntilDone(chat.send(ChatScope::branch, body, QString::number(clock.nowUtcUs()), {}, {}, {}, {})).ok)
            return 0;
        runUntilDone(host.load(ChatScope::branch));
        for (const ChatMessage &m : host.messages())
            if (m.mine && m.body == body)
                return m.id;
        return 0;
    }
    static int fetchesOf(qint64 id) { return int(requestsTo(QStringLiteral("/chat/attachment/%1").arg(id)).size()); }
    static QStringList recordingsLeft(const QString &prefix)
    {
        return QDir(privateVoiceFolder()).entryList({ prefix + QStringLiteral("*") }, QDir::Files);
    }
    // Holds the control for `ms` with the finger `dx` away at the end.
    void hold(HoldToSpeak &control, int ms, double dx = 0)
    {
        runUntilDone(control.pressAsync());
        ASSERT_TRUE(control.recording());
        QTest::qWait(ms);
        control.moveTo(dx, 0);
        control.release();
        ASSERT_TRUE(waitUntil([&] { return !control.busy(); }, 10000));
    }

    AudioDeviceLock turn;
    QTemporaryDir files;
    ChatThreadTestHost host { prefs, chat, clock };
};

} // namespace zelmor::testing
