/*
 * Reads LC_ALL, LC_MESSAGES, LANG and LANGUAGE from the process environment, taking an unset one
 * as empty text, and gives "en" when they name no language.
 */
#if !defined(_WIN32)

#include "platform/Locale.h"

#include <cstdlib>

namespace velk::platform {

namespace {

std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}

std::string userLanguageName()
{
    LocaleVariables variables;
    variables.lcAll = environmentText("LC_ALL");
    variables.lcMessages = environmentText("LC_MESSAGES");
    variables.lang = environmentText("LANG");
    variables.language = environmentText("LANGUAGE");
    return languageFromLocaleVariables(variables).value_or("en");
}

}

#endif
