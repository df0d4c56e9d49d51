/*
 * Tests UiLanguage and the process-wide language helpers. A stored "lang" key decides first, and
 * without one the locale in LC_ALL decides: Spanish locales give Spanish and all others give
 * English. An instance keeps a stored non-negative answer once read, setEnglish writes the choice
 * through without touching other keys, and concurrent callers all see the stored answer. pickText
 * and leadingInteger are covered at the end. Each fixture test runs on the fresh settings folder
 * that SettingsFolderTest sets up.
 */
#include "plugin/Language.h"

#include "tests/settings/SettingsTestSupport.h"

#include <thread>

namespace {

using settings_test::SettingsFolderTest;

class LanguageTest : public SettingsFolderTest {};

TEST_F(LanguageTest, TheStoredChoiceWinsAndTheLocaleDecidesWithoutOne)
{
    struct Case {
        const char* locale;
        std::optional<const char*> stored;
        bool english;
    };
    // The stored text is read as a leading integer, and of these cases only the value 1 means
    // English. 0, 2, "English" (read as 0), an empty text and the most negative int all give
    // Spanish, even under an English locale.
    const Case cases[] = {
        {"es_ES.UTF-8", std::nullopt, false},
        {"es_MX", std::nullopt, false},
        {"en_US.UTF-8", std::nullopt, true},
        {"de_DE.UTF-8", std::nullopt, true},
        {"C", std::nullopt, true},
        {"es_ES.UTF-8", "1", true},
        {"en_US.UTF-8", "0", false},
        {"de_DE.UTF-8", "0", false},
        {"es_ES.UTF-8", " 1", true},
        {"es_ES.UTF-8", "1 (English)", true},
        {"es_ES.UTF-8", "+1", true},
        {"en_US.UTF-8", "English", false},
        {"en_US.UTF-8", "", false},
        {"en_US.UTF-8", "2", false},
        {"en_US.UTF-8", "4294967297", false}, // not 1 after wrapping round
        {"en_US.UTF-8", "-2147483648", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " / " + c.stored.value_or("(none)"));
        // The file is deleted for every case so that a stored value from the previous case cannot
        // decide this one. The instance is built only after the file and LC_ALL are in place.
        settingsFile().deleteFile();
        if (c.stored)
            storeRaw("lang", c.stored.value());
        setLocale(c.locale);
        UiLanguage language;
        EXPECT_EQ(language.isEnglish(), c.english);
    }
}

TEST_F(LanguageTest, TheFileIsReadOnceAndThenTheAnswerIsKept)
{
    storeRaw("lang", "1");
    UiLanguage language;
    EXPECT_TRUE(language.isEnglish());
    storeRaw("lang", "0");
    // The instance keeps the answer it first read, but a new instance reads the file again and
    // sees "0".
    EXPECT_TRUE(language.isEnglish());
    EXPECT_FALSE(UiLanguage().isEnglish());
}

TEST_F(LanguageTest, ANegativeStoredValueIsReadAgainEachTime)
{
    storeRaw("lang", "-1");
    UiLanguage language;
    EXPECT_FALSE(language.isEnglish());
    storeRaw("lang", "1");
    // A negative stored value is not kept, so the next call sees the newly stored "1".
    EXPECT_TRUE(language.isEnglish());
}

TEST_F(LanguageTest, TheUsersChoiceTakesEffectAtOnceAndIsStored)
{
    setLocale("es_ES.UTF-8");
    // A favourites list is stored first so that the test can check at the end that writing "lang"
    // leaves other keys alone.
    saveListSetting("favourites", juce::StringArray("/fx/a.jsfx"));
    UiLanguage language;
    EXPECT_FALSE(language.isEnglish());

    language.setEnglish(true);
    EXPECT_TRUE(language.isEnglish());
    EXPECT_EQ(valueOnDisk("lang"), juce::String("1"));
    // A fresh instance reads "1" from disk, which shows the choice was stored and not only kept in
    // memory.
    EXPECT_TRUE(UiLanguage().isEnglish());

    language.setEnglish(false);
    EXPECT_FALSE(language.isEnglish());
    EXPECT_EQ(valueOnDisk("lang"), juce::String("0"));
    EXPECT_EQ(loadListSetting("favourites"), juce::StringArray("/fx/a.jsfx"));
}

TEST_F(LanguageTest, ThreadsAskingTogetherAllGetTheStoredAnswer)
{
    setLocale("es_ES.UTF-8");
    storeRaw("lang", "1");
    UiLanguage language;
    std::atomic<int> englishAnswers{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 20; ++j)
                englishAnswers += language.isEnglish() ? 1 : 0;
        });
    for (auto& thread : threads)
        thread.join();
    // 8 threads times 20 calls each gives 160 answers, and every one of them must be English.
    EXPECT_EQ(englishAnswers.load(), 160);
}

TEST_F(LanguageTest, PickTextChoosesByTheProcessLanguage)
{
    setEnglish(true);
    EXPECT_TRUE(isEnglish());
    EXPECT_EQ(pickText("Carga un efecto JSFX", "Load a JSFX effect"), juce::String("Load a JSFX effect"));
    // A null pointer for the chosen language gives an empty String.
    EXPECT_EQ(pickText("Carga un efecto JSFX", nullptr), juce::String());

    setEnglish(false);
    EXPECT_FALSE(isEnglish());
    const juce::String spanish = pickText(" muestras no v\xc3\xa1lidas", " invalid samples");
    EXPECT_EQ(spanish, juce::String(juce::CharPointer_UTF8(" muestras no v\xc3\xa1lidas")));
    // The text is decoded as UTF-8: the two bytes of "á" count as one character, which gives 20
    // characters.
    EXPECT_EQ(spanish.length(), 20);
    EXPECT_EQ(pickText(nullptr, "English"), juce::String());
}

TEST(LeadingInteger, ReadsTheNumberAtTheStartOfATextOr0)
{
    struct Case {
        const char* text;
        int value;
    };
    // The cases show leading whitespace is skipped, one sign is allowed, reading stops at the
    // first non-digit, the result saturates at the int limits, and anything without digits gives
    // 0.
    const Case cases[] = {
        {"1", 1},          {"0", 0},      {"  42abc", 42},           {"-7", -7},
        {"+3", 3},         {"", 0},       {"abc", 0},                {"-", 0},
        {"1.9", 1},        {"\t\n12", 12}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leadingInteger(c.text), c.value) << c.text;
}

}
