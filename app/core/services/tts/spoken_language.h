#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

enum class SpokenLanguageState { ready, needsDownload, notOffered, unknown };
QString spokenLanguageStateName(SpokenLanguageState state);
// The state named exactly by the word; unknown for anything else.
SpokenLanguageState spokenLanguageStateFromName(const QString &name);

// A language tag ("fa-IR") with its state on this machine's speech engine.
struct SpokenLanguage
{
    QString tag;
    SpokenLanguageState state = SpokenLanguageState::unknown;

    // The status sentence the settings show under the display name.
    [[nodiscard]] QString headline(const QString &name) const;
    bool operator==(const SpokenLanguage &) const = default;
};

// The state from the engine's installed and available answers (each true, false or none).
SpokenLanguage readSpokenLanguage(std::optional<bool> installed, std::optional<bool> available, const QString &tag);
// "Persian (Iran)" for fa-IR; a tag whose language is not in the table comes back unchanged.
QString spokenLanguageName(const QString &tag);

} // namespace zelmor
