// Small rules of the chat's writes: cleaned file names, the outranked refusal, and how an answer
// counts for a held action.
#include "core/chat/chat_send_results.h"
#include "core/chat/waiting_to_send.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

TEST(ChatSendRules, AttachmentNamesAreCleaned)
{
    // The path goes first, with either kind of slash, then control characters and leading dots,
    // and runs of dots shrink to one. If nothing is left the name is "file". The long name is cut
    // to 120 characters in its stem, 116 plus the four of ".pdf", so the extension survives.
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("report.pdf"), QStringLiteral("report.pdf") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral("passwd") },
        { QStringLiteral("C:\\Users\\me\\photo.jpg"), QStringLiteral("photo.jpg") },
        { QStringLiteral("a") + QChar(0) + QStringLiteral("b\r\n.txt"), QStringLiteral("ab.txt") },
        { QStringLiteral(".hidden"), QStringLiteral("hidden") },
        { QStringLiteral("..."), QStringLiteral("file") },
        { QStringLiteral("x..y.pdf"), QStringLiteral("x.y.pdf") },
        { QStringLiteral("dir/"), QStringLiteral("file") },
        { QString(300, QLatin1Char('n')) + QStringLiteral(".pdf"), QString(116, QLatin1Char('n')) + QStringLiteral(".pdf") },
    };
    for (const auto &[name, clean] : rows)
        EXPECT_EQ(cleanAttachmentName(name), clean) << name.toStdString();
}

TEST(ChatSendRules, OutrankedRefusals)
{
    // Wraps a value the way the refusals arrive, under the key "error", so the cases below differ
    // just in what is inside.
    const auto body = [](QVariant error) { return QVariant(QVariantMap { { QStringLiteral("error"), error } }); };
    const QVariantMap team { { QStringLiteral("code"), QStringLiteral("customer_chat_block_outranked") },
        { QStringLiteral("because"), QStringLiteral("team") } };
    EXPECT_EQ(BlockOutcome::from(body(team)), (BlockOutcome { false, true, RankReason::team }));
    // A reason of the wrong type must not hide the refusal: it is still outranked, with the reason
    // neither.
    QVariantMap unknownReason = team;
    unknownReason.insert(QStringLiteral("because"), 5);
    EXPECT_EQ(BlockOutcome::from(body(unknownReason)), (BlockOutcome { false, true, RankReason::neither }));
    // The code as a bare text in place of an object is not taken as an outranked refusal and gives
    // the default outcome, the same as a null answer.
    EXPECT_EQ(BlockOutcome::from(body(QStringLiteral("customer_chat_block_outranked"))), BlockOutcome {});
    EXPECT_EQ(BlockOutcome::from(QVariant()), BlockOutcome {});
}

TEST(ChatSendRules, WhatAnAnswerMeansForAHeldAction)
{
    // Trouble that may pass, such as being offline, 408, 429 or 503, keeps the action for later.
    // Answers like 403 and 422 would come back the same, so the action is given up. The 9 seconds
    // of the 429 row must reach the caller unchanged. Fields not named in a row keep their
    // defaults.
    const struct
    {
        ChatSendResult result;
        HeldAnswer answer;
        int wait;
    } rows[] = {
        { ChatSendResult::success(201), HeldAnswer::sent, 0 }, { ChatSendResult { .offline = true }, HeldAnswer::later, 0 },
        { ChatSendResult { .waitSeconds = 9, .status = 429 }, HeldAnswer::later, 9 },
        { ChatSendResult { .status = 408 }, HeldAnswer::later, 0 }, { ChatSendResult { .status = 503 }, HeldAnswer::later, 0 },
        { ChatSendResult { .refused = true, .restricted = true, .status = 403 }, HeldAnswer::refused, 0 },
        { ChatSendResult { .status = 422 }, HeldAnswer::refused, 0 },
        { ChatSendResult {}, HeldAnswer::refused, 0 }, // no request was made: nothing to retry
    };
    for (const auto &row : rows) {
        const HeldTry tried = WaitingToSend::judge(row.result);
        EXPECT_EQ(tried.answer, row.answer) << row.result.status;
        // Checked apart from the answer, because "later" with a wait of 0 and "later" with 9
        // seconds are different results.
        EXPECT_EQ(tried.waitSeconds, row.wait) << row.result.status;
    }
}

} // namespace
