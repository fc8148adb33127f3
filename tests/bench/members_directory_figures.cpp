// The people directory: the time to read an answer of 2 000 branch members, and the heap 1 000
// cached members hold. Reported, never asserted.
#include "core/members/directory_member.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zelmor;

namespace {

// As a difference of two readings this gives the heap added between them; the sanitizer branch
// exists because its allocator bypasses the counters mallinfo2 reads.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// An answer's "data" as the client decodes it, with `count` branch members of realistic size.
QVariantMap answerOf(int count)
{
    QByteArray json = R"({"scopes": {"channel": true, "team": true, "branch": true}, "channel": [], "team": [], "branch": [)";
    for (int i = 1; i <= count; ++i) {
        // The comma goes before each member but the first, since JSON allows no trailing one.
        if (i > 1)
            json += ',';
        // Each arg call fills all places of the lowest marker left, so the index lands in id,
        // name, handle and avatar version at once. Member 12 is online (12 % 3 is 0), with rank 3
        // and team rank 2.
        json += QStringLiteral(R"({"id": %1, "name": "Member %1 Karimi", "handle": "member%1", "role": "member", "online": %2,
            "has_avatar": true, "self": false, "avatar_version": 1700000%1, "speaking_rank": 0, "team": "North team",
            "rank": %3, "team_rank": %4, "last_seen": "2 hours ago", "accepts_whisper": true, "accepts_calls_on_channel": true})")
                    .arg(i)
                    .arg(i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(1 + i % 10)
                    .arg(i % 5)
                    .toUtf8();
    }
    json += R"(], "paging": {"page": 1, "pages": 1, "total": )" + QByteArray::number(count) + "}}";
    return QJsonDocument::fromJson(json).toVariant().toMap();
}

TEST(MembersDirectoryFigures, ParseOfTwoThousandMembers)
{
    // Decoded once outside the loop, so the timing covers only the step from variants to directory
    // records.
    const QVariantMap data = answerOf(2000);
    std::vector<qint64> us;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto parsed = MembersDirectory::fromJson(data);
        // The time is stored before the checks, and the parsed result is destroyed after them, so
        // neither counts.
        us.push_back(timer.nsecsElapsed() / 1000);
        ASSERT_TRUE(parsed.isRight());
        ASSERT_EQ(parsed.rightValue().branch.size(), 2000);
    }
    // Sorting puts the worst run last; with 20 runs the median is element 10, the upper of the two
    // middle values.
    std::sort(us.begin(), us.end());
    std::printf("members parse, 2000 members: median %lld us, worst %lld us\n", static_cast<long long>(us[us.size() / 2]),
        static_cast<long long>(us.back()));
}

TEST(MembersDirectoryFigures, HeapPerThousandCachedMembers)
{
    const QVariantMap data = answerOf(1000);
    // The decoded answer exists before this reading and outlives the second, so its own storage
    // cancels out of the difference.
    const size_t before = heapInUse();
    // Allocating the directory on the heap makes the object itself count too. The temporary parse
    // result is gone when this statement ends, before the second reading.
    auto parsed = std::make_unique<MembersDirectory>(MembersDirectory::fromJson(data).rightValue());
    const size_t after = heapInUse();
    ASSERT_EQ(parsed->branch.size(), 1000);
    std::printf("members cache: %.1f KiB per 1000 members\n", double(after - before) / 1024.0);
}

} // namespace
