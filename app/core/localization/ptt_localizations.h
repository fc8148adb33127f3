#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelmor {

// The client's own table of user-visible texts, looked up by dotted key. One object per active
// locale; the table itself is constant and shared. A text missing in the user's language falls
// back to English, then to the key itself, so a screen never shows an empty string.
class PttLocalizations
{
public:
    // Ordered name -> value pairs for placeholder filling.
    using Values = QList<QPair<QString, QString>>;

    explicit PttLocalizations(QLocale locale);

    [[nodiscard]] const QLocale &locale() const { return _locale; }
    // The locale's canonical language code ("iw" reads as "he").
    [[nodiscard]] QString languageCode() const;

    [[nodiscard]] QString text(const QString &key) const;
    [[nodiscard]] QString format(const QString &key, const Values &values) const;
    [[nodiscard]] QString versionMessage(bool force, const QString &version) const;
    [[nodiscard]] Qt::LayoutDirection textDirection() const { return directionFor(_locale); }

    static Qt::LayoutDirection directionFor(const QLocale &locale);
    static Qt::LayoutDirection directionFor(const QString &languageCode);
    // The supported locale whose language matches the device's, else the first supported one.
    static QLocale resolve(const std::optional<QLocale> &deviceLocale, const QList<QLocale> &supported);
    static QList<QLocale> supportedLocales();
    // Replaces deprecated ISO 639 codes by their preferred ones and lower-cases.
    static QString canonicalLanguage(const QString &code);
    static QString languageOf(const QLocale &locale);
    // Fills {name} placeholders in insertion order; a later value may expand an earlier one's text.
    static QString fill(QString text, const Values &values);

    // The number of keys in a language's table (0 for a language the table does not hold).
    static int keyCount(const QString &languageCode);

private:
    QLocale _locale;
};

// What the root view installs: says which locales the table serves and makes their objects.
class PttLocalizationsDelegate
{
public:
    [[nodiscard]] static bool isSupported(const QLocale &locale);
    [[nodiscard]] static PttLocalizations load(const QLocale &locale) { return PttLocalizations(locale); }
    [[nodiscard]] static bool shouldReload() { return false; }
};

// The localisation scope QML reads: the resolved locale's texts and direction. One per process;
// the root view resolves the locale at start and whenever the system's languages change.
class LocalizationScope : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
    // Canonical language code of the resolved locale ("en" or "fa").
    Q_PROPERTY(QString language READ language NOTIFY changed)
    // Qt.RightToLeft for Persian, else Qt.LeftToRight.
    Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)
    // Raised on every change, so bindings that call text() re-evaluate: L10n.text(key, L10n.revision).
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    static LocalizationScope &instance();
    static LocalizationScope *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] const PttLocalizations &localizations() const { return _current; }
    [[nodiscard]] QString language() const { return _current.languageCode(); }
    [[nodiscard]] Qt::LayoutDirection layoutDirection() const { return _current.textDirection(); }
    [[nodiscard]] bool rightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
    [[nodiscard]] int revision() const { return _revision; }

    Q_INVOKABLE QString text(const QString &key, int revision = 0) const;
    // values: a JS object; its keys are taken in insertion order.
    Q_INVOKABLE QString format(const QString &key, const QVariantMap &values, int revision = 0) const;

    // Resolves the device locale against the supported ones and switches to the result.
    void resolveFor(const std::optional<QLocale> &deviceLocale);
    // The program's one resolution: resolves the system locale now and again whenever the system
    // says its languages changed, and keeps the application's own layout direction (what the
    // toolkit's popups and controls outside our pages follow) on the resolved locale.
    void followSystem(std::function<QLocale()> systemLocale = [] { return QLocale::system(); });
    Q_INVOKABLE void setLanguage(const QString &code);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LocalizationScope(QObject *parent);
    void applyToApplication() const;
    PttLocalizations _current;
    int _revision = 0;
    std::function<QLocale()> _systemLocale;
};

// The text of `key` in the current language (C++ callers; QML binds L10n.text with its revision).
[[nodiscard]] inline QString l10n(const QString &key)
{
    return LocalizationScope::instance().text(key);
}

} // namespace zelmor
