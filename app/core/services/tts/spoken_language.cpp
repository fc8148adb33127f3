/*
 * Turns a speech engine's yes, no or missing answers about a language tag into one state, and puts
 * states and tags into words. readSpokenLanguage() makes the state, the two name functions carry
 * it to text and back, and headline() builds a sentence around a display name such as the one
 * spokenLanguageName() gives. Nothing is shared between calls except two constant lookup tables,
 * built on the first use.
 */
#include "core/services/tts/spoken_language.h"

#include <QHash>

namespace zelmor {

QString spokenLanguageStateName(SpokenLanguageState state)
{
    switch (state) {
    case SpokenLanguageState::ready:
        return QStringLiteral("ready");
    case SpokenLanguageState::needsDownload:
        return QStringLiteral("needsDownload");
    case SpokenLanguageState::notOffered:
        return QStringLiteral("notOffered");
    case SpokenLanguageState::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only with a value outside the four enumerators, since each of those returns above.
    return {};
}

// Compares with the words spokenLanguageStateName() produces, so both directions use one spelling.
// The match is case-sensitive: "Ready" gives unknown. The unknown state is missing from the loop
// because it is the fall-through result.
SpokenLanguageState spokenLanguageStateFromName(const QString &name)
{
    for (auto state : { SpokenLanguageState::ready, SpokenLanguageState::needsDownload, SpokenLanguageState::notOffered })
        if (spokenLanguageStateName(state) == name)
            return state;
    return SpokenLanguageState::unknown;
}

QString SpokenLanguage::headline(const QString &name) const
{
    switch (state) {
    case SpokenLanguageState::ready:
        return name + QStringLiteral(" is ready");
    case SpokenLanguageState::needsDownload:
        return name + QStringLiteral(" is not on this phone yet");
    case SpokenLanguageState::notOffered:
        return QStringLiteral("This phone cannot speak ") + name;
    case SpokenLanguageState::unknown:
        return QStringLiteral("This phone could not be asked about ") + name;
    }
    return name;
}

// The order of the tests matters, because each one relies on the cases already returned above it.
SpokenLanguage readSpokenLanguage(std::optional<bool> installed, std::optional<bool> available, const QString &tag)
{
    // An empty optional does not equal true, so only an explicit yes passes. The other answer no
    // longer matters then.
    if (installed == true)
        return { tag, SpokenLanguageState::ready };
    if (!installed && !available)
        return { tag, SpokenLanguageState::unknown };
    // An engine that cannot tell installed from offered lands here: (none, true) for "fa-IR" gives
    // ready.
    if (!installed && available == true)
        return { tag, SpokenLanguageState::ready };
    // Here `installed` can only be false, as none together with true has returned above.
    if (available == true)
        return { tag, SpokenLanguageState::needsDownload };
    // What is left is (false, false), (false, none) and (none, false). A plain "not installed"
    // without an answer on availability therefore counts as not offered.
    return { tag, SpokenLanguageState::notOffered };
}

QString spokenLanguageName(const QString &tag)
{
    // Keys are lower case because the lookup lowers the language part first; an upper-case key
    // would not be found.
    static const QHash<QString, QString> languages = {
        { QStringLiteral("fa"), QStringLiteral("Persian") },
        { QStringLiteral("en"), QStringLiteral("English") },
        { QStringLiteral("ar"), QStringLiteral("Arabic") },
        { QStringLiteral("tr"), QStringLiteral("Turkish") },
        { QStringLiteral("ru"), QStringLiteral("Russian") },
        { QStringLiteral("de"), QStringLiteral("German") },
        { QStringLiteral("fr"), QStringLiteral("French") },
        { QStringLiteral("es"), QStringLiteral("Spanish") },
        { QStringLiteral("it"), QStringLiteral("Italian") },
        { QStringLiteral("nl"), QStringLiteral("Dutch") },
        { QStringLiteral("pt"), QStringLiteral("Portuguese") },
        { QStringLiteral("hi"), QStringLiteral("Hindi") },
        { QStringLiteral("ur"), QStringLiteral("Urdu") },
        { QStringLiteral("zh"), QStringLiteral("Chinese") },
        { QStringLiteral("ja"), QStringLiteral("Japanese") },
        { QStringLiteral("ko"), QStringLiteral("Korean") },
        { QStringLiteral("sv"), QStringLiteral("Swedish") },
        { QStringLiteral("pl"), QStringLiteral("Polish") },
        { QStringLiteral("uk"), QStringLiteral("Ukrainian") },
        { QStringLiteral("az"), QStringLiteral("Azerbaijani") },
        { QStringLiteral("ku"), QStringLiteral("Kurdish") },
        { QStringLiteral("hy"), QStringLiteral("Armenian") },
        { QStringLiteral("he"), QStringLiteral("Hebrew") },
        { QStringLiteral("id"), QStringLiteral("Indonesian") },
        { QStringLiteral("th"), QStringLiteral("Thai") },
        { QStringLiteral("vi"), QStringLiteral("Vietnamese") },
    };
    // Keys are upper case, to match the upper-cased region part.
    static const QHash<QString, QString> regions = {
        { QStringLiteral("IR"), QStringLiteral("Iran") },
        { QStringLiteral("US"), QStringLiteral("United States") },
        { QStringLiteral("GB"), QStringLiteral("United Kingdom") },
        { QStringLiteral("IN"), QStringLiteral("India") },
        { QStringLiteral("AU"), QStringLiteral("Australia") },
        { QStringLiteral("CA"), QStringLiteral("Canada") },
        { QStringLiteral("SA"), QStringLiteral("Saudi Arabia") },
        { QStringLiteral("AE"), QStringLiteral("United Arab Emirates") },
        { QStringLiteral("TR"), QStringLiteral("Turkey") },
        { QStringLiteral("RU"), QStringLiteral("Russia") },
        { QStringLiteral("DE"), QStringLiteral("Germany") },
        { QStringLiteral("FR"), QStringLiteral("France") },
        { QStringLiteral("ES"), QStringLiteral("Spain") },
        { QStringLiteral("BR"), QStringLiteral("Brazil") },
        { QStringLiteral("CN"), QStringLiteral("China") },
        { QStringLiteral("JP"), QStringLiteral("Japan") },
        { QStringLiteral("KR"), QStringLiteral("Korea") },
    };
    // Both separators are accepted: "fa_IR" and "fa-IR" each give the parts "fa" and "IR". Only
    // the second part is tried as a region, so "zh-Hans-CN" looks up "HANS", finds nothing and
    // becomes "Chinese".
    const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    const QString language = parts.value(0).toLower();
    const QString region = parts.size() > 1 ? parts.at(1).toUpper() : QString();
    const auto name = languages.constFind(language);
    // The tag goes back as it was passed in, with its own case and separator.
    if (name == languages.cend())
        return tag;
    const auto regionName = regions.constFind(region);
    // An unlisted region is left out rather than shown raw: "en-NZ" becomes "English".
    if (region.isEmpty() || regionName == regions.cend())
        return *name;
    return *name + QStringLiteral(" (") + *regionName + QStringLiteral(")");
}

} // namespace zelmor
