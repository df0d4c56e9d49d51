/*
 * Keeps the interface language for the process, English or Spanish. The choice is cached in an
 * atomic after the first lookup and stored in the settings file under one key. The first isEnglish
 * call defaults from the system language and lets a saved value override it, and setEnglish
 * updates the cache and the file together. The free functions forward to the single UiLanguage
 * instance.
 */
#include "plugin/Language.h"

#include "plugin/Settings.h"

#include "platform/Locale.h"

#include <algorithm>
#include <limits>

namespace {

const char* const languageKey = "lang";

}

UiLanguage& UiLanguage::process()
{
    static UiLanguage language;
    return language;
}

bool UiLanguage::isEnglish()
{
    const int cached = cachedValue.load();
    // A cached value of 0 or more skips the lookup. Concurrent first calls may each look up, but
    // they store the same value.
    if (cached >= 0)
        return cached == 1;

    const bool systemIsSpanish = juce::String(velk::platform::userLanguageName()).startsWith("es");
    int value = systemIsSpanish ? 0 : 1;
    {
        auto settings = openSettingsFile();
        if (settings->containsKey(languageKey))
            value = leadingInteger(settings->getValue(languageKey));
    }
    cachedValue.store(value);
    return value == 1;
}

void UiLanguage::setEnglish(bool english)
{
    const int value = english ? 1 : 0;
    cachedValue.store(value);
    saveSetting(languageKey, juce::String(value));
}

bool isEnglish()
{
    return UiLanguage::process().isEnglish();
}

void setEnglish(bool english)
{
    UiLanguage::process().setEnglish(english);
}

juce::String pickText(const char* spanish, const char* english)
{
    const char* chosen = isEnglish() ? english : spanish;
    // A null text for the chosen language gives an empty string.
    return chosen != nullptr ? juce::String::fromUTF8(chosen) : juce::String();
}

int leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // The magnitude saturates at INT_MAX + 1, so it never overflows and "-2147483648" still gives
    // INT_MIN. " 42x" gives 42, "abc" gives 0, and "99999999999" clamps to INT_MAX.
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        magnitude = std::min(limit, magnitude * 10 + (*p - '0'));
        ++p;
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}
