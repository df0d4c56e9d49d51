#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The language of the user interface, English or Spanish: the user's choice stored under "lang" in the
// settings file (1 English, any other number Spanish), or, until there is one, the system locale's
// language (Spanish for "es", English for anything else).
class UiLanguage
{
public:
    // The interface language of the whole process, shared by every plug-in instance in it.
    static UiLanguage& process();

    // Reads the settings file the first time only. Any thread.
    bool isEnglish();

    // The user's choice: takes effect at once and is stored in the settings file.
    void setEnglish(bool english);

private:
    // -1 until the settings file has been read; a negative stored value keeps it reading the file.
    std::atomic<int> cachedValue { -1 };
};

// Whether the interface speaks English, for the whole process. Any thread.
bool isEnglish();

// The user's language switch, for the whole process: takes effect at once and is stored in the settings file.
void setEnglish(bool english);

// The text in the interface language (a null text gives the empty text). Spanish first, English second.
juce::String pickText(const char* spanish, const char* english);

// The leading integer of a text (leading blanks skipped, clamped to the int range), 0 when it has none.
int leadingInteger(const juce::String& text);
