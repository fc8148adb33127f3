/*
 * Works out from the account's permissions which attachments a sheet may offer, lists a folder's
 * files as rows for QML, and turns colleague cards into text or maps and back. Permissions pass
 * through AttachmentOptions and AttachmentOffer and end as one map. FilesToAttachController reads
 * once in its life: a pool thread runs savedFilesIn, a queued call brings the result back to the
 * application's thread, and took() builds the rows there. A timer from the clock ends the loading
 * state when the read is slow, and _guard holds that timer's id, with 0 for none.
 */
#include "application/presentation/screens/chat/widgets/attachment_sheet.h"

#include "core/chat/attachment_opener.h"
#include "core/chat/message_bodies.h"
#include "core/helper/initial_of.h"
#include "core/policy/app_permissions.h"
#include "core/time/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <array>

namespace zelmor {

AttachmentOptions AttachmentOptions::from(const AppPermissions &permissions)
{
    return { permissions.sendImage(), permissions.sendVideo(), permissions.sendFile() };
}

QList<ChatAttachmentKind> AttachmentOptions::available() const
{
    QList<ChatAttachmentKind> kinds;
    if (pictures)
        kinds << ChatAttachmentKind::image;
    if (videos)
        kinds << ChatAttachmentKind::video;
    if (files)
        kinds << ChatAttachmentKind::file;
    return kinds;
}

namespace {
struct ChoiceLook
{
    AttachmentChoice choice;
    const char *name;
    const char *label;
    const char *accent;
};
// The rows must stand in the order of the AttachmentChoice enum, because lookOf uses the enum's
// value as the index: location has the value 2 and so takes the third row. A new choice needs its
// row at the same place.
constexpr std::array<ChoiceLook, 4> choiceLooks { {
    { AttachmentChoice::gallery, "gallery", "Gallery", "#4E9CF5" },
    { AttachmentChoice::file, "file", "File", "#6C63D8" },
    { AttachmentChoice::location, "location", "Location", "#3FA45B" },
    { AttachmentChoice::contact, "contact", "Contact", "#35A0A8" },
} };
const ChoiceLook &lookOf(AttachmentChoice choice)
{
    return choiceLooks.at(static_cast<size_t>(choice));
}
} // namespace

QString attachmentChoiceName(AttachmentChoice choice)
{
    return QString::fromLatin1(lookOf(choice).name);
}
QString attachmentChoiceLabel(AttachmentChoice choice)
{
    return QString::fromLatin1(lookOf(choice).label);
}
QString attachmentChoiceAccent(AttachmentChoice choice)
{
    return QString::fromLatin1(lookOf(choice).accent);
}

// The match is exact and looks at the name, not the label: "gallery" is found, "Gallery" is not.
std::optional<AttachmentChoice> attachmentChoiceNamed(const QString &name)
{
    for (const ChoiceLook &look : choiceLooks)
        if (name == QLatin1String(look.name))
            return look.choice;
    return std::nullopt;
}

AttachmentOffer AttachmentOffer::from(const AppPermissions &permissions)
{
    // A contact card and a fixed place also need the right to send text, while the live place does
    // not. The values are filled in by position, so they must keep the order of the fields; two
    // swapped flags would still compile.
    const bool text = permissions.chatSendText();
    return { AttachmentOptions::from(permissions), permissions.sendContact() && text,
        permissions.allows(QStringLiteral("send_live_location")), permissions.allows(QStringLiteral("send_location")) && text };
}

QList<AttachmentChoice> AttachmentOffer::choices() const
{
    QList<AttachmentChoice> offered;
    // Pictures and videos share one gallery entry, so either is enough, and galleryLine() then
    // says which of them may be chosen. canSendLive adds no entry here; it only travels along in
    // toMap().
    if (options.pictures || options.videos)
        offered << AttachmentChoice::gallery;
    if (options.files)
        offered << AttachmentChoice::file;
    if (canSendLocation)
        offered << AttachmentChoice::location;
    if (canSendContact)
        offered << AttachmentChoice::contact;
    return offered;
}

QString AttachmentOffer::galleryLine() const
{
    if (options.pictures && options.videos)
        return QStringLiteral("Choose a photo or a video from your device.");
    if (options.pictures)
        return QStringLiteral("Choose a photo from your device.");
    if (options.videos)
        return QStringLiteral("Choose a video from your device.");
    return {};
}

QVariantMap AttachmentOffer::toMap() const
{
    QVariantList list;
    for (AttachmentChoice choice : choices())
        list << QVariantMap { { QStringLiteral("name"), attachmentChoiceName(choice) },
            { QStringLiteral("label"), attachmentChoiceLabel(choice) }, { QStringLiteral("accent"), attachmentChoiceAccent(choice) } };
    return { { QStringLiteral("choices"), list }, { QStringLiteral("galleryLine"), galleryLine() },
        { QStringLiteral("canSendLive"), canSendLive } };
}

QString SavedFile::name() const
{
    // One prefix is taken off, as the pattern is tied to the start: "1712_report.pdf" becomes
    // "report.pdf", and "1_2_a.txt" becomes "2_a.txt".
    static const QRegularExpression stamp(QStringLiteral("^\\d+_"));
    QString last = file.section(QLatin1Char('/'), -1);
    return last.remove(stamp);
}

QString SavedFile::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // Adding 512 rounds to the nearest whole KB: 1536 bytes give 2048 / 1024, so "2 KB". Megabytes
    // keep one decimal, 1572864 bytes being "1.5 MB", and there is no larger unit.
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

QString SavedFile::when(const QDateTime &now) const
{
    static const std::array<const char *, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The day and both years are read in local time, so a file saved at 23:30 UTC on 31 December
    // is dated 1 January for a user one hour ahead. The month names are fixed English, whatever
    // the locale.
    const QDate day = modified.toLocalTime().date();
    QString text = QStringLiteral("%1 %2").arg(day.day()).arg(QLatin1String(months.at(static_cast<size_t>(day.month() - 1))));
    if (day.year() != now.toLocalTime().date().year())
        text += QStringLiteral(" %1").arg(day.year());
    return text;
}

QString SavedFile::icon() const
{
    const QString shown = name();
    // Only the part after the last dot counts, in lower case: "photos.tar.GZ" gives "gz" and the
    // "zip" icon. A name that ends in a dot has an empty extension, which no row of the table
    // holds.
    const qsizetype dot = shown.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("file");
    const QString ext = shown.mid(dot + 1).toLower();
    static const QList<std::pair<QStringList, QString>> table {
        { { "pdf" }, "pdf" },
        { { "doc", "docx", "rtf", "txt", "md" }, "article" },
        { { "xls", "xlsx", "csv" }, "table" },
        { { "ppt", "pptx" }, "slides" },
        { { "zip", "rar", "7z", "tar", "gz" }, "zip" },
        { { "mp3", "wav", "ogg", "m4a", "aac" }, "audio" },
        { { "mp4", "mov", "mkv", "webm" }, "film" },
        { { "jpg", "jpeg", "png", "gif", "webp" }, "picture" },
    };
    for (const auto &[extensions, icon] : table)
        if (extensions.contains(ext))
            return icon;
    return QStringLiteral("file");
}

QList<SavedFile> savedFilesIn(const QString &folder)
{
    const QFileInfo where(folder);
    if (!where.isDir() || !where.isReadable())
        return {};
    QList<SavedFile> files;
    // Hidden files are listed too. The folder's own sorting is turned off because the sort below
    // sets the order.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // A link to a folder or to nothing is not a regular file.
        if (!entry.isFile())
            continue;
        files << SavedFile { entry.absoluteFilePath(), entry.size(), entry.lastModified() };
    }
    // The sort is stable, so files with the same time keep the order in which the folder listed
    // them.
    std::stable_sort(files.begin(), files.end(), [](const SavedFile &a, const SavedFile &b) { return a.modified > b.modified; });
    return files;
}

FilesToAttachController::FilesToAttachController(QObject *parent)
    : QObject(parent)
    , _clock(&Clock::instance())
{ }

FilesToAttachController::~FilesToAttachController()
{
    // A timer still pending is cancelled here, so that it does not outlive the controller its
    // callback writes to.
    if (_guard)
        _clock->cancel(_guard);
}

void FilesToAttachController::read(const QString &folder)
{
    // The first call wins: a later one is ignored, even when it names another folder.
    if (_read)
        return;
    _read = true;
    // When the time runs out, only the waiting ends; the read goes on, and took() still fills the
    // list if the files arrive later. Setting _guard to 0 first keeps took() and the destructor
    // from cancelling a timer that has already fired.
    _guard = _clock->schedule(guardMs, this, [this] {
        _guard = 0;
        if (_loading) {
            _loading = false;
            emit changed();
        }
    });
    const QString where = folder.isEmpty() ? AttachmentOpener::defaultReceivedFolder() : folder;
    // A folder on a slow or network disk must not hold the sheet's drawing.
    QPointer<FilesToAttachController> self(this);
    // The task may outlast the controller, so it holds a QPointer and its own copy of the path.
    // The pointer is tested in the queued call on the application's thread, not on the pool
    // thread, where the controller could vanish between the test and the use.
    QThreadPool::globalInstance()->start([self, where] {
        QList<SavedFile> files = savedFilesIn(where);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, files = std::move(files)] {
                if (self)
                    self->took(files);
            },
            Qt::QueuedConnection);
    });
}

void FilesToAttachController::took(const QList<SavedFile> &files)
{
    if (_guard)
        _clock->cancel(std::exchange(_guard, 0));
    // One reading of the clock serves the whole list, so every row compares its year with the same
    // moment.
    const QDateTime now = _clock->now();
    _files.clear();
    for (const SavedFile &file : files)
        _files << QVariantMap { { QStringLiteral("path"), file.file }, { QStringLiteral("name"), file.name() },
            { QStringLiteral("size"), file.size }, { QStringLiteral("sizeText"), file.sizeText() },
            { QStringLiteral("when"), file.when(now) }, { QStringLiteral("icon"), file.icon() } };
    _loading = false;
    emit changed();
}

QVariantMap FilesToAttachController::pickedFrom(const QUrl &url)
{
    // The name is the file's own, with a leading "digits_" kept, unlike SavedFile::name().
    const QFileInfo file(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return { { QStringLiteral("path"), file.absoluteFilePath() }, { QStringLiteral("name"), file.fileName() },
        { QStringLiteral("size"), file.size() } };
}

namespace ContactCard {
std::optional<std::pair<QString, qint64>> parse(const QString &body)
{
    static const QRegularExpression leading(QStringLiteral("^\\s+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString rest = QString(body).remove(leading);
    if (!rest.startsWith(QStringView(contactBodyMarker)))
        return std::nullopt;
    const QStringList lines = rest.split(QLatin1Char('\n'));
    // The id is the second word of the first line and further words are ignored. With "42" there
    // and "Ana" on the next line, the result is ("Ana", 42).
    const QStringList items = lines.first().trimmed().split(blanks);
    if (items.size() < 2)
        return std::nullopt;
    bool whole = false;
    // The whole word must be a number above zero: "42x", "0" and "-3" all make the body not a
    // card.
    const qint64 id = items.at(1).toLongLong(&whole);
    if (!whole || id <= 0)
        return std::nullopt;
    const QString name = lines.size() > 1 ? lines.at(1).trimmed() : QString {};
    return std::pair { name.isEmpty() ? QStringLiteral("A colleague") : name, id };
}

QString bodyFor(const PeerCard &person)
{
    // This is the layout parse() reads: the id on the marker's line, the name on the next. The
    // name is filled in last, so a "%1" inside it stays as typed.
    return QStringView(contactBodyMarker).toString() + QStringLiteral(" %1\n%2").arg(person.userId).arg(person.displayName);
}
} // namespace ContactCard

QList<PeerCard> peopleShown(const QList<PeerCard> &people, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return people;
    // A leading "@" is dropped for handles only, so "@an" finds the handle "ana", while names are
    // searched for the text with its "@". A lone "@" leaves an empty search, which matches
    // everybody who has a handle.
    const QString hq = q.startsWith(QLatin1Char('@')) ? q.mid(1) : q;
    QList<PeerCard> shown;
    for (const PeerCard &person : people)
        if (person.displayName.toLower().contains(q) || (!person.handle.isEmpty() && person.handle.toLower().contains(hq)))
            shown << person;
    return shown;
}

QVariantMap peerCardToMap(const PeerCard &person)
{
    return { { QStringLiteral("userId"), person.userId }, { QStringLiteral("displayName"), person.displayName },
        { QStringLiteral("handle"), person.handle.trimmed() } };
}

PeerCard peerCardFromMap(const QVariantMap &map)
{
    // Keys absent from the map leave a user id of 0 and empty texts; nothing is rejected.
    PeerCard person;
    person.userId = map.value(QStringLiteral("userId")).toLongLong();
    person.displayName = map.value(QStringLiteral("displayName")).toString();
    person.handle = map.value(QStringLiteral("handle")).toString();
    return person;
}

AttachmentRules::AttachmentRules(QObject *parent)
    : QObject(parent)
{ }

AttachmentRules *AttachmentRules::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine calls this for the singleton and takes over the object, so it needs no
    // parent.
    return new AttachmentRules(nullptr);
}

QVariantList AttachmentRules::peopleShown(const QVariantList &people, const QString &query)
{
    QList<PeerCard> cards;
    for (const QVariant &person : people)
        cards << peerCardFromMap(person.toMap());
    QVariantList shown;
    // The zelmor:: is needed, as the member of the same name hides the free function. The people
    // pass through PeerCard, so other keys of the incoming maps are not in the answer.
    for (const PeerCard &person : zelmor::peopleShown(cards, query))
        shown << peerCardToMap(person);
    return shown;
}

QString AttachmentRules::initialOf(const QString &name)
{
    return zelmor::initialOf(name);
}

} // namespace zelmor
