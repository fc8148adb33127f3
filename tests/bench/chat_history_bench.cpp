// What reading a long history answer costs: a 10 000-message answer (every kind of message) from
// its decoded JSON into records, the same from the bytes on the wire, and the memory that 1 000
// read messages hold.

#include "core/chat/chat_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace zelmor;

namespace {

QJsonObject messageJson(int i)
{
    QJsonObject m { { "id", i + 1 }, { "sender_id", 1000 + i % 7 }, { "sender", QStringLiteral("Member %1").arg(i % 7) },
        { "body", QStringLiteral("Message number %1 about the gate and the night shift [e:1f44d]").arg(i) }, { "mine", i % 5 == 0 },
        { "has_avatar", true }, { "avatar_version", 1700000000 + i % 7 }, { "at", "2026-03-03T09:05:00Z" }, { "ago", "1 h" },
        { "read", i % 2 == 0 } };
    switch (i % 6) {
    case 1:
        m.insert("kind", "image");
        m.insert("has_image", true);
        m.insert("media",
            QJsonObject { { "id", i }, { "kind", "image" }, { "url", "/chat/media/1" }, { "thumb_url", "/chat/media/1?size=thumb" },
                { "width", 640 }, { "height", 480 } });
        m.insert("attachment", QJsonObject { { "kind", "image" }, { "mime", "image/png" }, { "bytes", 48213 }, { "name", "gate.png" } });
        break;
    case 2:
        m.insert("reactions",
            QJsonArray { QJsonObject { { "emoji", "👍" }, { "count", 2 }, { "mine", true },
                { "people", QJsonArray { QJsonObject { { "user_id", 7 }, { "name", "Ana" } } } } } });
        break;
    case 3:
        m.insert("reply_to", QJsonObject { { "id", i }, { "sender", "Bo" }, { "body", "earlier words" } });
        break;
    case 4:
        m.insert("kind", "voice");
        m.insert("attachment",
            QJsonObject { { "kind", "voice" }, { "bytes", 20480 }, { "duration_ms", 4000 },
                { "levels", "01234567890123456789012345678901234567890123456789012345" } });
        break;
    case 5:
        m.insert("rights", QJsonObject { { "edit", true }, { "delete", true } });
        m.insert("pinned", true);
        break;
    default:
        break;
    }
    return m;
}

QByteArray historyAnswer(int count)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(messageJson(i));
    return QJsonDocument(QJsonObject { { "ok", true }, { "data", QJsonObject { { "messages", messages } } } })
        .toJson(QJsonDocument::Compact);
}

QList<ChatMessage> readAll(const QVariantList &entries)
{
    QList<ChatMessage> out;
    out.reserve(entries.size());
    for (const QVariant &entry : entries)
        out << ChatMessage::fromJson(entry.toMap());
    return out;
}

QVariantList decodedMessages(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object().toVariantMap().value("data").toMap().value("messages").toList();
}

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
