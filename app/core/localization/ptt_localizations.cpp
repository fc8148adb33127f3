/*
 * Looks up translated texts by key, fills in their placeholders and keeps track of the language
 * the application shows. Tables are read once from resources and shared by every PttLocalizations,
 * which itself holds just a locale. Languages are compared by canonical code, without the region.
 * LocalizationScope holds the current localization for QML: resolveFor() swaps it, raises the
 * revision and signals, and once followSystem() has run, a change of system locale leads there
 * too.
 */
#include "core/localization/ptt_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor {
namespace {

using Table = QHash<QString, QString>;

// A missing or malformed file gives an empty table instead of an error; text() then falls back to
// English, and after that to the key itself.
Table readTable(const QString &language)
{
    // The tables are compiled into the library as resources: reading them is a memory copy.
    QFile file(QStringLiteral(":/Zelmor/assets/l10n/%1.json").arg(language));
    Table table;
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

// Both tables are read on the first call and kept for the life of the process. A further language
// needs an entry here and in supportedLocales().
const QHash<QString, Table> &tables()
{
    static const QHash<QString, Table> all = {
        { QStringLiteral("en"), readTable(QStringLiteral("en")) },
        { QStringLiteral("fa"), readTable(QStringLiteral("fa")) },
    };
    return all;
}

// Deprecated language subtags of the IANA registry and their preferred values.
const QHash<QString, QString> &deprecatedLanguages()
{
    static const QHash<QString, QString> map = {
        { "in", "id" },
        { "iw", "he" },
        { "ji", "yi" },
        { "jw", "jv" },
        { "mo", "ro" },
        { "aam", "aas" },
        { "adp", "dz" },
        { "aue", "ktz" },
        { "ayx", "nun" },
        { "bgm", "bcg" },
        { "bjd", "drl" },
        { "ccq", "rki" },
        { "cjr", "mom" },
        { "cka", "cmr" },
        { "cmk", "xch" },
        { "coy", "pij" },
        { "cqu", "quh" },
        { "drh", "khk" },
        { "drw", "prs" },
        { "gav", "dev" },
        { "gfx", "vaj" },
        { "ggn", "gvr" },
        { "gti", "nyc" },
        { "guv", "duz" },
        { "hrr", "jal" },
        { "ibi", "opa" },
        { "ilw", "gal" },
        { "jeg", "oyb" },
        { "kgc", "tdf" },
        { "kgh", "kml" },
        { "koj", "kwv" },
        { "krm", "bmf" },
        { "ktr", "dtp" },
        { "kvs", "gdj" },
        { "kwq", "yam" },
        { "kxe", "tvd" },
        { "kzj", "dtp" },
        { "kzt", "dtp" },
        { "lii", "raq" },
        { "lmm", "rmx" },
        { "meg", "cir" },
        { "mst", "mry" },
        { "mwj", "vaj" },
        { "myt", "mry" },
        { "nad", "xny" },
        { "ncp", "kdz" },
        { "nnx", "ngv" },
        { "nts", "pij" },
        { "oun", "vaj" },
        { "pcr", "adx" },
        { "pmc", "huw" },
        { "pmu", "phr" },
        { "ppa", "bfy" },
        { "ppr", "lcq" },
        { "pry", "prt" },
        { "puz", "pub" },
        { "sca", "hle" },
        { "skk", "oyb" },
        { "tdu", "dtp" },
        { "thc", "tpo" },
        { "thx", "oyb" },
        { "tie", "ras" },
        { "tkk", "twm" },
        { "tlw", "weo" },
        { "tmp", "tyj" },
        { "tne", "kak" },
        { "tnf", "prs" },
        { "tsf", "taj" },
        { "uok", "ema" },
        { "xba", "cax" },
        { "xia", "acn" },
        { "xkh", "waw" },
        { "xsj", "suj" },
        { "ybd", "rki" },
        { "yma", "lrr" },
        { "ymt", "mtm" },
        { "yos", "zom" },
        { "yuu", "yug" },
    };
    return map;
}

} // namespace

PttLocalizations::PttLocalizations(QLocale locale)
    : _locale(std::move(locale))
{ }

// Expects a bare language code, as nothing is cut off: " IW " becomes "he", a code without a
// replacement comes back in lower case, and "fa_IR" would stay "fa_ir".
QString PttLocalizations::canonicalLanguage(const QString &code)
{
    const QString lower = code.trimmed().toLower();
    return deprecatedLanguages().value(lower, lower);
}

// Drops the script and region, so "fa_IR" gives "fa".
QString PttLocalizations::languageOf(const QLocale &locale)
{
    // QLocale itself maps "iw" to Hebrew; the language part of its name is what it resolved to.
    return canonicalLanguage(locale.name().section(QLatin1Char('_'), 0, 0));
}

QString PttLocalizations::languageCode() const
{
    return languageOf(_locale);
}

// Looks in the table of the current language, then in the English one, and returns the key when
// both lack it, so an untranslated text shows up as its key and not as a blank.
QString PttLocalizations::text(const QString &key) const
{
    const auto &all = tables();
    const Table &english = all[QStringLiteral("en")];
    const auto language = all.constFind(languageCode());
    const Table &table = language == all.constEnd() ? english : *language;
    if (const auto it = table.constFind(key); it != table.constEnd())
        return *it;
    if (const auto it = english.constFind(key); it != english.constEnd())
        return *it;
    return key;
}

// Replaces the pairs one after another in the text so far, so a value can itself be filled by a
// later pair: "{a}" with a = "{b}" and then b = "x" ends as "x". Placeholders without a value stay
// as they are.
QString PttLocalizations::fill(QString text, const Values &values)
{
    for (const auto &[name, value] : values)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString PttLocalizations::format(const QString &key, const Values &values) const
{
    return fill(text(key), values);
}

QString PttLocalizations::versionMessage(bool force, const QString &version) const
{
    return format(force ? QStringLiteral("update.forceMessage") : QStringLiteral("update.optionalMessage"),
        { { QStringLiteral("version"), version } });
}

Qt::LayoutDirection PttLocalizations::directionFor(const QString &languageCode)
{
    static const QStringList rtl
        = { QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("he"), QStringLiteral("ps"), QStringLiteral("ur") };
    // The list holds current codes only, so the code is made canonical first: "iw" becomes "he"
    // and reads right to left. An unlisted language reads left to right.
    return rtl.contains(canonicalLanguage(languageCode)) ? Qt::RightToLeft : Qt::LeftToRight;
}

Qt::LayoutDirection PttLocalizations::directionFor(const QLocale &locale)
{
    return directionFor(languageOf(locale));
}

// The order matters: the first entry is what resolve() falls back to and what LocalizationScope
// starts with.
QList<QLocale> PttLocalizations::supportedLocales()
{
    return { QLocale(QStringLiteral("en")), QLocale(QStringLiteral("fa")) };
}

// Returns the supported locale and not the device's own: a device on "fa_AF" gets the plain "fa"
// entry. An unknown device locale, or one with no match, gets the first supported one.
QLocale PttLocalizations::resolve(const std::optional<QLocale> &deviceLocale, const QList<QLocale> &supported)
{
    if (supported.isEmpty())
        return QLocale(QStringLiteral("en"));
    if (!deviceLocale)
        return supported.first();
    const QString wanted = languageOf(*deviceLocale);
    for (const QLocale &candidate : supported) {
        if (languageOf(candidate) == wanted)
            return candidate;
    }
    return supported.first();
}

// The code must match a table's name exactly; any other gives 0.
int PttLocalizations::keyCount(const QString &languageCode)
{
    return int(tables().value(languageCode).size());
}

// Compares languages as resolve() does, so it is true just when resolve() would find a match among
// the supported locales without falling back.
bool PttLocalizationsDelegate::isSupported(const QLocale &locale)
{
    const QString language = PttLocalizations::languageOf(locale);
    for (const QLocale &candidate : PttLocalizations::supportedLocales()) {
        if (PttLocalizations::languageOf(candidate) == language)
            return true;
    }
    return false;
}

LocalizationScope::LocalizationScope(QObject *parent)
    : QObject(parent)
    , _current(PttLocalizations::supportedLocales().first())
{ }

LocalizationScope &LocalizationScope::instance()
{
    // Never deleted, so references to it stay valid until the process ends.
    static auto *scope = new LocalizationScope(nullptr);
    return *scope;
}

LocalizationScope *LocalizationScope::create(QQmlEngine *, QJSEngine *)
{
    auto *scope = &instance();
    // The QML engine would otherwise own the object it gets here and delete it along with itself,
    // though C++ code shares the same one.
    QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

// The int is not read: the result depends on the key and the current language alone.
QString LocalizationScope::text(const QString &key, int) const
{
    return _current.text(key);
}

QString LocalizationScope::format(const QString &key, const QVariantMap &values, int) const
{
    // QVariantMap sorts its keys; JS objects reach us that way, so order only matters for the
    // rare value that contains another placeholder.
    PttLocalizations::Values pairs;
    for (auto it = values.begin(); it != values.end(); ++it)
        pairs.append({ it.key(), it.value().toString() });
    return _current.format(key, pairs);
}

void LocalizationScope::resolveFor(const std::optional<QLocale> &deviceLocale)
{
    const QLocale resolved = PttLocalizations::resolve(deviceLocale, PttLocalizations::supportedLocales());
    // Compares languages, not whole locales, so moving from "en_US" to "en_GB" changes nothing and
    // sends no signal.
    if (PttLocalizations::languageOf(resolved) == _current.languageCode())
        return;
    // The new texts, the revision and the layout direction are all in place before the signal, so
    // a slot that reads them back gets the new language.
    _current = PttLocalizationsDelegate::load(resolved);
    ++_revision;
    // The application's layout direction is left alone until followSystem() has been called.
    if (_systemLocale)
        applyToApplication();
    Q_EMIT changed();
}

// The function must not be empty, as it is called right away and again on each locale change. A
// later call replaces it but installs no second filter, so the application object has to exist by
// the first call.
void LocalizationScope::followSystem(std::function<QLocale()> systemLocale)
{
    const bool first = !_systemLocale;
    _systemLocale = std::move(systemLocale);
    if (first && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    resolveFor(_systemLocale());
    // Needed even after resolveFor(), which returns early when the language is already the current
    // one and would leave the direction unset.
    applyToApplication();
}

void LocalizationScope::applyToApplication() const
{
    QGuiApplication::setLayoutDirection(_current.textDirection());
}

// Reacts to the event on the application object alone, and passes it on so that others still
// receive it.
bool LocalizationScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance() && _systemLocale)
        resolveFor(_systemLocale());
    return QObject::eventFilter(watched, event);
}

// A code without a table ends up as English. While the system is followed, the next locale change
// replaces the language set here.
void LocalizationScope::setLanguage(const QString &code)
{
    resolveFor(QLocale(code));
}

} // namespace zelmor
