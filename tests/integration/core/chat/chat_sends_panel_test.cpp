// Uploads in flight and held sends against the simulated panel, with real files: progress,
// landing, stop, retry, the local size check, the binding of an upload to its account, and held
// text, edit and reaction going out in order after the next good refresh.

#include "core/account_scope/customer_account_scope.h"
#include "core/chat/chat_neighbours.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/kept_videos.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/waiting_to_send.h"
#include "core/media/person_picture_store.h"
#include "core/notifications/notice_route.h"

#include "../live_state/signed_in_panel.h"

#include <QFile>
#include <QJsonArray>

namespace zelmor::testing {
namespace {

// Runs uploads and held sends with real files against the simulated panel, and checks them in the
// objects themselves, in the recorded notices and in the panel's request log. An upload enters
// through begin, reports progress through changed, and ends as arrived or with an error that may
// allow again. Held actions wait in WaitingToSend until flush sends them in order. Virtual clocks
// drive the waiting times, so 12 s or 5 s pass by calling advance. Most tests use the fixture's
// own SendsInFlight, while the one for the notice's Stop uses the shared instance.
class RecordingUploadNotices final : public UploadNotices
{
public:
    // Keeps one line for each call, for example "send-1 route.mp4 send-stop:send-1". The id also
    // goes into a set, so repeated calls for one upload still count as a single notice that is up.
    void show(const PendingAttachment &upload, const QString &title, double howFar, const QString &stopAction) override
    {
        shown << QStringLiteral("%1 %2 %3").arg(upload.id, title, stopAction);
        lastHowFar = howFar;
        up.insert(upload.id);
    }
    void takeDown(const QString &uploadId) override { up.remove(uploadId); }
    QStringList shown;
    double lastHowFar = 0;
    // Ids shown and not yet taken down. An empty set means that no notice was left standing.
    QSet<QString> up;
};

class ChatSends : public SignedInPanel
{
protected:
    void SetUp() override
    {
        SignedInPanel::SetUp();
        runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "upload_limit_mb", 100 } }));
        // Gives the uploads an account to belong to. The account test later switches from "7" to
        // "8".
        runUntilDone(
            CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), QStringLiteral("7")));
        sends.setNotices(notices);
        videos.attach(prefs);
        // Comes last, so the log starts without the requests made while signing in and setting up.
        runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    }
    void TearDown() override
    {
        // Uploads stop before the base takes the panel down, so none is still running against it.
        sends.stopAll();
        SignedInPanel::TearDown();
    }

    // Writes the file in blocks of 1 MiB and cuts the last one to what is left: 2048 bytes become
    // a single short write, and a size of 0 leaves an empty file. The check is an EXPECT because a
    // GoogleTest ASSERT cannot be used in a function that returns a value.
    QString bigFile(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'z');
        for (qint64 left = size; left > 0; left -= block.size())
            file.write(block.left(int(std::min<qint64>(left, block.size()))));
        return path;
    }
    // The size is passed in and not read from the file, which lets a test claim a large size for a
    // small file. The target is always group 1.
    PendingAttachment attachment(ChatAttachmentKind kind, const QString &name, const QString &path, qint64 total)
    {
        PendingAttachment a;
        a.scope = ChatScope::group;
        a.groupId = 1;
        a.kind = kind;
        a.name = name;
        a.path = path;
        a.totalBytes = total;
        return a;
    }
    // Matches the full path below the API prefix and keeps the order of the log, so last() is the
    // newest request.
    static QList<QJsonObject> requestsTo(const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            const QJsonObject request = entry.toObject();
            if (request.value(QStringLiteral("path")).toString() == QStringLiteral("/api/customer/v1") + path)
                out << request;
        }
        return out;
    }
    // Adds the path to the given answer and queues it. Calls for the same path are used up in
    // order, one answer for each request.
    static void answerNext(const QString &path, QJsonObject answer)
    {
        answer.insert(QStringLiteral("match"), QJsonObject { { QStringLiteral("path"), QStringLiteral("/api/customer/v1") + path } });
        runUntilDone(PanelFixture::queueAnswer(answer));
    }
    // Finds the file among the form's parts by its "filename", which the plain fields lack, and
    // returns the size the panel counted. Without a file part the result is empty and matches no
    // expected size.
    static QString fileSizeSent(const QJsonObject &request)
    {
        for (const auto &part : request.value(QStringLiteral("body")).toObject().value(QStringLiteral("form")).toArray())
            if (part.toObject().contains(QStringLiteral("filename")))
                return QString::number(part.toObject().value(QStringLiteral("size")).toInteger());
        return {};
    }

    // Separate from the inherited clock, so advancing it moves only the uploads and the kept
    // videos.
    VirtualClock keepClock;
    std::shared_ptr<RecordingUploadNotices> notices = std::make_shared<RecordingUploadNotices>();
    // Sent videos are adopted into a cache of the test's own.
    KeptVideos videos { keepClock, dir.filePath(QStringLiteral("videos")) };
    // Declared after keepClock and videos, which it refers to. Members are destroyed in reverse
    // order, so both outlive it.
    SendsInFlight sends { keepClock, videos };
    PersonPictureStore pictures { clock };
};

TEST_F(ChatSends, LargeFilesUploadWithProgressAndLand)
{
    constexpr qint64 video = 60 * 1024 * 1024;
    constexpr qint64 picture = 25 * 1024 * 1024; // exactly the picture cap
    QList<qint64> progress;
    // Records bytes only while the upload has not arrived, so changes after landing do not add to
    // the list.
    QObject::connect(&sends, &SendsInFlight::changed, &sends, [&] {
        if (const auto upload = sends.upload(QStringLiteral("send-1")); upload && !upload->arrived)
            progress << upload->sentBytes;
    });
    runUntilDone(
        sends.begin(prefs, attachment(ChatAttachmentKind::video, QStringLiteral("route.mp4"), bigFile("route.mp4", video), video), 100),
        60000);
    const auto landed = sends.upload(QStringLiteral("send-1"));
    ASSERT_TRUE(landed.has_value());
    EXPECT_TRUE(landed->arrived);
    EXPECT_EQ(landed->progress(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // A single value would also count as sorted, so this shows that progress came in many steps.
    EXPECT_GT(progress.size(), 10);
    // Progress counts the bytes of the file itself, without the form around it, and therefore ends
    // exactly at the file's size.
    EXPECT_EQ(progress.last(), video);
    ASSERT_TRUE(sends.landed().has_value());
    EXPECT_TRUE(sends.landed()->isIn(ChatScope::group, 1));
    EXPECT_EQ(fileSizeSent(requestsTo(QStringLiteral("/chat/send")).last()), QString::number(video));
    // The sent video is in the cache under its new message id: it plays without a download.
    EXPECT_EQ(runUntilDone(videos.bytesHeld()), video);
    EXPECT_TRUE(notices->shown.first().startsWith(QStringLiteral("send-1 route.mp4 send-stop:send-1")));
    EXPECT_TRUE(notices->up.isEmpty());

    // The next history listing the message removes it; the second upload is send-2 and goes after 12 s.
    CustomerChatService chat(prefs, pictures);
    // Listed before the second upload begins, so these ids can remove send-1 but not send-2.
    QList<qint64> ids;
    for (const auto &m : runUntilDone(chat.history(ChatScope::group, 1)))
        ids << m.id;
    runUntilDone(
        sends.begin(prefs, attachment(ChatAttachmentKind::image, QStringLiteral("gate.png"), bigFile("gate.png", picture), picture), 100),
        60000);
    sends.seen(ids);
    EXPECT_FALSE(sends.upload(QStringLiteral("send-1")).has_value());
    ASSERT_TRUE(sends.upload(QStringLiteral("send-2")).has_value());
    EXPECT_TRUE(sends.upload(QStringLiteral("send-2"))->arrived);
    // One millisecond short of 12 s the upload is still there, and the next one removes it, which
    // fixes the limit exactly.
    keepClock.advance(11'999);
    EXPECT_TRUE(sends.upload(QStringLiteral("send-2")).has_value());
    keepClock.advance(1);
    EXPECT_EQ(sends.count(), 0);
}

TEST_F(ChatSends, StopTheNoticesWayRemovesTheUploadAtOnce)
{
    constexpr qint64 size = 60 * 1024 * 1024;
    // The handler of a pressed notice is not given a SendsInFlight, so it can reach only the
    // shared instance. The upload therefore has to run there and not in the fixture's own.
    auto &shared = SendsInFlight::instance();
    shared.setNotices(notices);
    // At 8 MiB a second the 60 MiB file needs about 7.5 s, which leaves time to stop it on the
    // way.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/uploads"), { { "bytes_per_second", 8 * 1024 * 1024 } }));
    // The task is kept and not awaited yet, so the test can act while it runs. It is finished
    // further down, so nothing of it outlives the test.
    auto running = begin(
        shared.begin(prefs, attachment(ChatAttachmentKind::video, QStringLiteral("slow.mp4"), bigFile("slow.mp4", size), size), 100));
    // Waits until bytes have gone out, so the stop meets a transfer under way and not one that has
    // yet to start.
    ASSERT_TRUE(waitUntil([&] {
        return !shared.inConversation(ChatScope::group, 1).isEmpty() && shared.inConversation(ChatScope::group, 1).first().sentBytes > 0;
    }));
    const QString id = shared.inConversation(ChatScope::group, 1).first().id;
    // The desktop's Stop reaches the pressed notices' handler, which offers it to the uploads.
    CustomerChatNeighbours chat(prefs);
    noticeWasPressed(NoticeResponse { std::nullopt, QStringLiteral("send-stop:") + id }, chat);
    // Checked before the task has finished: the upload disappears with the press, not when the
    // transfer ends. The second count, after the task, shows that finishing does not bring it
    // back.
    EXPECT_EQ(shared.count(), 0);
    EXPECT_FALSE(notices->up.contains(id));
    runUntilDone(running, 30000);
    EXPECT_EQ(shared.count(), 0);
    EXPECT_FALSE(shared.landed().has_value() && shared.landed()->kind == ChatAttachmentKind::video);
    // Nothing arrived at the panel.
    CustomerChatService reads(prefs, pictures);
    for (const auto &m : runUntilDone(reads.history(ChatScope::group, 1)))
        EXPECT_NE(m.attachment ? m.attachment->name : QString(), QStringLiteral("slow.mp4"));
    // An action that is not an upload's is left to the others.
    EXPECT_FALSE(SendsInFlight::takePress(QStringLiteral("open")));
}

TEST_F(ChatSends, RefusedUploadsWaitForTheirRetry)
{
    const QString path = bigFile("plan.pdf", 2048);
    // Only the next send gets the 507, so the retry below meets the panel's ordinary answer and
    // lands under the same id.
    answerNext(QStringLiteral("/chat/send"), { { "status", 507 }, { "body", QJsonObject { { "message", "full" } } } });
    runUntilDone(sends.begin(prefs, attachment(ChatAttachmentKind::file, QStringLiteral("plan.pdf"), path, 2048), 100));
    auto failed = sends.upload(QStringLiteral("send-1"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error, AttachmentSendError::serverFull);
    EXPECT_TRUE(failed->canRetry());
    EXPECT_EQ(failed->message(), QStringLiteral("The server does not have enough storage for this upload."));
    runUntilDone(sends.again(prefs, QStringLiteral("send-1"), 100));
    EXPECT_TRUE(sends.upload(QStringLiteral("send-1"))->arrived);

    // The local size check names the limit that refused the file, and sends nothing.
    struct Row
    {
        ChatAttachmentKind kind;
        qint64 total;
        int limitMb;
        const char *text;
    };
    // The sizes are counted in units of 1 048 576 bytes and rounded up: 67 500 000 is 64.4 and
    // reads 65, 7 549 747 is 7.2 and reads 8, 30 000 000 is 28.6 and reads 29. The smaller limit
    // is the one named: 64 for a video although the account allows 100, and 5 for the file because
    // the account allows no more. A limit of 0 leaves the picture cap of 25 to decide.
    const Row rows[] = {
        { ChatAttachmentKind::video, 67 * 1000 * 1000 + 500'000, 100, "You can send up to 64 MB. This video is 65 MB." },
        { ChatAttachmentKind::file, 7'549'747, 5, "You can send up to 5 MB. This file is 8 MB." },
        { ChatAttachmentKind::image, 30'000'000, 0, "You can send up to 25 MB. This image is 29 MB." },
    };
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    for (const auto &row : rows) {
        // Each row points at the same file of 2048 bytes, so the refusal comes from the stated
        // size alone.
        runUntilDone(sends.begin(prefs, attachment(row.kind, QStringLiteral("x"), path, row.total), row.limitMb));
        const auto refused = sends.inConversation(ChatScope::group, 1).last();
        EXPECT_EQ(refused.error, AttachmentSendError::tooLarge);
        EXPECT_FALSE(refused.canRetry());
        EXPECT_EQ(refused.message(), QString::fromUtf8(row.text));
    }
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());

    // A file removed before the upload.
    runUntilDone(sends.begin(prefs, attachment(ChatAttachmentKind::file, QStringLiteral("gone.pdf"), dir.filePath("gone.pdf"), 10), 100));
    // No file was written under this name. The stated 10 bytes pass the size check, so the error
    // is about the missing source.
    EXPECT_EQ(sends.inConversation(ChatScope::group, 1).last().error, AttachmentSendError::sourceGone);
}

TEST_F(ChatSends, AnUploadNeverGoesOutUnderAnotherAccount)
{
    const QString path = bigFile("a.pdf", 1024);
    // The 500 leaves the upload in the list, where it could be retried, which gives the change of
    // account something to act on.
    answerNext(QStringLiteral("/chat/send"), { { "status", 500 } });
    runUntilDone(sends.begin(prefs, attachment(ChatAttachmentKind::file, QStringLiteral("a.pdf"), path, 1024), 100));
    ASSERT_EQ(sends.count(), 1);
    runUntilDone(
        CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), QStringLiteral("8")));
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    // The retry finds another account active than the one the upload began under, so it drops the
    // upload and sends nothing.
    runUntilDone(sends.again(prefs, QStringLiteral("send-1"), 100));
    EXPECT_EQ(sends.count(), 0);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());
}

TEST_F(ChatSends, HeldSendsGoOutInOrderOnceAfterTheNextGoodRefresh)
{
    CustomerChatService chat(prefs, pictures);
    VirtualClock waitClock;
    WaitingToSend waiting(waitClock);
    // Creates a message of the user's own, whose id the edit and the reaction below can use.
    const SosSent mine = runUntilDone(chat.callForHelp(ChatScope::branch, {}));
    ASSERT_TRUE(mine.ok);
    const qint64 id = mine.id;

    // The panel drops every connection unanswered.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "path", "/api/customer/v1/chat/*" } } }, { "hang_up", true }, { "times", 100 } }));
    // The client key is used for the direct attempt and for the held copy. It also forms the held
    // key, "send:ck-1".
    const HeldText text { QStringLiteral("ck-1"), ChatScope::branch, 0, 0, QStringLiteral("on my way"), {}, 0 };
    ASSERT_TRUE(runUntilDone(chat.send(text.scope, text.body, text.clientKey, {}, {}, {}, {})).offline);
    waiting.holdText(prefs, text);
    ASSERT_TRUE(runUntilDone(chat.editForOutcome(id, QStringLiteral("edited"))).offline);
    // Runs later, inside flush, so it copies the id and makes its own service then. The attempt's
    // outcome is turned into sent, refused or keep waiting by judge.
    waiting.hold(QStringLiteral("edit:%1").arg(id), [this, id]() -> QCoro::Task<HeldTry> {
        CustomerChatService again(prefs, pictures);
        co_return WaitingToSend::judge(co_await again.editForOutcome(id, QStringLiteral("edited")));
    });
    runUntilDone(chat.react(id, QStringLiteral("👍")));
    ASSERT_TRUE(chat.reactionWasOffline());
    waiting.hold(QStringLiteral("mark:%1").arg(id), [this, id]() -> QCoro::Task<HeldTry> {
        CustomerChatService again(prefs, pictures);
        const auto reactions = co_await again.react(id, QStringLiteral("👍"));
        // A reaction returns its new state only when it succeeded. Otherwise the service's offline
        // flag and last status decide whether the action goes on waiting.
        co_return reactions ? HeldTry { HeldAnswer::sent }
                            : WaitingToSend::judgeStatus(!again.reactionWasOffline(), again.lastWriteStatus());
    });
    // The text is kept for the account, so a restart holds it again.
    WaitingToSend afterRestart(waitClock);
    runUntilDone(afterRestart.restore(prefs));
    EXPECT_EQ(afterRestart.keys(), QStringList { QStringLiteral("send:ck-1") });

    // The line is back.
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/next")));
    // Drops the attempts made while offline, so the order read below holds only what went out
    // afterwards.
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    ASSERT_FALSE(runUntilDone(chat.history(ChatScope::branch)).isEmpty());
    // Flushed twice on purpose: an action sent again by the second call would appear twice in the
    // order below.
    runUntilDone(waiting.flush());
    runUntilDone(waiting.flush());
    EXPECT_TRUE(waiting.keys().isEmpty());
    QStringList order;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
        // Keeps the last part of the path, so ".../chat/send" becomes "send", and leaves out the
        // history read that served as the refresh. Edits and reactions carry no client key, which
        // is why "edit " and "react " end in a space.
        const QString path = entry.toObject().value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1);
        if (path != QLatin1String("history"))
            order << path + QLatin1Char(' ')
                    + entry.toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("client_key")).toString();
    }
    EXPECT_EQ(order, QStringList({ "send ck-1", "edit ", "react " }));
    // Gone from the account's preferences once it went.
    WaitingToSend later(waitClock);
    runUntilDone(later.restore(prefs));
    EXPECT_TRUE(later.keys().isEmpty());
}

TEST_F(ChatSends, ARefusalDropsOnlyItsHeldActionAndAWaitIsKept)
{
    VirtualClock waitClock;
    WaitingToSend waiting(waitClock);
    QStringList refused;
    QObject::connect(&waiting, &WaitingToSend::refused, &waiting, [&](const QString &key) { refused << key; });
    CustomerChatService chat(prefs, pictures);
    waiting.holdText(prefs, HeldText { QStringLiteral("ck-a"), ChatScope::branch, 0, 0, QStringLiteral("first"), {}, 0 });
    waiting.holdText(prefs, HeldText { QStringLiteral("ck-b"), ChatScope::branch, 0, 0, QStringLiteral("second"), {}, 0 });
    waiting.holdText(prefs, HeldText { QStringLiteral("ck-c"), ChatScope::branch, 0, 0, QStringLiteral("third"), {}, 0 });

    answerNext(QStringLiteral("/chat/send"), { { "status", 403 }, { "error", QJsonObject { { "code", "access_denied" } } } });
    // Used up by the second request, so ck-a gets the 403 and ck-b this 429.
    answerNext(
        QStringLiteral("/chat/send"), { { "status", 429 }, { "body", QJsonObject { { "error", QJsonObject { { "retry_after", 5 } } } } } });
    runUntilDone(waiting.flush());
    EXPECT_EQ(refused, QStringList { QStringLiteral("send:ck-a") });
    // No answer was queued for a third request, so ck-c would have gone out had flush continued.
    // It is still held, which shows that a wait stops the whole list and keeps the order.
    EXPECT_EQ(waiting.keys(), QStringList({ QStringLiteral("send:ck-b"), QStringLiteral("send:ck-c") }));
    // The server asked for 5 s: nothing goes before they are over.
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    // The virtual clock has not moved, so this flush falls inside the 5 s and must send nothing.
    runUntilDone(waiting.flush());
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());
    waitClock.advance(5000);
    runUntilDone(waiting.flush());
    EXPECT_TRUE(waiting.keys().isEmpty());
    // One request each for ck-b and ck-c. The refused ck-a is not tried again.
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 2);
    // The chat clear empties the list.
    waiting.holdText(prefs, HeldText { QStringLiteral("ck-d"), ChatScope::branch, 0, 0, QStringLiteral("x"), {}, 0 });
    waiting.clear();
    EXPECT_TRUE(waiting.keys().isEmpty());
    // A fresh object reads the stored list, so this shows that clear also removed the saved text
    // and not just the one in memory.
    WaitingToSend afterRestart(waitClock);
    runUntilDone(afterRestart.restore(prefs));
    EXPECT_TRUE(afterRestart.keys().isEmpty());
}

} // namespace
} // namespace zelmor::testing
