// What an upload shows while it goes, and the record of pictures sent together.
#include "core/chat/sends_in_flight.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

TEST(SendsInFlightRecords, ProgressAndItsLabel)
{
    // The default of -1 for `preparing` means no preparation is running. `willPrepare` is
    // separate, because it still changes how much of the bar the sent bytes may fill.
    const auto upload = [](qint64 total, qint64 sent, bool arrived = false, double preparing = -1, bool willPrepare = false) {
        PendingAttachment a;
        a.totalBytes = total;
        a.sentBytes = sent;
        a.arrived = arrived;
        a.preparing = preparing;
        a.willPrepare = willPrepare;
        return a;
    };
    // Preparing takes the first 0.35 of the bar and sending the other 0.65. Half prepared is 0.5 *
    // 0.35 = 0.175; a prepared upload with 500 of 1000 bytes sent is 0.35 + 0.65 * 0.5 = 0.675.
    // Without preparation the bytes fill the whole bar, and a total of 0 gives no value unless the
    // upload has arrived.
    const struct
    {
        const char *name;
        PendingAttachment upload;
        std::optional<double> progress;
        const char *label;
    } rows[] = {
        { "half sent", upload(4 * 1048576, 2 * 1048576), 0.5, "2 MB of 4 MB" },
        { "size unknown", upload(0, 300), std::nullopt, "" },
        { "landed", upload(0, 0, true), 1.0, "" },
        { "preparing", upload(1000, 0, false, 0.5), 0.175, "" },
        { "to be prepared, half sent", upload(1000, 500, false, -1, true), 0.675, "500 B of 1000 B" },
    };
    for (const auto &row : rows) {
        // This has to stop the test on a mismatch, since the next check dereferences the optional.
        ASSERT_EQ(row.upload.progress().has_value(), row.progress.has_value()) << row.name;
        if (row.progress) {
            EXPECT_NEAR(*row.upload.progress(), *row.progress, 1e-9) << row.name;
        }
        EXPECT_EQ(row.upload.progressLabel(), QString::fromUtf8(row.label)) << row.name;
    }
    // Retrying needs an error that another attempt could cure: being offline qualifies, a file
    // that is too large does not, and neither does an upload without an error.
    PendingAttachment failed = upload(10, 0);
    EXPECT_FALSE(failed.canRetry());
    failed.error = AttachmentSendError::offline;
    EXPECT_TRUE(failed.canRetry());
    failed.error = AttachmentSendError::tooLarge;
    EXPECT_FALSE(failed.canRetry());
}

TEST(SendsInFlightRecords, PicturesOnTheirWay)
{
    SendOnItsWay batch { { PictureBeingSent {}, PictureBeingSent {}, PictureBeingSent {} }, QStringLiteral("the gate"),
        QStringLiteral("s1") };
    // The indexes just outside 0 to 2 give back a record with nothing marked instead of failing.
    EXPECT_EQ(batch.markAt(-1, PictureProgress::arrived).arrived(), 0);
    EXPECT_EQ(batch.markAt(3, PictureProgress::arrived).arrived(), 0);
    const SendOnItsWay done
        = batch.markAt(0, PictureProgress::arrived).markAt(1, PictureProgress::refused).markAt(2, PictureProgress::arrived);
    EXPECT_EQ(batch.arrived(), 0); // copies: the record itself is unchanged
    EXPECT_EQ(done.arrived(), 2);
    EXPECT_TRUE(done.anythingRefused());
    EXPECT_FALSE(done.everythingArrived());
    // The refused picture was at index 1 and is now at index 0. Caption and group key go along, so
    // the second attempt still belongs to the same send.
    const SendOnItsWay again = done.onlyTheRefused();
    ASSERT_EQ(again.pictures.size(), 1);
    EXPECT_EQ(again.caption, QStringLiteral("the gate"));
    EXPECT_EQ(again.groupKey, QStringLiteral("s1"));
    EXPECT_TRUE(again.markAt(0, PictureProgress::arrived).everythingArrived());
    // A plain "no picture is missing" test would be true for an empty record, so emptiness needs
    // its own answer.
    EXPECT_FALSE(SendOnItsWay {}.everythingArrived());
}

} // namespace
