/*
 * Checks the English and Persian text tables and the code that reads them. The raw tables are
 * compared key by key, then lookup, placeholder filling and the choice of language and direction
 * are tested through PttLocalizations. The last two tests use the one shared LocalizationScope,
 * whose language outlives a test, so each sets a known language first. They cover change signals
 * and following the system's locale.
 */
#include "core/localization/ptt_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

QJsonObject table(const QString &language)
{
    QFile file(QStringLiteral(":/Zelmor/assets/l10n/%1.json").arg(language));
    // An expectation and not an assertion, because gtest's ASSERT macros can't be used in a
    // function that returns a value. If the file does not open, the object comes back empty and
    // the size check fails.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

PttLocalizations in(const char *code)
{
    // The locale goes in as it is, without resolve(), so an unsupported one such as "de" tests the
    // fallback inside the class.
    return PttLocalizations(QLocale(QString::fromLatin1(code)));
}

} // namespace

TEST(PttLocalizationsTable, bothLanguagesHoldTheSameKeysWithTheSamePlaceholders)
{
    const QJsonObject en = table(QStringLiteral("en"));
    const QJsonObject fa = table(QStringLiteral("fa"));
    // The exact count has to be updated, here and for keyCount below, whenever a key is added or
    // removed, and both tables have to change together.
    EXPECT_EQ(en.size(), 1002);
    // QJsonObject returns its keys sorted, so the order of entries in the two files does not
    // matter.
    EXPECT_EQ(en.keys(), fa.keys());
    EXPECT_EQ(PttLocalizations::keyCount(QStringLiteral("fa")), 1002);
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z]+\\}"));
    // One to six parts joined by dots, each starting with a lower-case letter; underscores are
    // allowed from the second part on. "ptt.dial.confirmBody" passes, "Loading" does not.
    static const QRegularExpression keySyntax(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[a-z][A-Za-z0-9_]*){0,5}$"));
    for (const QString &key : en.keys()) {
        EXPECT_TRUE(keySyntax.match(key).hasMatch()) << key.toStdString();
        auto names = [&](const QString &text) {
            QStringList found;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                found << it.next().captured();
            // Sorted because the two languages may place the same placeholders in a different
            // order. Repeats stay in the list, so a placeholder used twice in one language must
            // appear twice in the other.
            found.sort();
            return found;
        };
        const QString english = en.value(key).toString();
        const QString persian = fa.value(key).toString();
        EXPECT_FALSE(english.isEmpty()) << key.toStdString();
        EXPECT_FALSE(persian.isEmpty()) << key.toStdString();
        EXPECT_EQ(names(english), names(persian)) << key.toStdString();
        if (key.endsWith(QStringLiteral(".status.error"))) {
            EXPECT_EQ(english, QStringLiteral("Error")) << key.toStdString();
        }
    }
}

TEST(PttLocalizationsText, looksUpFallsBackAndNeverFails)
{
    struct Case
    {
        const char *locale;
        const char *key;
        const char *expected;
    };
    // An unknown key comes back as its own text, in either language. Lookup is case-sensitive, so
    // "Loading" is unknown although "loading" exists. text() fills nothing in: {speaker} and
    // {channel} stay as written.
    const Case cases[] = {
        { "en", "loading", "Loading..." },
        { "fa", "loading", "در حال بارگذاری..." },
        { "fa", "ptt.map", "نقشه" },
        { "en", "ptt.map", "Map" },
        // The Persian table holds the English sentence for this one.
        { "fa", "ptt.blockedBySpeaker", "{speaker} is speaking. You cannot talk right now." },
        { "fa", "app.title", "Zelmor" },
        { "de", "exit.confirm", "Exit" },
        { "en", "no.such.key", "no.such.key" },
        { "fa", "no.such.key", "no.such.key" },
        { "fa", "Loading", "Loading" },
        { "en", "ptt.dial.confirmBody", "Tune to \"{channel}\"? Your active channel will change." },
    };
    for (const Case &c : cases)
        EXPECT_EQ(in(c.locale).text(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected)) << c.locale << " " << c.key;
}

TEST(PttLocalizationsFormat, fillsNamedPlaceholdersInOrder)
{
    const auto en = in("en");
    EXPECT_EQ(en.format(QStringLiteral("update.forceMessage"), { { QStringLiteral("version"), QStringLiteral("2.1.0") } }),
        QStringLiteral("A new version (2.1.0) is required to continue."));
    // With no value given the placeholder stays visible; the sentence is not cut or left blank.
    EXPECT_EQ(en.format(QStringLiteral("update.forceMessage"), {}), QStringLiteral("A new version ({version}) is required to continue."));
    EXPECT_EQ(en.versionMessage(false, QStringLiteral("3")),
        QStringLiteral("Version 3 is available. Update now to get the latest improvements."));
    // The flag picks the sentence: true gives the same wording as update.forceMessage above, false
    // the optional one.
    EXPECT_EQ(en.versionMessage(true, QStringLiteral("3")), QStringLiteral("A new version (3) is required to continue."));
    EXPECT_EQ(in("fa").versionMessage(true, QStringLiteral("3")), QStringLiteral("نسخه جدید (3) برای ادامه لازم است."));

    // A value holding its own placeholder is not expanded again by that entry; a later entry does expand it.
    EXPECT_EQ(
        PttLocalizations::fill(QStringLiteral("{a}-{b}"), { { QStringLiteral("a"), QStringLiteral("{a}") } }), QStringLiteral("{a}-{b}"));
    // Entries are applied one after the other over the whole text: {a}-{b} becomes <{b}>-{b} after
    // the first and <x>-x after the second, so the order of the entries matters.
    EXPECT_EQ(PttLocalizations::fill(QStringLiteral("{a}-{b}"),
                  { { QStringLiteral("a"), QStringLiteral("<{b}>") }, { QStringLiteral("b"), QStringLiteral("x") } }),
        QStringLiteral("<x>-x"));
    // Placeholders without a value stay as written; every occurrence is replaced.
    EXPECT_EQ(
        PttLocalizations::fill(QStringLiteral("{n} {n} {m}"), { { QStringLiteral("n"), QStringLiteral("1") } }), QStringLiteral("1 1 {m}"));
}

TEST(PttLocalizationsDirection, persianAloneIsRightToLeftOfTheSupportedLanguages)
{
    struct Case
    {
        // No value means that the device reports no locale.
        std::optional<const char *> device;
        const char *resolved;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        { "fa_IR", "fa", Qt::RightToLeft },
        { "fa_AF", "fa", Qt::RightToLeft },
        { "fa", "fa", Qt::RightToLeft },
        { "en_GB", "en", Qt::LeftToRight },
        { "de_DE", "en", Qt::LeftToRight },
        { std::nullopt, "en", Qt::LeftToRight },
        // Arabic and Hebrew devices get English, so the page is left to right.
        { "ar_EG", "en", Qt::LeftToRight },
        { "he_IL", "en", Qt::LeftToRight },
    };
    for (const Case &c : cases) {
        std::optional<QLocale> device;
        if (c.device)
            device = QLocale(QString::fromLatin1(*c.device));
        // Region is ignored for a supported language, so fa_AF gets "fa", and the rest of the rows
        // fall back to "en".
        const QLocale resolved = PttLocalizations::resolve(device, PttLocalizations::supportedLocales());
        EXPECT_EQ(PttLocalizations::languageOf(resolved), QString::fromLatin1(c.resolved)) << c.device.value_or("none");
        EXPECT_EQ(PttLocalizations(resolved).textDirection(), c.direction) << c.device.value_or("none");
    }
    // Direction by code does not depend on which languages have a table: "ar" is right to left
    // here, while an Arabic device above ends up with English. Upper case and the old Hebrew code
    // "iw" count too.
    for (const char *code : { "ar", "he", "iw", "ps", "ur", "fa", "FA" })
        EXPECT_EQ(PttLocalizations::directionFor(QString::fromLatin1(code)), Qt::RightToLeft) << code;
    // "in" and "mo" are old codes for Indonesian and Moldavian; they and an empty code read left
    // to right.
    for (const char *code : { "en", "de", "in", "mo", "" })
        EXPECT_EQ(PttLocalizations::directionFor(QString::fromLatin1(code)), Qt::LeftToRight) << code;
    EXPECT_EQ(PttLocalizations::directionFor(QLocale(QStringLiteral("iw"))), Qt::RightToLeft);
    EXPECT_EQ(PttLocalizations::canonicalLanguage(QStringLiteral("iw")), QStringLiteral("he"));
    EXPECT_EQ(PttLocalizations::canonicalLanguage(QStringLiteral("drw")), QStringLiteral("prs"));

    // The region does not have to match: fa_IR is supported through its language.
    EXPECT_TRUE(PttLocalizationsDelegate::isSupported(QLocale(QStringLiteral("fa_IR"))));
    EXPECT_FALSE(PttLocalizationsDelegate::isSupported(QLocale(QStringLiteral("ar"))));
}

TEST(LocalizationScope, switchingLanguageNotifiesOnceAndChangesDirection)
{
    auto &scope = LocalizationScope::instance();
    // Set before the signal is connected, so a switch left over from an earlier test is not
    // counted.
    scope.setLanguage(QStringLiteral("en"));
    int changes = 0;
    // Ends the connection when the test returns. Without it the shared scope would keep a lambda
    // that writes to a dead local.
    QObject context;
    QObject::connect(&scope, &LocalizationScope::changed, &context, [&] { ++changes; });
    scope.resolveFor(QLocale(QStringLiteral("fa_IR")));
    // From fa_IR to fa_AF the resolved language stays "fa", so no second signal is sent; Arabic
    // then resolves to English and makes the second change.
    scope.resolveFor(QLocale(QStringLiteral("fa_AF")));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(scope.rightToLeft());
    EXPECT_EQ(scope.text(QStringLiteral("ptt.chat")), QStringLiteral("گفتگو"));
    scope.resolveFor(QLocale(QStringLiteral("ar")));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(scope.language(), QStringLiteral("en"));
    EXPECT_FALSE(scope.rightToLeft());
}

TEST(LocalizationScope, followingTheSystemGivesTextsAndDirectionFromOneResolution)
{
    // A Persian system: Persian texts, right to left for our pages and for the toolkit's own;
    // a later change of the system's language to German goes back to English, left to right.
    auto &scope = LocalizationScope::instance();
    scope.setLanguage(QStringLiteral("en"));
    QLocale system(QStringLiteral("fa_IR"));
    // The lambda refers to the local variable, so a new value assigned to it is what the scope
    // sees the next time it asks.
    scope.followSystem([&system] { return system; });
    EXPECT_EQ(scope.language(), QStringLiteral("fa"));
    EXPECT_TRUE(scope.rightToLeft());
    EXPECT_EQ(scope.text(QStringLiteral("ptt.chat")), QStringLiteral("گفتگو"));
    // The toolkit's own direction has to follow as well, not just the flag in the scope.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

    system = QLocale(QStringLiteral("de_DE"));
    QEvent change(QEvent::LocaleChange);
    // Assigning the variable alone tells the scope nothing; the event makes it ask again.
    // sendEvent delivers before it returns, so the checks can follow directly.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_EQ(scope.language(), QStringLiteral("en"));
    EXPECT_EQ(scope.text(QStringLiteral("ptt.chat")), QStringLiteral("Chat"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    // Leaves the scope following a locale that outlives this test.
    scope.followSystem([] { return QLocale(QStringLiteral("en")); });
}
