// The conversation thread sending pictures and videos to a panel conversation through the real
// chat service, with files the test makes: a batch of twelve picked pictures (ten side by side
// under one key, one album, the rest left out with a notice), a timed picture without capture, a
// refused picture kept and sent again, the server's waits on virtual time, pasted pictures whose
// files are removed, a picture replaced, a place and a live place with their refusals, and videos
// that go on after the thread closed.
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/chat/live_place_keeper.h"
#include "core/media/picture_facts.h"

#include "picture_sending_panel.h"
#include "ui_test.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace zelmor::testing {

namespace {

// The form parts of a logged upload by name: {value} for fields, {filename, size} for files.
QHash<QString, QJsonObject> partsOf(const QJsonObject &request)
{
    // QHash::insert replaces an earlier entry, so of two parts with the same name the later one
    // counts. A request without a form gives an empty hash, and a part that was not sent reads as
    // an empty string. Tests that care about presence therefore ask contains().
    QHash<QString, QJsonObject> parts;
    for (const auto &part : request.value(QStringLiteral("body")).toObject().value(QStringLiteral("form")).toArray())
        parts.insert(part.toObject().value(QStringLiteral("name")).toString(), part.toObject());
    return parts;
}

} // namespace

// Fixture for the tests below. It adds throwaway files and small readers of the request log, the
// toasts and the loaded messages. The thread, the queue of videos, the clock and the list of sheet
// counts come from the base class.
class ThreadSending : public PictureSendingPanel
{
protected:
    void SetUp() override
    {
        PictureSendingPanel::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without a folder for its files.
        ASSERT_TRUE(dir.isValid());
    }
    // A picture file of this size and format; the colour tells them apart.
    QString picture(const QString &name, int width, int height, const char *format, int shade)
    {
        // The format is passed to save() explicitly, so the ending of the name does not decide
        // what is written. The shade gives red and green: shade 20 is red 20 and green 740 % 256 =
        // 228. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(shade % 256, (shade * 37) % 256, 90));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // Pictures as the picker hands them over.
    static QList<PickedToSend> picks(const QStringList &paths)
    {
        // Nothing is opened here. A path that does not exist still gives an entry, with size 0,
        // which the test of unreadable pictures relies on.
        QList<PickedToSend> out;
        for (const QString &path : paths) {
            PickedToSend one;
            one.path = path;
            one.name = QFileInfo(path).fileName();
            one.size = QFileInfo(path).size();
            out << one;
        }
        return out;
    }
    static QList<QUrl> urls(const QStringList &paths)
    {
        QList<QUrl> out;
        for (const QString &path : paths)
            out << QUrl::fromLocalFile(path);
        return out;
    }
    // Queues one prepared answer for the next sends, up to the given count. The arguments
    // overwrite "match" and "times" in the caller's object, so callers pass just the delay, status
    // or body. It returns once the answer is queued, so call it before the send it is meant for.
    static void answerNextSends(QJsonObject how, int times)
    {
        how.insert("match", QJsonObject { { "path", "/api/customer/v1/chat/send" } });
        how.insert("times", times);
        runUntilDone(PanelFixture::queueAnswer(how));
    }
    // Also true before a batch has started, so start the batch first or wait for its request as
    // well. It reads through thread and must not be called after thread.reset().
    bool batchOver() const { return !thread->composerBusy(); }
    QStringList toasts() const { return toastTexts(AppNotifications::instance()); }
    QList<ChatMessage> withKey(const QString &key) const
    {
        QList<ChatMessage> out;
        // The empty key is ruled out because it would otherwise match the loaded messages that
        // belong to no group.
        for (const ChatMessage &m : thread->loaded())
            if (m.groupKey == key && !key.isEmpty())
                out << m;
        return out;
    }
    static QStringList preparedFiles(const QString &ending)
    {
        // The prepared folder lies outside this fixture's own folder and may hold files of other
        // runs. Callers compare the list before and after, or search for a name of their own. A
        // full file name works as the ending too.
        return QDir(ImageCompressor::preparedFolder()).entryList({ QStringLiteral("*") + ending }, QDir::Files);
    }

    // Removed with its contents when the fixture is destroyed, so tests leave their files in it.
    QTemporaryDir dir;
};

TEST_F(ThreadSending, TwelvePicturesGoTenTogetherAsOneAlbumAndTheRestAreLeftOut)
{
    ConversationThread &t = open();
    QStringList files;
    // Number 3 is named .JPG, other odd numbers .png and even ones .jpeg. The bytes follow odd or
    // even alone, so p3.JPG holds PNG data. Widths run from 64 to 75 at height 48, giving each
    // picture its own shape.
    for (int i = 0; i < 12; ++i)
        files << picture(QStringLiteral("p%1.%2").arg(i).arg(i == 3 ? "JPG"
                                 : i % 2                            ? "png"
                                                                    : "jpeg"),
            64 + i, 48, i % 2 ? "PNG" : "JPEG", i * 20);
    // Picking just counts and asks for the sheet. The limit of ten takes effect when the options
    // are chosen, which is why the sheet says 12 and the card then holds 10.
    t.picked(urls(files), { QStringLiteral("image") });
    ASSERT_EQ(asked, QList<int> { 12 }) << "every picked picture counts in the sheet, the .JPG too";
    EXPECT_EQ(t.photoSheet(12).value("title").toString(), QStringLiteral("Send 12 pictures"));
    EXPECT_EQ(t.photoSheet(12).value("button").toString(), QStringLiteral("Send 12 pictures"));

    // Every answer waits, so the pictures are seen on their way together before any is answered.
    answerNextSends({ { "delay_ms", 3000 } }, 10);
    // The spaces around the caption are trimmed before it is shown and sent. The timer is chosen
    // on purpose: the check on photo_ttl below shows that a group drops it.
    t.photoOptionsChosen({ { "caption", "  Ten of them  " }, { "timerSeconds", 30 } });
    // Read straight after the call, without waiting: the composer has to be busy at once so that
    // no second send can start in between.
    ASSERT_TRUE(t.composerBusy());
    ASSERT_EQ(t.sendingPictures().size(), 10);
    EXPECT_EQ(t.sendingCaption(), QStringLiteral("Ten of them"));
    // The first file is 64 by 48, so the expected shape is width over height, about 1.333.
    EXPECT_NEAR(t.sendOnItsWay().pictures.first().shape, 64.0 / 48.0, 1e-9) << "the shape comes from the picked file";
    // The desktop's network layer opens six connections to one server: six are at the server at
    // once, the other four follow as soon as one is answered.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() >= 6; }, 10'000));
    // The log holds a null status until the request is answered. A key that is absent would read
    // as undefined, for which isNull() is false, so this also checks that the entry is there.
    for (const QJsonObject &request : requestsTo(QStringLiteral("/chat/send")))
        EXPECT_TRUE(request.value(QStringLiteral("status")).isNull()) << "they were on their way together";
    for (const QVariant &tile : t.sendingPictures())
        EXPECT_EQ(tile.toMap().value("progress").toString(), QStringLiteral("going"));
    // Ten answers of 3 s over six connections take two rounds, about 6 s, well inside this limit.
    ASSERT_TRUE(waitUntil([&] { return batchOver(); }, 30'000));
    // After the last answer the thread reloads, takes the card down and only then says what was
    // left out.
    ASSERT_TRUE(
        waitUntil([&] { return toasts().contains(QStringLiteral("Up to 10 pictures in one send. The rest were left out.")); }, 10'000));
    const QList<QJsonObject> sent = requestsTo(QStringLiteral("/chat/send"));
    ASSERT_EQ(sent.size(), 10);

    // Ten equal keys leave one element in the set. Requests without a key would do the same with
    // an empty string, so the size and the emptiness are checked separately.
    QSet<QString> keys;
    int captioned = 0;
    for (const QJsonObject &request : sent) {
        const auto parts = partsOf(request);
        // The uploaded name is the same for the .JPG, .png and .jpeg files, so the name of the
        // picked file does not reach the server.
        EXPECT_EQ(parts.value("image").value("filename").toString(), QStringLiteral("photo.jpg"));
        EXPECT_FALSE(parts.contains("photo_ttl")) << "a picture of a group has no timer";
        keys << parts.value("group_key").value("value").toString();
        captioned += parts.value("body").value("value").toString() == QStringLiteral("Ten of them");
    }
    // ASSERT, because the lines after it dereference the first element.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_FALSE(keys.begin()->isEmpty());
    EXPECT_EQ(captioned, 1) << "the caption goes with the first picture only";
    EXPECT_TRUE(t.sendOnItsWay().isEmpty()) << "the card is taken down with the reload";
    EXPECT_EQ(withKey(*keys.begin()).size(), 10);
    const auto album = std::find_if(t.entries().begin(), t.entries().end(), [](const ChatEntry &e) { return e.messages.size() == 10; });
    EXPECT_NE(album, t.entries().end()) << "the ten fold into one album";
}

TEST_F(ThreadSending, OnePictureKeepsItsTimerAndItsRights)
{
    // With false the conversation cannot be read, so the sent picture cannot show up through a
    // reload and the toast is the sign that it went.
    ConversationThread &t = open(false);
    t.picked(urls({ picture(QStringLiteral("alone.png"), 30, 60, "PNG", 7) }), { QStringLiteral("image"), QStringLiteral("video") });
    ASSERT_EQ(asked, QList<int> { 1 });
    t.photoOptionsChosen({ { "timerSeconds", 30 }, { "allowScreenshots", false }, { "allowSaving", true } });
    ASSERT_TRUE(waitUntil([&] { return batchOver(); }, 20'000));
    const auto sent = requestsTo(QStringLiteral("/chat/send"));
    ASSERT_EQ(sent.size(), 1);
    const auto parts = partsOf(sent.first());
    // Timer and rights travel as text in form parts. A picture sent alone keeps its timer and has
    // no group key, the reverse of the album above.
    EXPECT_EQ(parts.value("photo_ttl").value("value").toString(), QStringLiteral("30"));
    EXPECT_EQ(parts.value("allow_screenshot").value("value").toString(), QStringLiteral("false"));
    EXPECT_EQ(parts.value("allow_download").value("value").toString(), QStringLiteral("true"));
    EXPECT_FALSE(parts.contains("group_key"));
    EXPECT_TRUE(t.sendOnItsWay().isEmpty());
    EXPECT_TRUE(toasts().contains(QStringLiteral("Picture sent"))) << "a conversation that cannot be read is told with a toast";
}

TEST_F(ThreadSending, ARefusedPictureStaysOnTheCardAndSendAgainSendsIt)
{
    ConversationThread &t = open();
    const QStringList files { picture("a.png", 40, 40, "PNG", 1), picture("b.png", 40, 40, "PNG", 2), picture("c.png", 40, 40, "PNG", 3) };
    // The single 413 goes to whichever of the three uploads the server takes first. The test
    // therefore counts refused and arrived pictures and does not name them.
    answerNextSends({ { "status", 413 } }, 1);
    // Calls the sending step directly, past the picker and the sheet, and returns when the whole
    // batch has ended, refusals included.
    runUntilDone(t._sendThemTogether(picks(files), {}, {}), 20'000);
    EXPECT_EQ(t.sendOnItsWay().pictures.size(), 1) << "only the refused picture stays on the card";
    EXPECT_TRUE(t.sendEndedWithRefusals());
    ASSERT_EQ(t.keptToSendAgain().size(), 1);
    EXPECT_TRUE(toasts().contains(QStringLiteral("That picture is too large to send. Try a smaller one.")));
    // The pictures of a batch share one key, so any request of it would do, the refused one
    // included. Three sent less one refused leaves two messages with that key.
    const QString key = partsOf(requestsTo(QStringLiteral("/chat/send")).first()).value("group_key").value("value").toString();
    EXPECT_EQ(withKey(key).size(), 2) << "the two that arrived are shown after the reload";

    // Emptied so that the count below covers the second round alone. One request then means the
    // two pictures that arrived are not sent twice.
    clearLog();
    t.sendTheRestAgain();
    // A batch can end with a refused picture still on the card, as the one above did, so the wait
    // also asks for an empty card.
    ASSERT_TRUE(waitUntil([&] { return batchOver() && t.sendOnItsWay().isEmpty(); }, 20'000));
    ASSERT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1);
    EXPECT_TRUE(t.keptToSendAgain().isEmpty());
}

TEST_F(ThreadSending, AnUnreadablePictureIsToldAndTheOthersStillGo)
{
    ConversationThread &t = open();
    // Opened and closed at once to leave a file of zero bytes. Together with gone.png, which is
    // never created, it covers both an existing file without a picture and a path without a file.
    QFile empty(dir.filePath("empty.jpg"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString good = picture("good.jpg", 20, 20, "JPEG", 9);
    runUntilDone(t._sendThemTogether(picks({ empty.fileName(), dir.filePath("gone.png"), good }), {}, {}), 20'000);
    // The two unreadable pictures fail before any upload, so the good one makes the single
    // request.
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1);
    EXPECT_EQ(t.keptToSendAgain().size(), 2) << "nothing picked is lost while the card offers to send again";
    EXPECT_TRUE(toasts().contains(QStringLiteral("That picture couldn't be read. Try a different one.")));
}

TEST_F(ThreadSending, TheServerAsksForAMomentAndThePictureWaitsOnVirtualTime)
{
    ConversationThread &t = open();
    const QString file = picture("wait.png", 20, 20, "PNG", 4);
    const QJsonObject tooFast { { "status", 429 },
        { "body", QJsonObject { { "error", QJsonObject { { "code", "rate_limited" }, { "retry_after", 0 } } } } } };
    // Two refusals, so the third attempt gets the server's normal answer.
    answerNextSends(tooFast, 2);
    // Started without waiting for the end: the send sits in waits that end when the test moves the
    // clock, so running it to the end here would hang.
    auto sending = begin(t._sendThemTogether(picks({ file }), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == 1; }));
    // Gives the event loop 300 ms of real time to take in the refusal and start its wait. If the
    // clock moved earlier, the wait would be counted from the later time and the 4 s checked below
    // would be off.
    waitUntil([] { return false; }, 300);
    // One millisecond short of 4 s, where a second request must not appear yet. The next advance
    // of 1 completes the 4,000.
    pollClock.advance(3'999);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1) << "a wait named below 1 s is 4 s";
    pollClock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == 2; }));
    waitUntil([] { return false; }, 300);
    pollClock.advance(4'000);
    runUntilDone(sending, 20'000);
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 3);
    EXPECT_TRUE(t.keptToSendAgain().isEmpty()) << "the third try arrived";

    // Three refusals in a row: the picture is refused as too fast and kept.
    clearLog();
    answerNextSends(tooFast, 3);
    // The same file is sent again after it arrived, so a picked picture has to stay on disk,
    // unlike a pasted one.
    auto again = begin(t._sendThemTogether(picks({ file }), {}, {}));
    // Each round waits for attempt i, lets its refusal arrive and passes the 4 s. The advance
    // after the third refusal would set off a fourth attempt if there were one, which gives the
    // count of three its meaning.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == i; }));
        waitUntil([] { return false; }, 300);
        pollClock.advance(4'000);
    }
    runUntilDone(again, 20'000);
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 3) << "at most three attempts";
    EXPECT_EQ(t.keptToSendAgain().size(), 1);
    EXPECT_TRUE(
        toasts().contains(QStringLiteral("This conversation asks for a moment between messages. Wait a few seconds and send it again.")));
}

TEST_F(ThreadSending, APastedPictureFileGoesWhenItsSendEnds)
{
    ConversationThread &t = open();
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The process number keeps test processes that run at the same time from seeing each other's
    // files in the shared prepared folder.
    const QString name = QStringLiteral("c55s-%1.png").arg(QCoreApplication::applicationPid());

    // The composer's paste: written as <milliseconds>-sticker.png, sent alone, then removed.
    const QStringList before = preparedFiles(QStringLiteral("-sticker.png"));
    t._sendWhatTheKeyboardGave(png, QStringLiteral("image/png"));
    // Both conditions are needed: the composer may not be busy before the send has begun, and the
    // request is logged before its answer is handled and the file removed.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == 1 && batchOver(); }, 20'000));
    EXPECT_FALSE(partsOf(requestsTo(QStringLiteral("/chat/send")).first()).contains("group_key"));
    EXPECT_EQ(preparedFiles(QStringLiteral("-sticker.png")), before) << "the written file is removed once it arrived";

    // Refused: kept for sending again, removed once the user lets it go.
    answerNextSends({ { "status", 413 } }, 1);
    // Takes the bytes and a name chosen by the test, so the written file can be found by that name
    // while it is kept.
    runUntilDone(t._sendOnePicture(png, name), 20'000);
    ASSERT_EQ(t.keptToSendAgain().size(), 1);
    EXPECT_EQ(preparedFiles(name).size(), 1);
    // Letting go of the kept picture deletes its file too. Until then the file has to stay,
    // because sending again reads from it.
    t.forgetWhatDidNotGo();
    EXPECT_TRUE(preparedFiles(name).isEmpty());

    // Refused and the thread closed: the file goes with the thread.
    answerNextSends({ { "status", 413 } }, 1);
    runUntilDone(t._sendOnePicture(png, name), 20'000);
    EXPECT_EQ(preparedFiles(name).size(), 1);
    // Destroys the thread, so t refers to nothing from here on and the checks use the folder
    // alone.
    thread.reset();
    EXPECT_TRUE(preparedFiles(name).isEmpty());
}

TEST_F(ThreadSending, APictureIsReplacedThroughTheMenusEditWithOnePickedPicture)
{
    ConversationThread &t = open();
    runUntilDone(t._sendThemTogether(picks({ picture("first.png", 30, 30, "PNG", 11) }), {}, {}), 20'000);
    // Picks the highest id among the user's own messages with an image, so the result does not
    // depend on the order of loaded(). Empty when there is none, hence the ASSERT before the first
    // use.
    const auto sent = [](const ConversationThread &in) -> std::optional<ChatMessage> {
        std::optional<ChatMessage> newest;
        for (const ChatMessage &m : in.loaded())
            if (m.mine && m.hasImage && (!newest || m.id > newest->id))
                newest = m;
        return newest;
    };
    ASSERT_TRUE(sent(t));
    const qint64 sentId = sent(t)->id;
    // Records each request for the picker with the kinds it allows and whether several may be
    // chosen.
    QList<std::pair<QStringList, bool>> pickers;
    QObject::connect(&t, &ConversationThread::picturePickerWanted, &t, [&](const QStringList &kinds, bool several) {
        pickers.append({ kinds, several });
    });
    // One whole replacement: edit in the menu, picker, picked file, upload. After the edit the
    // same picked() that otherwise leads to the sheet sends the file to /chat/edit. Log and
    // pickers are cleared first, so the returned requests and the recorded pickers belong to this
    // replacement.
    const auto replaceWith = [&](const QString &file) {
        clearLog();
        pickers.clear();
        t.doWithMessage(*sent(t), MessageAction::edit);
        EXPECT_EQ(pickers.size(), 1) << "the menu's edit of a picture opens the picker";
        t.picked(urls({ file }), { QStringLiteral("image") });
        // Busy must hold as soon as picked() returns. Otherwise the wait on the next line could
        // succeed before the upload began.
        EXPECT_TRUE(t.composerBusy());
        EXPECT_TRUE(waitUntil([&] { return !t.composerBusy(); }, 20'000));
        return requestsTo(QStringLiteral("/chat/edit"));
    };

    // Readable: the thread reads the conversation again and says nothing.
    const auto edits = replaceWith(picture("second.jpg", 40, 20, "JPEG", 12));
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_EQ(pickers.first().first, QStringList { QStringLiteral("image") });
    EXPECT_FALSE(pickers.first().second) << "one picture replaces one";
    ASSERT_EQ(edits.size(), 1);
    const auto parts = partsOf(edits.first());
    // The replacement names the message it is for, so the server changes that message and does not
    // add a new one.
    EXPECT_EQ(parts.value("message_id").value("value").toString(), QString::number(sentId));
    EXPECT_EQ(parts.value("image").value("filename").toString(), QStringLiteral("photo.jpg"));
    EXPECT_FALSE(toasts().contains(QStringLiteral("Picture replaced")));
    EXPECT_TRUE(sent(t)->edited) << "the reload shows the server's new state";

    // Refused: the old picture stays and the user is told.
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/edit" } } }, { "times", 1 },
        { "status", 403 }, { "body", QJsonObject { { "error", QJsonObject { { "code", "customer_chat_not_yours" } } } } } }));
    // The answer above is queued for the edit path, which answerNextSends does not match. One
    // logged request shows that a 403 is not tried again.
    EXPECT_EQ(replaceWith(picture("third.png", 20, 20, "PNG", 13)).size(), 1);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Could not replace the picture")));

    // While pictures are on their way nothing else starts.
    answerNextSends({ { "delay_ms", 1500 } }, 1);
    // Cleared because the last replacement left an entry, and the check below expects none.
    pickers.clear();
    auto batch = begin(t._sendThemTogether(picks({ picture("busy.png", 20, 20, "PNG", 14) }), {}, {}));
    ASSERT_TRUE(t.composerBusy());
    t.doWithMessage(*sent(t), MessageAction::edit);
    EXPECT_TRUE(pickers.isEmpty());
    // The delayed batch is finished before another conversation is opened, so no send of it is
    // still running then.
    runUntilDone(batch, 20'000);

    // A conversation that cannot be read is told with a toast.
    ConversationThread &blind = open(false);
    // Hides the fixture's list of the same name and counts picker requests of this conversation
    // alone.
    int asked = 0;
    QObject::connect(&blind, &ConversationThread::picturePickerWanted, &blind, [&] { ++asked; });
    // Goes by the id alone, so it works where no message can be read and no menu opened on one.
    blind.replacePhoto(sentId);
    ASSERT_EQ(asked, 1);
    blind.picked(urls({ picture("fourth.png", 20, 20, "PNG", 15) }), { QStringLiteral("image") });
    EXPECT_TRUE(waitUntil([&] { return toasts().contains(QStringLiteral("Picture replaced")); }, 20'000));
}

TEST_F(ThreadSending, APlaceAndALivePlaceGoAndRefusalsAreToldUnderTheComposer)
{
    // The keeper keeps a live place for the account signed in.
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
    ConversationThread &t = open();
    // Like the search for the newest picture above, by highest id, but for one kind of message.
    // Empty until the reload has brought such a message.
    const auto newestMine = [&](const QString &kind) -> std::optional<ChatMessage> {
        std::optional<ChatMessage> newest;
        for (const ChatMessage &m : t.loaded())
            if (m.mine && m.kind == kind && (!newest || m.id > newest->id))
                newest = m;
        return newest;
    };
    // Waits for exactly one logged send, so callers clear the log first. Zero seconds sends a
    // fixed place, more a live one. The 300 ms after the request leave time for the answer to be
    // handled.
    const auto sendPlace = [&](int forSeconds) {
        // A send of its own moment: the key it travels under is the time in microseconds.
        pollClock.advance(1);
        t.sendThePlace({ { "latitude", 52.5219 }, { "longitude", 13.4132 }, { "forSeconds", forSeconds } });
        EXPECT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == 1; }, 10'000));
        QTest::qWait(300);
    };
    // The error code is the same for each refusal, so the line shown can depend just on the status
    // and on whether the place was live.
    const auto refuseNextSend = [](int status) {
        runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/send" } } }, { "times", 1 },
            { "status", status }, { "body", QJsonObject { { "error", QJsonObject { { "code", "refused_here" } } } } } }));
    };

    // Refusals: the line names what is turned off, or asks to try again.
    struct Refusal
    {
        int status;
        int forSeconds;
        const char *line;
    };
    // The same 403 gives two different lines, one for a fixed place and one for 900 s of sharing.
    // The 500 names nothing as turned off.
    const Refusal refusals[] = {
        { 403, 0, "Sending a place is turned off for your account." },
        { 403, 900, "Sharing where you are is turned off for your account." },
        { 500, 0, "That could not be sent. Try again in a moment." },
    };
    // The three lines differ, so a line left over from the round before cannot satisfy the wait.
    for (const Refusal &r : refusals) {
        clearLog();
        refuseNextSend(r.status);
        sendPlace(r.forSeconds);
        EXPECT_TRUE(waitUntil([&] { return t.composerError() == QString::fromLatin1(r.line); }, 5000))
            << r.status << " " << r.forSeconds << ": " << t.composerError().toStdString();
    }

    // A place: the line is cleared, the conversation read again.
    clearLog();
    // The loop ended with the line for the 500 still showing, so the empty line afterwards proves
    // that a send that goes through clears it.
    sendPlace(0);
    EXPECT_TRUE(t.composerError().isEmpty());
    // Places travel as a plain JSON body, not as a form, so the fields are read directly and
    // partsOf would find nothing.
    const QJsonObject place = requestsTo(QStringLiteral("/chat/send")).first().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(place.value(QStringLiteral("kind")).toString(), QStringLiteral("location"));
    EXPECT_DOUBLE_EQ(place.value(QStringLiteral("latitude")).toDouble(), 52.5219);
    EXPECT_TRUE(waitUntil([&] { return newestMine(QStringLiteral("location")).has_value(); }, 5000));

    // A live place: sent for its seconds and kept sending its position by the app-wide keeper.
    clearLog();
    sendPlace(900);
    const QJsonObject live = requestsTo(QStringLiteral("/chat/send")).first().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(live.value(QStringLiteral("kind")).toString(), QStringLiteral("live_location"));
    EXPECT_EQ(live.value(QStringLiteral("for_seconds")).toInt(), 900);
    // ASSERT, because the next line reads the id from the optional.
    ASSERT_TRUE(waitUntil([&] { return newestMine(QStringLiteral("live_location")).has_value(); }, 5000));
    const qint64 shared = newestMine(QStringLiteral("live_location"))->id;
    EXPECT_TRUE(LivePlaceKeeper::instance().keeping().contains(shared));
    // The keeper is shared by the whole process and outlives this test. Without this call it would
    // go on keeping the place while later tests run.
    LivePlaceKeeper::instance().stopKeeping(shared);
}

TEST_F(ThreadSending, PickedVideosAllGoToTheQueueAndGoOnAfterTheThreadCloses)
{
    ConversationThread &t = open();
    QStringList files { picture("still.JPG", 20, 20, "JPEG", 5) };
    // The contents are one repeated letter and the second name has no ending, yet both are taken
    // as videos. The QFile closes at the end of each round, so the bytes are on disk before the
    // files are picked.
    for (const QString &name : { QStringLiteral("first.mov"), QStringLiteral("second") }) {
        QFile video(dir.filePath(name));
        ASSERT_TRUE(video.open(QIODevice::WriteOnly));
        video.write(QByteArray(200'000, 'v'));
        files << video.fileName();
    }
    // Holds back the answer to the first video long enough to see whether the second one waits for
    // it.
    answerNextSends({ { "delay_ms", 800 } }, 1);
    t.picked(urls(files), { QStringLiteral("image"), QStringLiteral("video") });
    ASSERT_EQ(asked, QList<int> { 1 }) << "the .JPG is a picture, the others videos";
    ASSERT_EQ(sends.count(), 2) << "both videos are in the queue at once";
    // Dismissing the sheet drops the still picture and leaves the videos alone, which were queued
    // at picking without waiting for the sheet.
    t.photoOptionsDismissed();
    // The queue belongs to the fixture and not to the thread, so the uploads go on. The reference
    // t must not be used after this line.
    thread.reset();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/send")).size() == 1; }));
    // 400 ms is half of the delayed answer, so a queue that sent side by side would have logged
    // the second video by now.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 1) << "the second waits for the first";
    // Videos that arrived stay listed in the queue with a flag, so the end is two entries both
    // marked as arrived, not an empty list.
    const auto bothArrived = [&] {
        const QList<PendingAttachment> here = sends.inConversation(ChatScope::branch, 0);
        return here.size() == 2 && std::all_of(here.begin(), here.end(), [](const PendingAttachment &u) { return u.arrived; });
    };
    ASSERT_TRUE(waitUntil(bothArrived, 20'000));
    ASSERT_EQ(requestsTo(QStringLiteral("/chat/send")).size(), 2);
    const auto sent = requestsTo(QStringLiteral("/chat/send"));
    // The log keeps the order in which requests came in. A video keeps its own file name, with or
    // without an ending, where a picture becomes photo.jpg.
    EXPECT_EQ(partsOf(sent[0]).value("video").value("filename").toString(), QStringLiteral("first.mov")) << "in the order picked";
    EXPECT_EQ(partsOf(sent[1]).value("video").value("filename").toString(), QStringLiteral("second"));
    for (const QJsonObject &request : sent)
        EXPECT_FALSE(partsOf(request).contains("image")) << "the dismissed sheet sent no picture";
}

} // namespace zelmor::testing
