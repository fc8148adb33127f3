#pragma once

// The full-screen page shown while the voice note of a call for help records: it says help was
// asked for, counts the minute down, swells with the voice and offers to send at once. Leaving
// it in any way sends what was said.
#include "application/presentation/screens/chat/a_minute_of_their_voice.h"
#include "core/chat/chat_message.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// Told when the page goes, so open() can complete.
class VoiceNotePageClosed : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void closed();
};

struct VoiceNotePageInputs
{
    QPointer<AMinuteOfTheirVoice> voice;
    std::shared_ptr<VoiceNotePageClosed> closed;
};

class WhileTheyAreHeard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The router's extra: the note the page shows.
    Q_PROPERTY(QVariant inputs READ inputs WRITE setInputs NOTIFY changed)
    Q_PROPERTY(zelmor::AMinuteOfTheirVoice *voice READ voice NOTIFY changed)
    // The page has begun to close.
    Q_PROPERTY(bool closing READ closing NOTIFY changed)

public:
    explicit WhileTheyAreHeard(QObject *parent = nullptr);
    ~WhileTheyAreHeard() override;

    // The call for help's entry: records the voice note of the call-for-help message
    // `sosMessageId` sent into `scope` and shows this page until it closes. False at once when
    // the microphone could not be started (the caller says help went out without a voice note).
    static QCoro::Task<bool> openFor(std::shared_ptr<SharedPrefsStorageService> prefs, ChatScope scope, qint64 sosMessageId);
    // Pushes the page for a note that records; completes when the page has closed.
    static QCoro::Task<> open(AMinuteOfTheirVoice *voice);

    [[nodiscard]] QVariant inputs() const;
    void setInputs(const QVariant &inputs);
    void setVoice(AMinuteOfTheirVoice *voice);
    [[nodiscard]] AMinuteOfTheirVoice *voice() const { return _voice; }
    [[nodiscard]] bool closing() const { return _closing; }

    // "Send it now", back and escape.
    Q_INVOKABLE void sendNow();
    QCoro::Task<> sendNowAsync();

Q_SIGNALS:
    void changed();
    // The page is to go (the router's page is popped by the controller itself).
    void closeWanted();

private:
    void _close();
    void _watch();

    QPointer<AMinuteOfTheirVoice> _voice;
    std::shared_ptr<VoiceNotePageClosed> _closed;
    QMetaObject::Connection _watching;
    bool _closing = false;
    bool _gone = false;
};

} // namespace zelmor

Q_DECLARE_METATYPE(std::shared_ptr<zelmor::VoiceNotePageInputs>)
