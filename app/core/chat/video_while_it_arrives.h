#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that serves a video slot's bytes while its download runs,
// so the player can start before the whole file is here. Byte ranges are answered from what is on
// disk; a reader ahead of the download waits for the file to grow. Addresses carry a random token
// made at each start, so other programs on this machine cannot read the user's videos.
#include "core/chat/kept_videos.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace zelmor {

class VideoWhileItArrives : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxAnswers = 8;
    static constexpr qint64 pollMs = 120;
    static constexpr int maxWaits = 500;
    static constexpr qint64 chunkBytes = 262'144;

    explicit VideoWhileItArrives(KeptVideos &videos, QObject *parent = nullptr);
    ~VideoWhileItArrives() override;
    static VideoWhileItArrives &instance();

    // "http://127.0.0.1:" + port + "/" + token + "/" + slot; none when the server cannot start.
    QCoro::Task<std::optional<QString>> addressFor(qint64 id, VideoSize size, qint64 bytes);

    // The (start, end) of a "bytes=a-b" or "bytes=-n" header within `total`, or none.
    static std::optional<std::pair<qint64, qint64>> rangeOf(const QString &header, qint64 total);
    // The message id and size a path segment names: digits with an optional "s"; none otherwise.
    static std::optional<std::pair<qint64, VideoSize>> slotIn(const QString &segment);

    [[nodiscard]] int answersUnderWay() const { return _answers; }

private:
    QCoro::Task<bool> _start();
    void _accept();
    QCoro::Task<> _answer(QTcpSocket *socket);
    QCoro::Task<> _sendFrom(QString path, qint64 id, VideoSize size, qint64 start, qint64 end, QTcpSocket *socket);

    KeptVideos &_videos;
    QTcpServer *_server = nullptr;
    QString _pathToken;
    QHash<QString, qint64> _expected;
    int _answers = 0;
};

} // namespace zelmor
