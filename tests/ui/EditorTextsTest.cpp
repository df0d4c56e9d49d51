/*
 * Checks every user-visible text of the editor in English and Spanish, the language switch and its
 * saved setting, and number formatting with each language's decimal separator. It also checks the
 * figures line, the effect title and the status line. Two Texts tables hold the expected strings,
 * and expectTexts compares them field by field with the window's buttons, tooltips and lines.
 * Tests use the fixture's editor, processor and load helper, and call timerCallback before reading
 * statusText or stemText.
 */
#include "tests/ui/EditorFixture.h"

#include "plugin/StemBus.h"
#include "ui/EditorStatus.h"

namespace {

using namespace ui_test;

class EditorTextsTest : public EditorTest {};

// Holds one expected string per translated text; each is compared after passing through u8, and
// either toggleOpen or toggleClosed is expected depending on controlsExpanded.
struct Texts {
    const char* load;
    const char* bigLoad;
    const char* loadTip;
    const char* favouriteTip;
    const char* browseTip;
    const char* language;
    const char* languageTip;
    const char* toggleTip;
    const char* toggleOpen;
    const char* toggleClosed;
    const char* send;
    const char* sendTip;
    const char* figures;
    const char* prompt;
};

const Texts kEnglish { "LOAD",
                      "LOAD AN EFFECT",
                      "Opens a JSFX effect (.jsfx or no extension). You can also drag it onto the window.",
                      "Adds or removes this effect from favourites",
                      "Recent, favourites and effects folders",
                      "EN",
                      "Language: English (click for Spanish)",
                      "All the effect's sliders, including those its interface hides: to automate them or type values",
                      "CONTROLS \xe2\x96\xb4",
                      "CONTROLS \xe2\x96\xbe",
                      "SEND",
                      "Sends this track's output to input N of the master's VELK. Put it last on the track: its own "
                      "output goes silent.",
                      "CPU 0.0 % \xc2\xb7 latency 0 samples (0.0 ms) \xc2\xb7 2 channels",
                      "Load a JSFX effect" };

const Texts kSpanish { "CARGAR",
                      "CARGAR UN EFECTO",
                      "Abre un efecto JSFX (.jsfx o sin extensi\xc3\xb3n). Tambi\xc3\xa9n puedes arrastrarlo a la ventana.",
                      "A\xc3\xb1" "ade o quita este efecto de favoritos",
                      "Recientes, favoritos y carpetas de efectos",
                      "ES",
                      "Idioma: espa\xc3\xb1ol (pulsa para ingl\xc3\xa9s)",
                      "Todos los sliders del efecto, tambi\xc3\xa9n los que su interfaz no ense\xc3\xb1" "a: para automatizar "
                      "o escribir valores",
                      "CONTROLES \xe2\x96\xb4",
                      "CONTROLES \xe2\x96\xbe",
                      "ENV\xc3\x8dO",
                      "Env\xc3\xad" "a la salida de esta pista a la entrada N del VELK del master. Ponlo el \xc3\xbaltimo de "
                      "la pista: su salida queda en silencio.",
                      "CPU 0,0 % \xc2\xb7 latencia 0 muestras (0,0 ms) \xc2\xb7 2 canales",
                      "Carga un efecto JSFX" };

// The expected figures line is the one shown with nothing loaded: zero CPU, zero latency and two
// channels. statusText is read only after timerCallback. The buttons whose texts never change are
// checked as well, including that three of them have no tooltip.
void expectTexts(VelkEditor& e, const Texts& t)
{
    EXPECT_EQ(e.loadButton.getButtonText(), u8(t.load));
    EXPECT_EQ(e.bigLoadButton.getButtonText(), u8(t.bigLoad));
    EXPECT_EQ(e.loadButton.getTooltip(), u8(t.loadTip));
    EXPECT_EQ(e.favouriteButton.getTooltip(), u8(t.favouriteTip));
    EXPECT_EQ(e.browseButton.getTooltip(), u8(t.browseTip));
    EXPECT_EQ(e.languageButton.getButtonText(), u8(t.language));
    EXPECT_EQ(e.languageButton.getTooltip(), u8(t.languageTip));
    EXPECT_EQ(e.controlsToggle.getTooltip(), u8(t.toggleTip));
    EXPECT_EQ(e.controlsToggle.getButtonText(), u8(e.controlsExpanded ? t.toggleOpen : t.toggleClosed));
    EXPECT_EQ(e.sendButton.getButtonText(), u8(t.send));
    EXPECT_EQ(e.sendButton.getTooltip(), u8(t.sendTip));
    EXPECT_EQ(e.figuresLine(), u8(t.figures));
    e.timerCallback();
    EXPECT_EQ(e.statusText, u8(t.prompt));
    // Fixed texts and buttons without tooltips.
    EXPECT_EQ(e.favouriteButton.getButtonText(), u8("\xe2\x98\x85"));
    EXPECT_EQ(e.browseButton.getButtonText(), u8("\xe2\x96\xbe"));
    EXPECT_EQ(e.bypassButton.getButtonText(), "BYPASS");
    EXPECT_EQ(e.aboutButton.getButtonText(), "?");
    for (auto* b : { &e.bypassButton, &e.aboutButton, &e.bigLoadButton })
        EXPECT_TRUE(b->getTooltip().isEmpty()) << b->getButtonText() << ": " << b->getTooltip();
}

TEST_F(EditorTextsTest, EveryTextInBothLanguagesAndTheLanguageButtonSwitches)
{
    expectTexts(*editor, kEnglish);
    editor->languageButton.triggerClick();
    // The click changes the language asynchronously, so the message loop is pumped until isEnglish
    // turns false before the Spanish texts are checked.
    ASSERT_TRUE(velktest::pumpUntil([] { return !isEnglish(); }));
    expectTexts(*editor, kSpanish);
    auto settings = openSettingsFile();
    // The saved setting is "0" for Spanish and "1" for English, as the check after switching back
    // shows.
    EXPECT_EQ(settings->getValue("lang"), "0");
    settings.reset();

    // A window opened afterwards speaks the chosen language from the start.
    openEditor();
    expectTexts(*editor, kSpanish);
    editor->toggleLanguage();
    expectTexts(*editor, kEnglish);
    EXPECT_EQ(openSettingsFile()->getValue("lang"), "1");
}

TEST_F(EditorTextsTest, LanguageSwitchRebuildsTheControlsInTheNewLanguage)
{
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    // A SafePointer clears itself when its component is deleted. A null pointer afterwards
    // therefore shows the old control was destroyed and replaced, while the count stays 3.
    const juce::Component::SafePointer<ParamControl> before(editor->controls[0]);
    editor->toggleLanguage();
    EXPECT_EQ(editor->controls.size(), 3);
    EXPECT_EQ(before.getComponent(), nullptr);
}

TEST_F(EditorTextsTest, FormatDecimalRoundsHalfUpWithTheLanguagesSeparator)
{
    const struct {
        double value;
        const char* english;
        const char* spanish;
    } cases[] = { { 0.0, "0.0", "0,0" },     { 1.3333, "1.3", "1,3" },   { 1.4512, "1.5", "1,5" },
                  { 0.25, "0.3", "0,3" },    { -2.25, "-2.3", "-2,3" },  { 99.96, "100.0", "100,0" },
                  { 1451.27, "1451.3", "1451,3" } };
    // The cases pin rounding to one decimal: 1.4512 gives 1.5, the tie 0.25 gives 0.3, -2.25 gives
    // -2.3 and 99.96 carries to 100.0. Each uses a point in English and a comma in Spanish.
    for (const auto& c : cases) {
        setEnglish(true);
        EXPECT_EQ(formatDecimal(c.value), c.english) << c.value;
        setEnglish(false);
        EXPECT_EQ(formatDecimal(c.value), c.spanish) << c.value;
    }
}

TEST_F(EditorTextsTest, FiguresLineShowsLatencyInSamplesAndMilliseconds)
{
    // 64 samples at 48000 Hz is 1.333 ms, shown as 1.3. At 44100 Hz it is 1.451 ms, shown as 1.5,
    // and a cpuLoad of 0.1234 shows as 12.3 %.
    processor->setLatencySamples(64);
    processor->setRateAndBufferSizeDetails(48000.0, 512);
    EXPECT_EQ(editor->figuresLine(), u8("CPU 0.0 % \xc2\xb7 latency 64 samples (1.3 ms) \xc2\xb7 2 channels"));
    processor->setRateAndBufferSizeDetails(44100.0, 512);
    processor->cpuLoad.store(0.1234f);
    EXPECT_EQ(editor->figuresLine(), u8("CPU 12.3 % \xc2\xb7 latency 64 samples (1.5 ms) \xc2\xb7 2 channels"));
}

TEST_F(EditorTextsTest, EffectTitleIsTheDescriptionOrUntitled)
{
    // With nothing loaded the title is empty. The desc line supplies it, and a script without one
    // gets the untitled text of the current language, which changes with the language without
    // reloading.
    EXPECT_TRUE(editor->effectTitle().isEmpty());
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    EXPECT_EQ(editor->effectTitle(), "Test tremolo");
    ASSERT_TRUE(load("nameless.jsfx", "slider1:a=0<0,1>A\n"));
    EXPECT_EQ(editor->effectTitle(), "(untitled)");
    setEnglish(false);
    EXPECT_EQ(editor->effectTitle(), "(sin nombre)");
}

// The right-hand text of the strip: the load status, its warning suffix, errors, and the stem line.
TEST_F(EditorTextsTest, StatusLineForSuccessErrorsWarningsAndTheStemBus)
{
    auto& host = processor->host;
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    editor->timerCallback();
    EXPECT_EQ(editor->statusText, "Loaded: Test tremolo");
    EXPECT_FALSE(host.errorFlag);

    // The warning is appended to the Loaded text after a separator.
    host.warning = "3 invalid samples";
    editor->timerCallback();
    EXPECT_EQ(editor->statusText, u8("Loaded: Test tremolo \xc2\xb7 3 invalid samples"));

    // The unclosed parenthesis makes the script fail to compile. The error text replaces the
    // status, the warning is dropped, and the tremolo loaded before keeps its three controls.
    ASSERT_TRUE(load("bad.jsfx", "desc:Bad\n@sample\nspl0 = (1;\n"));
    EXPECT_TRUE(host.errorFlag);
    editor->timerCallback();
    EXPECT_TRUE(editor->statusText.startsWith("Error in "));
    EXPECT_FALSE(editor->statusText.contains("invalid samples")); // an error is never followed by the warning
    EXPECT_EQ(editor->controls.size(), 3);                        // the running effect stays

    // Sending to a stem while no instance receives: the stem line (a warning) takes the status' place.
    ASSERT_FALSE(StemBus::instance().hasReceiver());
    // With no receiver, menu result 103 produces a stem line flagged as a warning and equal to the
    // processor's stem status text; result 100 clears both.
    editor->handleSendMenuResult(103);
    editor->timerCallback();
    EXPECT_TRUE(editor->stemText.isNotEmpty());
    EXPECT_TRUE(editor->stemWarning);
    EXPECT_EQ(editor->stemText, juce::String::fromUTF8(processor->getStemStatusText().text.c_str()));
    editor->handleSendMenuResult(100);
    editor->timerCallback();
    EXPECT_TRUE(editor->stemText.isEmpty());
    EXPECT_FALSE(editor->stemWarning);
}

TEST_F(EditorTextsTest, TheRestoredStateNoticeShowsInTheStatusLine)
{
    // A restored effect whose file is gone: the Host's notice replaces the "Loaded" text.
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    // The state is saved while the file exists and the file is then deleted. Restoring must
    // therefore use the copy kept in the state and raise noticeFlag, whose text replaces the
    // Loaded status.
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    juce::File(folder.path().string()).getChildFile("tremolo.jsfx").deleteFile();
    ASSERT_TRUE(loadThrough([&] { processor->setStateInformation(state.getData(), (int) state.getSize()); }));
    editor->timerCallback();
    EXPECT_TRUE(processor->host.noticeFlag);
    EXPECT_EQ(editor->statusText, "Not found: tremolo.jsfx (using the saved copy)");
}

} // namespace
