#pragma once

#include <optional>
#include <string>
#include <string_view>

// The language of the user's locale, which picks the interface language until the user chooses one.
namespace velk::platform {

// The user's language as a lower-case ISO 639 code such as "es" or "en"; "en" when the system names none.
std::string userLanguageName();

// The language code at the start of a locale name such as "es_ES.UTF-8", "es-MX", "pt_BR@euro" or "ES";
// nothing for names without one, such as "C", "POSIX" or the empty text.
std::optional<std::string> languageFromLocaleName(std::string_view localeName);

// The locale settings of a POSIX environment that decide the language of messages.
struct LocaleVariables {
    std::string lcAll;      // LC_ALL
    std::string lcMessages; // LC_MESSAGES
    std::string lang;       // LANG
    std::string language;   // LANGUAGE: the GNU list of preferred languages, "es:en"
};

// The language those settings give the user's messages, following the C library's order: LC_ALL, then
// LC_MESSAGES, then LANG decide the locale; in a locale other than "C" the first usable entry of LANGUAGE
// comes first. Nothing when no language results.
std::optional<std::string> languageFromLocaleVariables(const LocaleVariables& variables);

}
