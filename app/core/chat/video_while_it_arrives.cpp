/*
 * Answers a local player's HTTP requests from video files that may still be growing. addressFor()
 * starts the listener when needed and builds the address; each connection then runs its own
 * _answer(), which reads the request head, checks token and slot, sends headers and hands the body
 * to _sendFrom(). The connections share the token, the expected sizes and the count of running
 * answers. Every wait can outlive the socket or the server, so both are held through QPointers and
 * tested again after waiting.
 */
#include "core/chat/video_while_it_arrives.h"

#include "core/async/async.h"
#include "core/async/signal_wait.h"
#include "core/time/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <limits>

namespace zelmor {

namespace {
// Checked before each further wait for head bytes, so a single read may still take the head past
// it.
constexpr qsizetype maxHeadBytes = 16 * 1024;
// Counts for each wait in the head loop, not for the whole head.
constexpr int headWaitMs = 10'000;
// A reader that takes nothing for this long is dropped.
constexpr int writeWaitMs = 60'000;

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
bool sameToken(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    // An empty token matches nothing, so no path can match _pathToken before _start() has filled
    // it.
    if (x.size() != y.size() || x.isEmpty())
        return false;
    // Differing bits of every position collect here; one wrong character leaves it nonzero to the
    // end.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

// A decimal that fits 64 bits; none for anything else.
std::optional<qint64> decimal(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// The parts of a request head that the answer depends on. An empty range means that no such header
// was sent, which rangeOf() reads as no range.
struct Request
{
    QByteArray method;
    QString path;
    QString range;
};

std::optional<Request> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    // trimmed() drops the carriage return left by splitting at the line feed. "GET /token/42s
    // HTTP/1.1" gives exactly three parts; a doubled space gives four and is refused.
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    Request request;
    request.method = first[0];
    request.path = QString::fromLatin1(first[1]);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Header names are compared in lower case, since HTTP does not distinguish case in them.
        // If the header is repeated, the last one counts.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
            request.range = QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return request;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 206:
        return "HTTP/1.1 206 Partial Content\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 405:
        return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 503:
        return "HTTP/1.1 503 Service Unavailable\r\n";
    default:
        return "HTTP/1.1 400 Bad Request\r\n";
    }
}

// Resumes on the socket's signal `what`, or with a reason when the reader went or took too long.
void armSocket(QPointer<QTcpSocket> socket, bool forWriting, int limitMs, const std::shared_ptr<SignalRace> &race)
{
    QTcpSocket *s = socket;
    // A socket that has already disconnected will not send that signal again, so waiting for it
    // would last until the time limit.
    if (!s || s->state() != QAbstractSocket::ConnectedState) {
        race->finish(QStringLiteral("gone"));
        return;
    }
    if (forWriting)
        race->hold(QObject::connect(s, &QIODevice::bytesWritten, s, [race] { race->finish({}); }));
    else
        race->hold(QObject::connect(s, &QIODevice::readyRead, s, [race] { race->finish({}); }));
    race->hold(QObject::connect(s, &QAbstractSocket::disconnected, s, [race] { race->finish(QStringLiteral("gone")); }));
    race->hold(QObject::connect(s, &QObject::destroyed, s, [race] { race->finish(QStringLiteral("gone")); }));
    race->limit(limitMs, [race] { race->finish(QStringLiteral("too slow")); });
}

// Sends the bytes and returns once the socket's write buffer is empty. It throws when the reader
// leaves or stalls, which ends _sendFrom() too and brings _answer() to its cleanup.
QCoro::Task<> writeAll(QTcpSocket *socket, QByteArray bytes)
{
    QPointer<QTcpSocket> alive(socket);
    socket->write(bytes);
    // Waits for the reader to take the bytes instead of piling them up in memory.
    while (alive && alive->bytesToWrite() > 0) {
        // One bytesWritten signal may cover only part of the buffer, so the loop arms a new wait,
        // with a new time limit, until nothing is left.
        SignalWait room(false, std::bind_front(&armSocket, alive, true, writeWaitMs));
        if (!(co_await room).isEmpty())
            throw ZelmorException(QStringLiteral("The reader went or stopped taking bytes."));
    }
    // A buffer can also be empty because the connection ended, so the state is tested before the
    // write counts as done.
    if (!alive || alive->state() != QAbstractSocket::ConnectedState)
        throw ZelmorException(QStringLiteral("The reader went."));
}

QCoro::Task<> answerEmpty(QTcpSocket *socket, int status)
{
    co_await writeAll(socket, statusLine(status) + "content-length: 0\r\nconnection: close\r\n\r\n");
}
} // namespace

VideoWhileItArrives::VideoWhileItArrives(KeptVideos &videos, QObject *parent)
    : QObject(parent)
    , _videos(videos)
{ }

VideoWhileItArrives::~VideoWhileItArrives() = default;

VideoWhileItArrives &VideoWhileItArrives::instance()
{
    static VideoWhileItArrives one(KeptVideos::instance());
    return one;
}

QCoro::Task<std::optional<QString>> VideoWhileItArrives::addressFor(qint64 id, VideoSize size, qint64 bytes)
{
    const QString slot = KeptVideos::slotFor(id, size);
    // Remembered for _answer(), which needs a total before the file is complete. A size of zero or
    // less leaves an earlier entry alone.
    if (bytes > 0)
        _expected.insert(slot, bytes);
    if (!co_await _start())
        co_return std::nullopt;
    co_return QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(_server->serverPort()).arg(_pathToken, slot);
}

QCoro::Task<bool> VideoWhileItArrives::_start()
{
    // Listening is immediate with QTcpServer: there is no pending start to share.
    if (_server)
        co_return true;
    // Four 32-bit numbers from the system generator become a token of 32 hex digits. It stays the
    // same as long as this server object lives, so addresses handed out earlier keep working.
    std::array<quint32, 4> random {};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray raw(reinterpret_cast<const char *>(random.data()), sizeof(random));
    auto server = std::make_unique<QTcpServer>(this);
    server->setMaxPendingConnections(maxAnswers * 2);
    // Port 0 lets the system pick a free port, which addressFor() then reads from the server. On
    // failure the unique_ptr deletes the server and _server stays null, so a later call tries
    // again.
    if (!server->listen(QHostAddress::LocalHost, 0))
        co_return false;
    _pathToken = QString::fromLatin1(raw.toHex());
    // New connections are reported from the event loop, and nothing here waits after listen(), so
    // none is missed by connecting now.
    connect(server.get(), &QTcpServer::newConnection, this, &VideoWhileItArrives::_accept);
    // From here the QObject parent owns the server; the member is a plain pointer to it.
    _server = server.release();
    co_return true;
}

void VideoWhileItArrives::_accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        // The answer owns its socket and lets it go when it ends.
        startDetachedIgnoringErrors(_answer(socket));
    }
}

std::optional<std::pair<qint64, VideoSize>> VideoWhileItArrives::slotIn(const QString &segment)
{
    // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow. "42" is the
    // high copy of 42, "42s" the small one, and "0" is refused.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,18})(s?)$"));
    const auto match = pattern.match(segment);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 id = match.captured(1).toLongLong();
    if (id < 1)
        return std::nullopt;
    return std::make_pair(id, match.captured(2).isEmpty() ? VideoSize::high : VideoSize::small);
}

// With a total of 1000, "bytes=200-" gives (200, 999), "bytes=-300" gives (700, 999) and
// "bytes=0-4999" is cut to (0, 999). "bytes=1000-" gives none, and _answer() then sends the whole
// file with status 200. A list of several ranges does not match the pattern and is treated the
// same way.
std::optional<std::pair<qint64, qint64>> VideoWhileItArrives::rangeOf(const QString &header, qint64 total)
{
    if (header.isEmpty() || total <= 0)
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = pattern.match(header.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString a = match.captured(1);
    const QString b = match.captured(2);
    if (a.isEmpty() && b.isEmpty())
        return std::nullopt;
    const qint64 last = total - 1;
    qint64 start = 0;
    qint64 end = last;
    if (!a.isEmpty()) {
        // A number past 64 bits begins beyond any file.
        start = decimal(a).value_or(std::numeric_limits<qint64>::max());
        end = b.isEmpty() ? last : decimal(b).value_or(last);
    } else {
        const qint64 suffix = decimal(b).value_or(std::numeric_limits<qint64>::max());
        // A suffix longer than the file means the whole file. A suffix of 0 makes start equal to
        // total, which the last test refuses.
        start = suffix >= total ? 0 : total - suffix;
    }
    end = std::min(end, last);
    if (end >= start && start < total)
        return std::make_pair(start, end);
    return std::nullopt;
}

// Runs one connection from request head to close. After sending an error reply it throws, so that
// every way out passes the same cleanup below the catch: the count goes down and the socket is
// closed and deleted.
QCoro::Task<> VideoWhileItArrives::_answer(QTcpSocket *socket)
{
    QPointer<QTcpSocket> alive(socket);
    QPointer<VideoWhileItArrives> self(this);
    // Counted before the first wait, so connections still sending their head take a place too.
    ++_answers;
    try {
        QByteArray head;
        head += socket->readAll();
        while (!head.contains("\r\n\r\n")) {
            SignalWait more(false, std::bind_front(&armSocket, alive, false, headWaitMs));
            if (head.size() > maxHeadBytes || !(co_await more).isEmpty() || !alive)
                throw ZelmorException(QStringLiteral("No request head."));
            head += alive->readAll();
        }
        if (!self)
            throw ZelmorException(QStringLiteral("The server went."));
        // Beyond this many answers at once a reader is turned away: each holds a file open.
        if (_answers > maxAnswers) {
            co_await answerEmpty(alive, 503);
            throw ZelmorException(QStringLiteral("Too many readers."));
        }
        const auto request = parseHead(head.left(head.indexOf("\r\n\r\n")));
        // HEAD gets the same status and headers as GET, content-length included, but no body.
        const bool headOnly = request && request->method == "HEAD";
        if (!request || (request->method != "GET" && !headOnly)) {
            co_await answerEmpty(alive, request ? 405 : 400);
            throw ZelmorException(QStringLiteral("Not a request this server answers."));
        }
        // The query part is cut off first; what remains must be exactly a token and a slot.
        const QStringList segments = request->path.section(QLatin1Char('?'), 0, 0).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        std::optional<std::pair<qint64, VideoSize>> slot;
        if (segments.size() == 2 && sameToken(segments[0], _pathToken))
            slot = slotIn(segments[1]);
        std::optional<QString> file;
        if (slot)
            file = co_await _videos.partFor(slot->first, slot->second);
        if (!self || !alive)
            throw ZelmorException(QStringLiteral("Gone while looking."));
        // A wrong token, a malformed slot and a video with no file all end in the same 404.
        if (!file) {
            co_await answerEmpty(alive, 404);
            throw ZelmorException(QStringLiteral("No such video."));
        }
        const qint64 id = slot->first;
        const VideoSize size = slot->second;
        const qint64 fromCache = _videos.watch(id, size)->value().total;
        // The total the store reports comes first, then the size given to addressFor(). The size
        // on disk is the last resort, because during a download it covers only the part received
        // so far.
        const qint64 total = fromCache >= 1 ? fromCache : _expected.value(KeptVideos::slotFor(id, size), QFileInfo(*file).size());
        const auto range = rangeOf(request->range, total);
        const qint64 start = range ? range->first : 0;
        const qint64 end = range ? range->second : total - 1;
        QByteArray headers = statusLine(range ? 206 : 200);
        headers += "content-type: video/mp4\r\naccept-ranges: bytes\r\n";
        // The length covers the requested span, even where the file on disk is still shorter;
        // _sendFrom() waits for the rest.
        headers += "content-length: " + QByteArray::number(std::max<qint64>(end - start + 1, 0)) + "\r\n";
        if (range)
            headers += "content-range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(total)
                + "\r\n";
        headers += "connection: close\r\n\r\n";
        co_await writeAll(alive, headers);
        if (!headOnly && self && alive && end >= start)
            co_await _sendFrom(*file, id, size, start, end, alive);
    } catch (const std::exception &) { }
    // The count is a member, so it may only be lowered while the server object still exists.
    if (self)
        --_answers;
    if (alive) {
        alive->disconnectFromHost();
        alive->deleteLater();
    }
}

// Copies bytes start to end, both included, and follows the file as it grows. If 300,000 bytes of
// a larger file are here, it sends 262,144, then 37,856, then polls. Returning early leaves the
// body shorter than announced, and the reader learns of that when _answer() closes the connection.
QCoro::Task<> VideoWhileItArrives::_sendFrom(QString path, qint64 id, VideoSize size, qint64 start, qint64 end, QTcpSocket *socket)
{
    QPointer<QTcpSocket> alive(socket);
    QPointer<VideoWhileItArrives> self(this);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    qint64 pos = start;
    int waits = 0;
    while (pos <= end) {
        if (!self || !alive)
            co_return;
        // Read again on every round, since the download may have added bytes in the meantime.
        const qint64 length = file.size();
        if (pos >= length) {
            if (!_videos.isDownloading(id, size)) {
                // The last bytes may have landed between reading the size and seeing that the
                // download is over. The file is looked at once more, and sending goes on if it has
                // grown past pos.
                const auto still = co_await _videos.partFor(id, size);
                if (!self || !still || file.size() <= pos)
                    co_return;
                continue;
            }
            // 500 waits of 120 ms allow about 60 seconds without a new byte. The count returns to
            // 0 after every chunk sent, so a slow but moving download is not cut off.
            if (++waits > maxWaits)
                co_return;
            co_await Clock::instance().delay(pollMs);
            continue;
        }
        const qint64 chunk = std::clamp<qint64>(end - pos + 1, 1, chunkBytes);
        // Never asks for more than is on disk now; length is above pos at this point, so n is at
        // least 1.
        const qint64 n = std::clamp<qint64>(length - pos, 1, chunk);
        if (!file.seek(pos))
            co_return;
        const QByteArray bytes = file.read(n);
        if (bytes.isEmpty())
            co_return;
        co_await writeAll(alive, bytes);
        waits = 0;
        // Advances by what was really read, which may be less than n.
        pos += bytes.size();
    }
}

} // namespace zelmor
