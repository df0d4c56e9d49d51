/*
 * Derives a lower-case language code from POSIX locale settings: the first non-empty of LC_ALL,
 * LC_MESSAGES and LANG must carry a code, and then the first usable LANGUAGE entry takes
 * precedence over it.
 */
#include "platform/Locale.h"

namespace velk::platform {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char toLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

const std::string& firstNonEmpty(const std::string& a, const std::string& b, const std::string& c)
{
    if (!a.empty())
        return a;
    if (!b.empty())
        return b;
    return c;
}

}

std::optional<std::string> languageFromLocaleName(std::string_view localeName)
{
    // The code ends at the first separator; with none, npos makes substr take the whole name. So
    // "pt_BR@euro" gives "pt", "ES" gives "es", and "C" is too short.
    const std::size_t end = localeName.find_first_of("_-.@");
    const std::string_view code = localeName.substr(0, end);
    if (code.size() < 2 || code.size() > 3)
        return std::nullopt;
    std::string result;
    for (char c : code) {
        if (!isAsciiLetter(c))
            return std::nullopt;
        result += toLowerAscii(c);
    }
    return result;
}

std::optional<std::string> languageFromLocaleVariables(const LocaleVariables& variables)
{
    const std::string& locale = firstNonEmpty(variables.lcAll, variables.lcMessages, variables.lang);
    const std::optional<std::string> localeLanguage = languageFromLocaleName(locale);
    if (!localeLanguage)
        return std::nullopt; // the "C" locale: the C library ignores LANGUAGE there too

    std::string_view preferences = variables.language;
    // Walks the colon-separated list, skipping empty or unusable entries such as those in "::C:".
    // The last entry has no colon, hence the break.
    while (!preferences.empty()) {
        const std::size_t colon = preferences.find(':');
        if (auto preferred = languageFromLocaleName(preferences.substr(0, colon)))
            return preferred;
        if (colon == std::string_view::npos)
            break;
        preferences.remove_prefix(colon + 1);
    }
    return localeLanguage;
}

}
