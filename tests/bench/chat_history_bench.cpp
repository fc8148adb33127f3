// What reading a long history answer costs: a 10 000-message answer (every kind of message) from
// its decoded JSON into records, the same from the bytes on the wire, and the memory that 1 000
// read messages hold.

#include "chat_bench_messages.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace zelmor;
using namespace zelmor::bench;

namespace {

// From the decoded answer (what the HTTP client hands over) into records.
void BM_ReadTenThousandMessages(benchmark::State &state)
{
    const QVariantList entries = decodedMessages(historyAnswer(10'000));
    for (auto _ : state) {
        auto messages = readAll(entries);
        benchmark::DoNotOptimize(messages.size());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_ReadTenThousandMessages)->Unit(benchmark::kMillisecond);

// The same from the answer's bytes: JSON decoding included.
void BM_DecodeAndReadTenThousandMessages(benchmark::State &state)
{
    const QByteArray bytes = historyAnswer(10'000);
    for (auto _ : state) {
        auto messages = readAll(decodedMessages(bytes));
        benchmark::DoNotOptimize(messages.size());
    }
    state.counters["answer_MB"] = double(bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DecodeAndReadTenThousandMessages)->Unit(benchmark::kMillisecond);

// Heap held by 1 000 read messages (the decoded JSON freed), in MB.
void BM_MemoryOfAThousandMessages(benchmark::State &state)
{
    const QByteArray bytes = historyAnswer(1'000);
    double held = 0;
    for (auto _ : state) {
        QList<ChatMessage> messages;
        const size_t before = mallinfo2().uordblks;
        {
            // Texts read from the answer share its storage: what stays after it is freed counts.
            const QVariantList entries = decodedMessages(bytes);
            messages = readAll(entries);
        }
        held = double(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(messages.size());
    }
    state.counters["MB_per_1000"] = held / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemoryOfAThousandMessages)->Iterations(3);

} // namespace
