// The attachment sheet's rules: what the account may attach and which choices follow, the
// received folder's files as the Recent files list shows them, contact bodies and the person
// search.
#include "application/presentation/screens/chat/widgets/attachment_sheet.h"
#include "core/policy/app_permissions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// Turns the choices into their names, so the expected lists read as text and a failure prints
// words instead of enum numbers.
QStringList names(const QList<AttachmentChoice> &choices)
{
    QStringList out;
    for (AttachmentChoice c : choices)
        out << attachmentChoiceName(c);
    return out;
}

// Each row sets the image, video and file options in that order, then three further flags. The
// rows show that the first of these alone brings the contact choice and the last alone the
// location choice.
TEST(AttachmentOffer, KindsAndChoicesFollowTheCapabilities)
{
    struct Case
    {
        AttachmentOffer offer;
        QList<ChatAttachmentKind> kinds;
        QStringList choices;
        QString galleryLine;
    };
    using K = ChatAttachmentKind;
    // Photos and videos share one "gallery" choice, present when either is allowed, and its line
    // names only the allowed ones. The choices keep one order: gallery, file, location, contact.
    const QList<Case> cases {
        { { { false, true, false }, false, false, false }, { K::video }, { "gallery" }, "Choose a video from your device." },
        { { { true, false, true }, false, false, false }, { K::image, K::file }, { "gallery", "file" },
            "Choose a photo from your device." },
        { { { true, true, true }, true, true, true }, { K::image, K::video, K::file }, { "gallery", "file", "location", "contact" },
            "Choose a photo or a video from your device." },
        { { { false, false, false }, false, false, true }, {}, { "location" }, "" },
        { { { false, false, true }, true, false, false }, { K::file }, { "file", "contact" }, "" },
        { { { false, false, false }, false, false, false }, {}, {}, "" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.offer.options.available(), c.kinds);
        // any() has to agree with the list from available(), so it is checked against that list
        // and needs no column of its own.
        EXPECT_EQ(c.offer.options.any(), !c.kinds.isEmpty());
        EXPECT_EQ(names(c.offer.choices()), c.choices);
        EXPECT_EQ(c.offer.galleryLine(), c.galleryLine);
    }
}

TEST(AttachmentOffer, PlacesAndCardsNeedTheTextCapabilityToo)
{
    QHash<QString, bool> caps;
    // Everything is allowed first and then one key is switched off, so a difference in the offer
    // can only come from that key.
    for (const QString &key : AppPermissions::keys)
        caps.insert(key, true);
    caps.insert(QStringLiteral("chat_send_text"), false);
    const AttachmentOffer noText = AttachmentOffer::from(AppPermissions(caps));
    EXPECT_FALSE(noText.canSendLocation);
    EXPECT_FALSE(noText.canSendContact);
    // Live sharing does not hang on the text capability, unlike a place or a contact.
    EXPECT_TRUE(noText.canSendLive);
    caps.insert(QStringLiteral("chat_send_text"), true);
    // Text is back and only pictures are off: places and contacts return, and of the three kinds
    // just the image goes.
    caps.insert(QStringLiteral("send_image"), false);
    const AttachmentOffer text = AttachmentOffer::from(AppPermissions(caps));
    EXPECT_TRUE(text.canSendLocation && text.canSendContact);
    EXPECT_EQ(text.options.available(), (QList<ChatAttachmentKind> { ChatAttachmentKind::video, ChatAttachmentKind::file }));
}

TEST(SavedFile, NameSizeDateAndIcon)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 0));
    struct Case
    {
        QString path;
        QString name;
        QString icon;
    };
    // A leading run of digits with its underscore is cut from the shown name:
    // "1712345678_report.pdf" becomes "report.pdf", while "a_12_b.XLSX" keeps its digits because
    // they are not at the front. The icon follows the last extension whatever its case, so
    // "x.tar.gz" is a zip; with no usable extension it is "file".
    for (const Case &c :
        QList<Case> { { "/r/1712345678_report.pdf", "report.pdf", "pdf" }, { "/r/b.txt", "b.txt", "article" }, { "/r/12_", "", "file" },
            { "/r/x.tar.gz", "x.tar.gz", "zip" }, { "/r/README", "README", "file" }, { "/r/a_12_b.XLSX", "a_12_b.XLSX", "table" },
            { "/r/3_talk.M4A", "talk.M4A", "audio" }, { "/r/clip.webm", "clip.webm", "film" }, { "/r/deck.pptx", "deck.pptx", "slides" },
            { "/r/p.jpeg", "p.jpeg", "picture" }, { "/r/odd.", "odd.", "file" } }) {
        const SavedFile file { c.path, 0, now };
        EXPECT_EQ(file.name(), c.name) << c.path.toStdString();
        EXPECT_EQ(file.icon(), c.icon) << c.path.toStdString();
    }
    // Kilobytes are rounded to whole numbers: 1535 bytes is just under 1.5 KB and gives 1, 1536 is
    // exactly 1.5 and gives 2. The unit is picked before rounding, so 1048575 reads "1024 KB" and
    // not "1.0 MB". Megabytes are the largest unit.
    for (const auto &[bytes, text] : QList<std::pair<qint64, QString>> { { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1 KB" },
             { 1535, "1 KB" }, { 1536, "2 KB" }, { 1048575, "1024 KB" }, { 1048576, "1.0 MB" }, { 5LL * 1024 * 1024 * 1024, "5120.0 MB" } })
        EXPECT_EQ(SavedFile::sizeText(bytes), text) << bytes;
    // The year is left out when it is the same as that of the given now, so the same day and month
    // in 2023 has to show it.
    EXPECT_EQ((SavedFile { "/r/a", 0, QDateTime(QDate(2026, 3, 3), QTime(23, 0)) }.when(now)), "3 Mar");
    EXPECT_EQ((SavedFile { "/r/a", 0, QDateTime(QDate(2023, 3, 3), QTime(1, 0)) }.when(now)), "3 Mar 2023");
}

TEST(SavedFile, TheReceivedFolderNewestFirstAndNothingForWhatIsNotAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The ASSERT macros return from the function they stand in, which is why this lambda returns
    // nothing. A failure here leaves the lambda, not the test.
    const auto write = [&](const QString &name, const QDateTime &at) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
        // The write sits in the file's buffer until flushed; flushing after the time would stamp it anew.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(at, QFileDevice::FileModificationTime));
    };
    write(QStringLiteral("20240101_a.pdf"), QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    write(QStringLiteral("b.txt"), QDateTime(QDate(2024, 2, 1), QTime(8, 0)));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("inner")));
    // Newest of all, but one folder down. If subfolders were searched it would come first and the
    // count would be three.
    write(QStringLiteral("inner/c.txt"), QDateTime(QDate(2025, 2, 1), QTime(8, 0)));

    const QList<SavedFile> files = savedFilesIn(dir.path());
    // Stops the test when the count is wrong, since the lines below index into the list. The
    // folder "inner" itself must not be counted either.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0).name(), "b.txt");
    EXPECT_EQ(files.at(0).icon(), "article");
    EXPECT_EQ(files.at(0).size, 3);
    // The older file comes second, and its digits are cut from the name here too.
    EXPECT_EQ(files.at(1).name(), "a.pdf");
    EXPECT_EQ(files.at(1).icon(), "pdf");

    EXPECT_TRUE(savedFilesIn(dir.filePath(QStringLiteral("missing"))).isEmpty());
    // A "folder" that is a file.
    EXPECT_TRUE(savedFilesIn(dir.filePath(QStringLiteral("b.txt"))).isEmpty());
}

TEST(ContactCard, ParsesWellFormedCardsOnly)
{
    using Card = std::optional<std::pair<QString, qint64>>;
    // Blanks before the marker and around the id and the name are dropped, and lines after the
    // second are ignored. A blank or missing name becomes "A colleague". The id must be a whole
    // number above zero, so 0, -3 and 4.5 give no card, and neither does a marker with other words
    // before it.
    const QList<std::pair<QString, Card>> cases {
        { "ZELMOR-CONTACT 42\nAna Lima", Card { { "Ana Lima", 42 } } },
        { "  \n ZELMOR-CONTACT 42", Card { { "A colleague", 42 } } },
        { "ZELMOR-CONTACT 42\n   \nthird", Card { { "A colleague", 42 } } },
        { "ZELMOR-CONTACT  42  \n  Bo  \nignored", Card { { "Bo", 42 } } },
        { "ZELMOR-CONTACTX 7\nX", Card { { "X", 7 } } },
        { "ZELMOR-CONTACT 0\nA", std::nullopt },
        { "ZELMOR-CONTACT -3\nA", std::nullopt },
        { "ZELMOR-CONTACT abc", std::nullopt },
        { "ZELMOR-CONTACT", std::nullopt },
        { "ZELMOR-CONTACT 4.5", std::nullopt },
        { "hello ZELMOR-CONTACT 42", std::nullopt },
    };
    for (const auto &[body, card] : cases)
        EXPECT_EQ(ContactCard::parse(body), card) << body.toStdString();
    PeerCard ana;
    ana.userId = 9;
    ana.displayName = QStringLiteral("Ana");
    // Writing and reading must agree: the body made for a person parses back to the same name and
    // id.
    EXPECT_EQ(ContactCard::parse(ContactCard::bodyFor(ana)), (Card { { "Ana", 9 } }));
}

TEST(PickAPerson, SearchesNamesAndHandles)
{
    const auto person = [](qint64 id, const QString &name, const QString &handle) {
        PeerCard p;
        p.userId = id;
        p.displayName = name;
        p.handle = handle;
        return p;
    };
    // "ana" sits inside the name of 1, in the handle of 2 and after an "@" in the name of 3, so
    // each way of matching has its own person. 4 matches none of them.
    const QList<PeerCard> people { person(1, "Banana Smith", "bs"), person(2, "Joe", "ana.k"), person(3, "@ana fan", ""),
        person(4, "Kim", "") };
    // Returns ids in the order shown, so the comparisons also check that a search keeps the order
    // of the list.
    const auto ids = [&](const QString &q) {
        QList<qint64> out;
        for (const PeerCard &p : peopleShown(people, q))
            out << p.userId;
        return out;
    };
    EXPECT_EQ(ids(""), (QList<qint64> { 1, 2, 3, 4 }));
    EXPECT_EQ(ids("  "), (QList<qint64> { 1, 2, 3, 4 }));
    // "@ana": handles holding "ana", names holding the whole "@ana".
    EXPECT_EQ(ids("@ana"), (QList<qint64> { 2, 3 }));
    // The search text is trimmed and its case ignored. Without the "@" it is also found inside
    // "Banana", so 1 joins the two from the search above.
    EXPECT_EQ(ids("  ANA "), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(ids("kim"), (QList<qint64> { 4 }));
    EXPECT_EQ(ids("zz"), (QList<qint64> {}));
    // The initial is the first letter after trimming, in upper case; a name with nothing but
    // blanks gets a question mark.
    EXPECT_EQ(AttachmentRules::initialOf("  "), "?");
    EXPECT_EQ(AttachmentRules::initialOf(" bo"), "B");
}

} // namespace
} // namespace zelmor
