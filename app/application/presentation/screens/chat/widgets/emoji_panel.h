#pragma once

// The emoji panel's data: Unicode's emoji list (generated into app/assets/emoji by
// scripts/make-emoji-data), grouped into the panel's categories, with skin-tone variants and
// names to search; emoji the colour font cannot draw are left out. The emoji used last are kept in
// the preferences, 32 at most.
#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

struct EmojiEntry
{
    QString emoji;
    QString name;
    QStringList variants; // the skin tones, light to dark
    int category = 0; // index into EmojiCatalogue::categories, never 0 (recently used)
};

class EmojiCatalogue
{
public:
    // The categories in the bar's order; the first is "recent".
    static const QStringList &categories();
    // The emoji the font draws, in Unicode's order.
    static const EmojiCatalogue &instance();
    // Reads the list's text (one line each: category, emoji, name, variants; tab-separated)
    // keeping only what `drawable` accepts.
    static EmojiCatalogue parse(const QByteArray &tsv, const std::function<bool(const QString &)> &drawable);
    // The colour font has a glyph for every code point of `emoji` (joiners and selectors aside).
    static bool fontDraws(const QString &emoji);

    [[nodiscard]] const QList<EmojiEntry> &all() const { return _all; }
    [[nodiscard]] QList<const EmojiEntry *> inCategory(int category) const;
    // Every word of `query` is in the name (case-insensitive).
    [[nodiscard]] QList<const EmojiEntry *> search(const QString &query) const;
    [[nodiscard]] const EmojiEntry *find(const QString &emoji) const;

private:
    QList<EmojiEntry> _all;
    QHash<QString, qsizetype> _byEmoji;
};

// The emoji used last, newest first, 32 at most, kept in the preferences.
class EmojiRecents
{
public:
    static constexpr int most = 32;
    static inline const QString key = QStringLiteral("emoji_recently_used");
    static EmojiRecents &instance();
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);
    [[nodiscard]] QStringList list() const;
    void use(const QString &emoji);

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    QStringList _list;
};

// What the panel's grid shows: one category, or the emoji found by the search.
class EmojiPanelModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The category bar's index: 0 recently used, then smileys ... flags.
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY changed)
    // While not empty the grid shows what the search found, across every category.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)

public:
    enum Role { EmojiRole = Qt::UserRole + 1, NameRole, VariantsRole };
    explicit EmojiPanelModel(QObject *parent = nullptr);

    [[nodiscard]] int category() const { return _category; }
    void setCategory(int category);
    [[nodiscard]] QString query() const { return _query; }
    void setQuery(const QString &query);
    [[nodiscard]] int count() const { return int(_shown.size()); }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] QStringList categories() const { return EmojiCatalogue::categories(); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // An emoji was chosen: it goes to the front of the recently used.
    Q_INVOKABLE void used(const QString &emoji);

signals:
    void changed();

private:
    void refill();

    int _category = 0;
    QString _query;
    bool _loading = true;
    QList<EmojiEntry> _shown;
};

} // namespace zelmor
