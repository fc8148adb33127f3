#pragma once

#include <QString>

namespace zelmor::testing {

// RMS in dBFS of what a device of the test audio server records for `ms` (its first 200 ms, the
// stream's start, left out); -200 for silence, 1 when nothing could be recorded. Events are
// processed meanwhile.
double recordedDb(const QString &source, int ms);

} // namespace zelmor::testing
