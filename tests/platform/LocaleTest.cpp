/*
 * Checks how the user's language is found. A locale name gives its lowercase language code or
 * nothing. A set of locale variables is resolved in C-library precedence, with the LANGUAGE list
 * consulted. userLanguageName reads the real environment and falls back to "en".
 */
#include "platform/Locale.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

namespace velk::platform {
namespace {

TEST(LocaleNames, GiveTheirLanguageCode)
{
    struct Case {
        const char* localeName;
        std::optional<std::string> language;
    };
    // The code before any _, -, . or @ is lowercased and may have two or three letters. C, POSIX,
    // empty text, a plain seven-letter word, a digit or an empty leading part give nothing.
    const Case cases[] = {
        {"es_ES.UTF-8", "es"},
        {"es", "es"},
        {"ES", "es"},
        {"es-MX", "es"},
        {"en_GB.ISO-8859-1", "en"},
        {"de_DE@euro", "de"},
        {"ast_ES.UTF-8", "ast"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"spanish", std::nullopt},
        {"e5_ES", std::nullopt},
        {"_ES", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageFromLocaleName(c.localeName), c.language) << c.localeName;
}

TEST(LocaleVariables, DecideTheLanguageInTheCLibrarysOrder)
{
    struct Case {
        LocaleVariables variables;
        std::optional<std::string> language;
    };
    // The fields are LC_ALL, LC_MESSAGES, LANG and LANGUAGE, and the first non-empty one of the
    // first three wins. The LANGUAGE list takes precedence over it, skipping empty and C entries.
    // If no usable entry remains, the locale's own code is used. LANGUAGE is ignored when the
    // chosen locale is C or none is set.
    const Case cases[] = {
        {{"", "", "es_ES.UTF-8", ""}, "es"},
        {{"", "fr_FR.UTF-8", "es_ES.UTF-8", ""}, "fr"},
        {{"en_US.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", ""}, "en"},
        {{"C", "", "es_ES.UTF-8", ""}, std::nullopt},
        {{"", "", "en_US.UTF-8", "es_ES:en"}, "es"},
        {{"", "", "en_US.UTF-8", ":C:es"}, "es"},
        {{"", "", "en_US.UTF-8", "C"}, "en"},
        {{"", "", "C.UTF-8", "es"}, std::nullopt},
        {{"", "", "", "es"}, std::nullopt},
        {{"", "", "", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& v = c.variables;
        EXPECT_EQ(languageFromLocaleVariables(v), c.language)
            << "LC_ALL=" << v.lcAll << " LC_MESSAGES=" << v.lcMessages << " LANG=" << v.lang
            << " LANGUAGE=" << v.language;
    }
}

TEST(UserLanguage, ComesFromTheEnvironmentAndIsEnglishWhenItNamesNone)
{
    test::ScopedEnvironment environment;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        environment.unset(name);
    // With all four variables unset no language is found, so the fallback "en" is returned.
    EXPECT_EQ(userLanguageName(), "en");

    environment.set("LANG", "es_AR.UTF-8");
    EXPECT_EQ(userLanguageName(), "es");

    environment.set("LC_ALL", "C");
    // LC_ALL=C outranks LANG and names no language, so the result falls back to "en".
    EXPECT_EQ(userLanguageName(), "en");
}

}
}
