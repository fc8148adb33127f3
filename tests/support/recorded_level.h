#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <memory>

namespace zelmor::testing {

// RMS in dBFS of what a device of the test audio server records for `ms` (its first 200 ms, the
// stream's start, left out); -200 for silence, 1 when nothing could be recorded. Events are
// processed meanwhile.
double recordedDb(const QString &source, int ms);

// One slice of a recording: its start (ms on the recording's clock) and its RMS in dBFS, -200 for
// silence.
struct RecordedSlice
{
    qint64 atMs;
    double db;
};

// A recording of one device of the test audio server that goes on while the test acts: buffers
// are stamped on arrival, on the audio server's thread, so a test that waits for the program
// does not shift what it hears. The stamps do not take off the server's own capture delay (a few
// ms).
class LevelRecording
{
public:
    explicit LevelRecording(const QString &source);
    ~LevelRecording();
    LevelRecording(const LevelRecording &) = delete;
    LevelRecording &operator=(const LevelRecording &) = delete;

    // Waits (processing events) until the stream's start is over; false when it never delivered.
    bool waitRecording(int ms = 5000) const;
    // The recording's clock, in ms since it was made.
    [[nodiscard]] qint64 now() const { return _clock.elapsed(); }
    // What came so far after the stream's start, in `sliceMs` slices.
    [[nodiscard]] QList<RecordedSlice> slices(int sliceMs) const;
    // Waits (processing events) for a slice from `fromMs` on that is louder (`loud`) or quieter
    // than `db`; its start, or -1 when none came within `ms`.
    qint64 waitForSlice(qint64 fromMs, double db, bool loud, int ms, int sliceMs = 50) const;

    struct Shared; // what the audio server's thread fills

private:
    QElapsedTimer _clock;
    std::shared_ptr<Shared> _shared;
    void *_pipeline = nullptr;
};

// The start of the first slice from `fromMs` on that is louder (`loud`) or quieter than `db`, or -1.
qint64 firstSliceMs(const QList<RecordedSlice> &slices, qint64 fromMs, double db, bool loud);
// The start of the last slice louder than `db` between `fromMs` and `toMs`, or -1.
qint64 lastLoudSliceMs(const QList<RecordedSlice> &slices, qint64 fromMs, qint64 toMs, double db);
// The loudest slice between `fromMs` and `toMs`, in dBFS; -200 when none.
double loudestDb(const QList<RecordedSlice> &slices, qint64 fromMs, qint64 toMs);

} // namespace zelmor::testing
