/*
 * Tests the JSON writer and the inspection output built on it. quote escapes quotes, backslashes
 * and control bytes, keeps valid UTF-8 as is, and reads each byte of invalid UTF-8 as a Latin-1
 * code point. The builder indents two spaces per level, separates items with commas, writes an
 * empty array as [] and infinity as null. mergedScriptJson and parseErrorJson are compared whole
 * against expected text, which pins down the field order and layout.
 */
#include "tools/jsfx/InspectJson.h"
#include "tools/jsfx/JsonWriter.h"

#include "jsfx/MergedScript.h"

#include <gtest/gtest.h>

#include <limits>

namespace velk::tools {
namespace {

TEST(JsonWriter, QuoteEscapesControlsAndKeepsUtf8) {
    // Quote, backslash, line feed, tab and carriage return get short escapes.
    EXPECT_EQ(JsonWriter::quote("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
    EXPECT_EQ(JsonWriter::quote(std::string("\0\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
    EXPECT_EQ(JsonWriter::quote("Ganancia \xC2\xB5s \xE2\x82\xAC \xF0\x9F\x8E\xB8"),
              "\"Ganancia \xC2\xB5s \xE2\x82\xAC \xF0\x9F\x8E\xB8\"");
}

TEST(JsonWriter, InvalidUtf8BytesReadAsLatin1) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xB5", "\"\\u00b5\""},                  // a lone Latin-1 byte
        {"\xC2", "\"\\u00c2\""},                  // a sequence cut short at the end
        {"\xE2\x82", "\"\\u00e2\\u0082\""},
        {"\xC0\xAF", "\"\\u00c0\\u00af\""},       // overlong
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(JsonWriter::quote(bytes), expected);
}

TEST(JsonWriter, NestsWithCommasAndWritesNumbers) {
    JsonWriter json;
    json.beginObject();
    json.key("a").value(0.1);
    // value returns the writer, so calls chain. An int32 and a bool are written as bare -3 and
    // true.
    json.key("b").beginArray().value(std::int32_t(-3)).value(true).endArray();
    json.key("c").beginArray().endArray();
    json.key("d").value(std::numeric_limits<double>::infinity());
    json.endObject();
    // Infinity has no JSON number, so it is written as null.
    EXPECT_EQ(json.text(), "{\n  \"a\": 0.1,\n  \"b\": [\n    -3,\n    true\n  ],\n  \"c\": [],\n  \"d\": null\n}");
}

TEST(InspectJson, WritesTheMergedScript) {
    jsfx::SourceBundle bundle;
    bundle.path = "/fx/Gain.jsfx";
    // The leading '-' of "-Level" marks the slider as hidden. The gfx size comes from the main
    // file's "@gfx 10 20".
    bundle.text = "desc:Gain\nslider2:g=0<-6,6,0.5:log{a,b}>-Level\nin_pin:none\nout_pin:L\n"
                  "import lib\nfilename:0,x.wav\noptions:gmem=bus\n@gfx 10 20\nx;\n";
    bundle.imports["lib"] = "@gfx\ny;\nz;\n";
    const jsfx::ParseResult<jsfx::MergedScript> merged = jsfx::buildScript(bundle);
    ASSERT_TRUE(merged.ok());
    // Builds the five absent sections, which come before gfx in the output order.
    const std::string expectedSections = [] {
        std::string sections;
        for (const char* name : {"init", "slider", "block", "sample", "serialize"})
            sections += std::string("    {\n      \"name\": \"") + name +
                        "\",\n      \"present\": false,\n      \"lines\": 0,\n      \"sourceMap\": []\n    },\n";
        return sections;
    }();
    EXPECT_EQ(mergedScriptJson(merged.value()),
              "{\n"
              "  \"desc\": \"Gain\",\n"
              "  \"sliders\": [\n"
              "    {\n"
              "      \"index\": 2,\n"
              "      \"name\": \"g\",\n"
              "      \"label\": \"Level\",\n"
              "      \"hidden\": true,\n"
              "      \"defaultValue\": 0,\n"
              "      \"minimum\": -6,\n"
              "      \"maximum\": 6,\n"
              "      \"step\": 1,\n"
              "      \"logScale\": true,\n"
              "      \"choices\": [\n        \"a\",\n        \"b\"\n      ],\n"
              "      \"folder\": \"\",\n"
              "      \"defaultFile\": \"\"\n"
              "    }\n"
              "  ],\n"
              "  \"inPins\": [],\n"
              "  \"inPinsNone\": true,\n"
              "  \"outPins\": [\n    \"L\"\n  ],\n"
              "  \"outPinsNone\": false,\n"
              "  \"imports\": [\n    \"lib\"\n  ],\n"
              "  \"filenames\": [\n    \"x.wav\"\n  ],\n"
              "  \"options\": {\n    \"maxmem\": 8388608,\n    \"gmem\": \"bus\"\n  },\n"
              "  \"gfx\": {\n    \"width\": 10,\n    \"height\": 20\n  },\n"
              "  \"sections\": [\n" +
                  expectedSections +
                  "    {\n"
                  "      \"name\": \"gfx\",\n"
                  "      \"present\": true,\n"
                  "      \"lines\": 3,\n"
                  "      \"sourceMap\": [\n"
                  "        {\n          \"mergedFirstLine\": 1,\n          \"unit\": \"lib\",\n          \"unitFirstLine\": 2\n        },\n"
                  "        {\n          \"mergedFirstLine\": 3,\n          \"unit\": \"Gain.jsfx\",\n          \"unitFirstLine\": 9\n        }\n"
                  "      ]\n"
                  "    }\n"
                  "  ]\n"
                  "}\n");
}

TEST(InspectJson, WritesTheError) {
    // The error's line and message are written with the message quoted, so its embedded quote is
    // escaped.
    EXPECT_EQ(parseErrorJson({0, "no se encuentra el import: a\"b"}),
              "{\n  \"line\": 0,\n  \"message\": \"no se encuentra el import: a\\\"b\"\n}\n");
}

} // namespace
} // namespace velk::tools
