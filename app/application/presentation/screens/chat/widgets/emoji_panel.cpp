/*
 * Loads the emoji list once from the resources, filters it by what the font can draw, and serves
 * it to the panel's grid. The model's setters and used lead to refill, which picks one source,
 * search, recents or a category, and copies the entries into the rows shown. Recents live in one
 * shared object that works in memory and also writes to the preferences once attach has supplied
 * them. A model filled before attach does not see the stored recents until its next refill.
 */
#include "emoji_panel.h"

#include "core/async/async.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QFile>
#include <QFont>
#include <QRawFont>

namespace zelmor {

const QStringList &EmojiCatalogue::categories()
{
    static const QStringList names { QStringLiteral("recent"), QStringLiteral("smileys"), QStringLiteral("animals"), QStringLiteral("food"),
        QStringLiteral("activities"), QStringLiteral("travel"), QStringLiteral("objects"), QStringLiteral("symbols"),
        QStringLiteral("flags") };
    return names;
}

bool EmojiCatalogue::fontDraws(const QString &emoji)
{
    static const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Noto Color Emoji")));
    // Font matching may silently return another family when the wanted one is not installed, so
    // the family name is checked as well as validity.
    if (!font.isValid() || !font.familyName().contains(QLatin1String("Emoji")))
        return false;
    for (const char32_t cp : emoji.toUcs4()) {
        // Joiners and presentation selectors are shaped away, never drawn alone.
        if (cp == 0x200D || cp == 0xFE0F || cp == 0xFE0E)
            continue;
        if (!font.supportsCharacter(cp))
            return false;
    }
    return true;
}

EmojiCatalogue EmojiCatalogue::parse(const QByteArray &tsv, const std::function<bool(const QString &)> &drawable)
{
    EmojiCatalogue catalogue;
    for (const QByteArray &raw : tsv.split('\n')) {
        const QStringList cells = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // Blank lines, such as the one after a final newline, yield a single cell and drop out
        // here. The variants cell is optional.
        if (cells.size() < 3)
            continue;
        const int category = int(categories().indexOf(cells[0]));
        // An unknown category gives -1 and "recent" gives 0; both are refused, so a parsed entry
        // has a category of 1 or more.
        if (category <= 0 || cells[1].isEmpty() || !drawable(cells[1]))
            continue;
        EmojiEntry entry { cells[1], cells[2], {}, category };
        if (cells.size() > 3) {
            for (const QString &variant : cells[3].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (drawable(variant))
                    entry.variants << variant;
            }
        }
        // The size before the append is the index the entry is about to get: 0 for the first. If
        // an emoji is listed twice, both entries stay in the list and find returns the later one.
        catalogue._byEmoji.insert(entry.emoji, catalogue._all.size());
        catalogue._all << entry;
    }
    return catalogue;
}

const EmojiCatalogue &EmojiCatalogue::instance()
{
    static const EmojiCatalogue catalogue = [] {
        QFile file(QStringLiteral(":/Zelmor/assets/emoji/emoji.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the emoji list is missing from the resources");
        return parse(file.readAll(), &EmojiCatalogue::fontDraws);
    }();
    return catalogue;
}

// The pointers lead into the catalogue's own list, so they hold only while that catalogue exists
// and is not changed.
QList<const EmojiEntry *> EmojiCatalogue::inCategory(int category) const
{
    QList<const EmojiEntry *> out;
    for (const auto &entry : _all) {
        if (entry.category == category)
            out << &entry;
    }
    return out;
}

QList<const EmojiEntry *> EmojiCatalogue::search(const QString &query) const
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<const EmojiEntry *> out;
    // all_of is true for no words at all, so without this return a blank query would match every
    // entry.
    if (words.isEmpty())
        return out;
    for (const auto &entry : _all) {
        // Words match as parts of the name in any order: "fa cat" finds "cat face".
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return entry.name.contains(w, Qt::CaseInsensitive); }))
            out << &entry;
    }
    return out;
}

const EmojiEntry *EmojiCatalogue::find(const QString &emoji) const
{
    const auto at = _byEmoji.constFind(emoji);
    return at == _byEmoji.cend() ? nullptr : &_all[*at];
}

EmojiRecents &EmojiRecents::instance()
{
    static EmojiRecents recents;
    return recents;
}

void EmojiRecents::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs = std::move(prefs);
    // A stored list longer than the limit is cut to its newest entries. Without preferences the
    // list starts empty and later uses stay in memory.
    _list = _prefs ? _prefs->getStringListValue(key).mid(0, most) : QStringList {};
}

QStringList EmojiRecents::list() const
{
    return _list;
}

void EmojiRecents::use(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    // Removing before prepending keeps each emoji once: using C in A, B, C gives C, A, B.
    _list.removeAll(emoji);
    _list.prepend(emoji);
    while (_list.size() > most)
        _list.removeLast();
    if (_prefs)
        startDetached(_prefs->setStringList(key, _list));
}

EmojiPanelModel::EmojiPanelModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The fill is synchronous, so loading is already false when the constructor returns.
    refill();
    _loading = false;
    emit changed();
}

void EmojiPanelModel::setCategory(int category)
{
    if (category == _category || category < 0 || category >= categories().size())
        return;
    _category = category;
    refill();
}

void EmojiPanelModel::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    refill();
}

void EmojiPanelModel::refill()
{
    beginResetModel();
    _shown.clear();
    const auto &catalogue = EmojiCatalogue::instance();
    // A query of spaces only counts as no search, and the chosen category stays on show.
    if (!_query.trimmed().isEmpty()) {
        for (const auto *entry : catalogue.search(_query))
            _shown << *entry;
    } else if (_category == 0) {
        for (const QString &emoji : EmojiRecents::instance().list()) {
            const auto *entry = catalogue.find(emoji);
            // A recent emoji that the catalogue lacks is still shown, without name or variants.
            _shown << (entry ? *entry : EmojiEntry { emoji, {}, {}, 0 });
        }
    } else {
        for (const auto *entry : catalogue.inCategory(_category))
            _shown << *entry;
    }
    endResetModel();
    // Category, query and count share this signal, which is why the setters emit nothing
    // themselves.
    emit changed();
}

int EmojiPanelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant EmojiPanelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _shown.size())
        return {};
    const auto &entry = _shown[index.row()];
    switch (role) {
    case EmojiRole:
        return entry.emoji;
    case NameRole:
        return entry.name;
    case VariantsRole:
        return entry.variants;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiPanelModel::roleNames() const
{
    return { { EmojiRole, "emoji" }, { NameRole, "name" }, { VariantsRole, "variants" } };
}

void EmojiPanelModel::used(const QString &emoji)
{
    EmojiRecents::instance().use(emoji);
    // Of the three sources only the recents change with a use; a category or search result is left
    // alone, which spares the grid a reset.
    if (_category == 0 && _query.trimmed().isEmpty())
        refill();
}

} // namespace zelmor
