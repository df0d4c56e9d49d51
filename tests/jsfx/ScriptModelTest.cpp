/*
 * Checks the data model the parser fills: the defaults of Slider and Script, the slider numbering
 * parseScript adds, deep copies and moves, the section name table, and ParseResult holding either
 * a value or an error.
 */
#include "jsfx/Parser.h"
#include "jsfx/Script.h"

#include <gtest/gtest.h>

namespace jsfx {
namespace {

TEST(ScriptModel, DefaultSliderHasUnitMaximumAndEverythingElseZero) {
    const Slider slider;
    EXPECT_EQ(slider.maximum, 1.0);
    EXPECT_EQ(slider.index, 0);
    EXPECT_EQ(slider.defaultValue, 0.0);
    EXPECT_EQ(slider.minimum, 0.0);
    EXPECT_EQ(slider.step, 0.0);
    EXPECT_FALSE(slider.defined);
    EXPECT_FALSE(slider.hidden);
    EXPECT_FALSE(slider.logScale);
    EXPECT_TRUE(slider.choices.empty());
}

TEST(ScriptModel, DefaultScriptHasDefaultMemoryNoSectionsAndUnnumberedSliders) {
    const Script script;
    EXPECT_EQ(script.maxmem, 8388608);
    EXPECT_EQ(script.gfxWidth, 0);
    EXPECT_EQ(script.gfxHeight, 0);
    for (const Section& section : script.sections) {
        EXPECT_EQ(section.firstLine, 0);
        EXPECT_TRUE(section.code.empty());
    }
    // A Script built directly leaves every slider index at 0; only parseScript numbers them, as
    // the next test checks.
    for (const Slider& slider : script.sliders)
        EXPECT_EQ(slider.index, 0);
}

TEST(ScriptModel, ParsedScriptWithoutSlidersNumbersAll256) {
    const ParseResult<Script> parsed = parseScript("desc:x\n@init\n");
    ASSERT_TRUE(parsed.ok());
    // Slider i gets index i + 1 even though the text defines no sliders.
    for (int i = 0; i < kSliderCount; ++i) {
        EXPECT_EQ(parsed.value().sliders[std::size_t(i)].index, i + 1);
        EXPECT_FALSE(parsed.value().sliders[std::size_t(i)].defined);
    }
}

TEST(ScriptModel, CopyIsDeepAndMoveEmptiesTheSource) {
    ParseResult<Script> parsed = parseScript(
        "desc:Chorus\nslider1:0<0,1,{A,B}>Mode\nin_pin:L\nimport lib.inc\nfilename:0,a.wav\n@init\nx=1;\n");
    ASSERT_TRUE(parsed.ok());
    Script original = parsed.value();

    Script copy = original;
    EXPECT_EQ(copy, original);
    // Editing a choice in the copy leaves the original's choice as it was, so the vectors are not
    // shared.
    copy.sliders[0].choices[0] = "changed";
    EXPECT_EQ(original.sliders[0].choices[0], "A");

    Script moved = std::move(original);
    EXPECT_EQ(moved, parsed.value());
    // These expectations require the moved-from Script's strings and vectors to be empty, so its
    // old content cannot be read back.
    EXPECT_TRUE(original.desc.empty());
    EXPECT_TRUE(original.inPins.empty());
    EXPECT_TRUE(original.imports.empty());
    EXPECT_TRUE(original.filenames.empty());
    EXPECT_TRUE(original.sections[kInitSection].code.empty());
    EXPECT_TRUE(original.sliders[0].choices.empty());
    EXPECT_TRUE(original.sliders[0].label.empty());
}

TEST(ScriptModel, SectionNamesFollowTheSectionOrder) {
    // kSectionNames is indexed by the section constants, so its entries must follow their order.
    EXPECT_EQ(kSectionNames[kInitSection], "init");
    EXPECT_EQ(kSectionNames[kSliderSection], "slider");
    EXPECT_EQ(kSectionNames[kBlockSection], "block");
    EXPECT_EQ(kSectionNames[kSampleSection], "sample");
    EXPECT_EQ(kSectionNames[kSerializeSection], "serialize");
    EXPECT_EQ(kSectionNames[kGfxSection], "gfx");
}

TEST(ScriptModel, ResultHoldsEitherValueOrError) {
    // ParseResult converts straight from a value, or from a ParseError made of a line and a
    // message.
    const ParseResult<int> value(5);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 5);
    const ParseResult<int> error(ParseError{3, "malo"});
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().line, 3);
    EXPECT_EQ(error.error().message, "malo");
}

} // namespace
} // namespace jsfx
