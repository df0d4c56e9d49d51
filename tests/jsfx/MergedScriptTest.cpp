/*
 * Tests buildScript, which merges a main file and its saved imports into one MergedScript. Headers
 * come from the main file only, while section code is joined from every unit. Each section keeps a
 * source map of spans that mapLine uses to turn a merged line into a unit and line. Units are
 * merged depth-first in post-order, and a ';' is placed before each later unit's text without
 * adding a line. Other tests cover import errors, the nesting limit, building on a small stack and
 * loading from disk.
 */
#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace jsfx {
namespace {

// On failure it records a test failure and returns an empty MergedScript, so the test can go on to
// its own checks.
MergedScript built(const SourceBundle& bundle) {
    ParseResult<MergedScript> result = buildScript(bundle);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? std::move(result).value() : MergedScript{};
}

// Lists the unit names of a section's spans in merged order.
std::vector<std::string> unitOrder(const MergedScript& merged, const char* section) {
    std::vector<std::string> names;
    for (const SourceSpan& span : merged.sourceMap.at(section))
        names.push_back(span.unit);
    return names;
}

void expectSpan(const SourceSpan& span, int mergedFirstLine, const std::string& unit, int unitFirstLine) {
    EXPECT_EQ(span.mergedFirstLine, mergedFirstLine);
    EXPECT_EQ(span.unit, unit);
    EXPECT_EQ(span.unitFirstLine, unitFirstLine);
}

TEST(MergedScript, UnitsStandInDepthFirstPostOrderWithTheMainFileLast) {
    SourceBundle bundle;
    bundle.path = "/fx/Main.jsfx";
    bundle.text = "import A\nimport B\n@init\nmain;\n";
    bundle.imports["A"] = "import C\n@init\na;\n";
    bundle.imports["B"] = "import C\n@init\nb;\n";
    bundle.imports["C"] = "@init\nc;\n";
    const MergedScript merged = built(bundle);
    // C is imported by both A and B but appears once, at its first visit: C, A, B, then the main
    // file.
    EXPECT_EQ(unitOrder(merged, "init"), (std::vector<std::string>{"C", "A", "B", "Main.jsfx"}));
    // Each later unit starts with ';' right after the previous text's line feed. This keeps four
    // lines of code on four lines.
    EXPECT_EQ(merged.sections[kInitSection].code, "c;\n;a;\n;b;\n;main;\n");
    EXPECT_EQ(merged.sections[kInitSection].firstLine, 1);
}

TEST(MergedScript, SeparatorAddsNoLineAndMapLineFindsTheUnit) {
    SourceBundle bundle;
    bundle.path = "Main.jsfx";
    bundle.text = "desc:main\nimport A\n@init\nm1;\nm2;\nm3;\n";
    bundle.imports["A"] = "desc:lib\n\n@init\na1;\na2;\n";
    const MergedScript merged = built(bundle);
    EXPECT_EQ(merged.sections[kInitSection].code, "a1;\na2;\n;m1;\nm2;\nm3;\n");
    const std::vector<SourceSpan>& spans = merged.sourceMap.at("init");
    ASSERT_EQ(spans.size(), 2u);
    expectSpan(spans[0], 1, "A", 4);
    expectSpan(spans[1], 3, "Main.jsfx", 4);

    const struct {
        int mergedLine;
        const char* unit;
        int line;
    } cases[] = {{1, "A", 4}, {2, "A", 5}, {3, "Main.jsfx", 4}, {4, "Main.jsfx", 5}, {5, "Main.jsfx", 6},
                 {0, "A", 3}, {-5, "A", -2}, {99, "Main.jsfx", 100}};
    for (const auto& c : cases) {
        const SourceLocation location = merged.mapLine("init", c.mergedLine);
        EXPECT_EQ(location.unit, c.unit) << c.mergedLine;
        EXPECT_EQ(location.line, c.line) << c.mergedLine;
    }
}

TEST(MergedScript, MapLineWithoutSpansGivesNothing) {
    SourceBundle bundle;
    bundle.text = "@init\nx;\n";
    const MergedScript merged = built(bundle);
    EXPECT_EQ(merged.mapLine("gfx", 1), (SourceLocation{"", 0}));
    EXPECT_EQ(merged.mapLine("nonsense", 1), (SourceLocation{"", 0}));
    EXPECT_EQ(merged.mapLine("init", 1), (SourceLocation{"efecto", 2}));
}

TEST(MergedScript, EverySectionHasASourceMapEntry) {
    SourceBundle bundle;
    bundle.text = "desc:x\n";
    const MergedScript merged = built(bundle);
    // The map has one entry for each of the six sections, even when none has code.
    ASSERT_EQ(merged.sourceMap.size(), 6u);
    for (std::string_view name : kSectionNames)
        EXPECT_TRUE(merged.sourceMap.at(std::string(name)).empty()) << name;
    for (const Section& section : merged.sections)
        EXPECT_EQ(section.firstLine, 0);
}

TEST(MergedScript, HeaderComesFromTheMainFileAloneSectionsFromAll) {
    SourceBundle bundle;
    bundle.path = "C:\\Effects\\Chorus.jsfx";
    bundle.text = "desc:Main\nslider1:0<0,1>Main\nin_pin:L\nimport lib\nfilename:0,a.wav\n"
                  "options:maxmem=1000\n@gfx 100 50\nmain_gfx;\n";
    bundle.imports["lib"] = "desc:Lib\nslider2:0<0,1>Lib\nout_pin:R\nfilename:0,b.wav\noptions:gmem=x\n"
                            "@gfx 400 300\nlib_gfx;\n@serialize\nlib_ser;\n";
    const MergedScript merged = built(bundle);
    EXPECT_EQ(merged.desc, "Main");
    // slider2 comes from lib and is left undefined. The header counts only the main file.
    EXPECT_TRUE(merged.sliders[0].defined);
    EXPECT_FALSE(merged.sliders[1].defined);
    EXPECT_EQ(merged.inPins, std::vector<std::string>{"L"});
    EXPECT_TRUE(merged.outPins.empty());
    EXPECT_EQ(merged.filenames, std::vector<std::string>{"a.wav"});
    EXPECT_EQ(merged.imports, std::vector<std::string>{"lib"});
    EXPECT_EQ(merged.maxmem, 1000);
    // lib's gmem option is dropped, because options come from the main file alone.
    EXPECT_EQ(merged.gmemName, "");
    EXPECT_EQ(merged.gfxWidth, 100);
    EXPECT_EQ(merged.gfxHeight, 50);
    EXPECT_EQ(merged.sections[kSerializeSection].firstLine, 1);
    EXPECT_EQ(merged.sections[kSerializeSection].code, "lib_ser;\n");
    // The unit name is the part after the last backslash of a Windows path.
    EXPECT_EQ(unitOrder(merged, "gfx"), (std::vector<std::string>{"lib", "Chorus.jsfx"}));
}

TEST(MergedScript, EmptySectionOfAUnitAddsASpanAndNoText) {
    SourceBundle bundle;
    bundle.text = "import lib\n@block\nb;\n";
    bundle.imports["lib"] = "@block\n";
    const MergedScript merged = built(bundle);
    // lib's empty @block adds neither text nor a separator.
    EXPECT_EQ(merged.sections[kBlockSection].code, "b;\n");
    const std::vector<SourceSpan>& spans = merged.sourceMap.at("block");
    ASSERT_EQ(spans.size(), 2u);
    expectSpan(spans[0], 1, "lib", 2);
    expectSpan(spans[1], 1, "efecto", 3);
    EXPECT_EQ(merged.mapLine("block", 1), (SourceLocation{"efecto", 3}));

    bundle.text = "import lib\nimport empty\n@block\nb;\n";
    bundle.imports["lib"] = "@block\na;\n";
    // "@block" without a line feed still counts as an empty section.
    bundle.imports["empty"] = "@block";
    const MergedScript emptyInTheMiddle = built(bundle);
    // Only one ';' is added, because the empty unit in the middle contributes no text.
    EXPECT_EQ(emptyInTheMiddle.sections[kBlockSection].code, "a;\n;b;\n");
    const std::vector<SourceSpan>& middleSpans = emptyInTheMiddle.sourceMap.at("block");
    ASSERT_EQ(middleSpans.size(), 3u);
    expectSpan(middleSpans[1], 2, "empty", 2);
    expectSpan(middleSpans[2], 2, "efecto", 4);
}

TEST(MergedScript, MainUnitName) {
    // The name is the last component after '/' or '\'. An empty path, or one ending in a
    // separator, gives "efecto".
    const std::pair<const char*, const char*> cases[] = {
        {"", "efecto"},
        {"/a/b/Chorus.jsfx", "Chorus.jsfx"},
        {"C:\\Effects\\Tale\\mono_synth", "mono_synth"},
        {"relative.jsfx", "relative.jsfx"},
        {"/a/folder/", "efecto"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(mainUnitName(path), name) << path;
}

TEST(MergedScript, Failures) {
    struct Case {
        const char* what;
        SourceBundle bundle;
        ParseError expected;
    };
    const Case cases[] = {
        {"main parse error", {"", "desc:x\nslider0:1\n", {}}, {2, "slider fuera de 1..256: 0"}},
        {"missing saved import", {"", "import a\nimport b\n", {{"a", ""}}}, {0, "falta el import guardado: b"}},
        {"import parse error",
         {"", "import a\n", {{"a", "\n\n\nslider300:0\n"}}},
         {4, "slider fuera de 1..256: 300"}},
        {"self import", {"", "import a\n", {{"a", "import a\n"}}}, {0, "import circular: a"}},
        {"cycle", {"", "import a\n", {{"a", "import b\n"}, {"b", "import a\n"}}}, {0, "import circular: a"}},
        {"first failure wins",
         {"", "import a\nimport missing\n", {{"a", "import b\n"}, {"b", "import a\n"}}},
         {0, "import circular: a"}},
    };
    for (const Case& c : cases) {
        const ParseResult<MergedScript> result = buildScript(c.bundle);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().line, c.expected.line) << c.what;
        EXPECT_EQ(result.error().message, c.expected.message) << c.what;
    }
}

TEST(MergedScript, SavedImportIsRequiredEvenWhenTheFileIsOnDisk) {
    test::ScratchFolder folder;
    folder.write("lib.inc", "@init\n");
    SourceBundle bundle;
    bundle.path = folder.write("main.jsfx", "import lib.inc\n").string();
    bundle.text = "import lib.inc\n";
    // Only saved imports are used: lib.inc next to main.jsfx on disk is not read.
    const ParseResult<MergedScript> result = buildScript(bundle);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "falta el import guardado: lib.inc");
}

// Builds a chain in which level k imports level k + 1, and the last level has only "@init\n".
SourceBundle chainBundle(int levels) {
    SourceBundle bundle;
    bundle.text = "import level1\n";
    for (int level = 1; level <= levels; ++level) {
        bundle.imports["level" + std::to_string(level)] =
            level < levels ? "import level" + std::to_string(level + 1) + "\n@init\n" : "@init\n";
    }
    return bundle;
}

TEST(MergedScript, NestingIsLimitedLikeLoadingFromDisk) {
    const MergedScript sixteen = built(chainBundle(16));
    // Post-order puts the deepest unit, level16, first.
    EXPECT_EQ(sixteen.sourceMap.at("init").front().unit, "level16");

    // 17 levels already exceed the limit. 100000 levels get the same message instead of deep
    // recursion.
    for (int levels : {17, 100000}) {
        const ParseResult<MergedScript> deep = buildScript(chainBundle(levels));
        ASSERT_FALSE(deep.ok()) << levels;
        EXPECT_EQ(deep.error().message, "demasiados import anidados");
    }
}

// Runs the work on a thread with a small stack, as plug-in hosts give their worker threads.
template <typename Work>
void runOnSmallStack(Work work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Sets a 256 KiB stack for the thread.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // The thread gets the address of work, which stays valid because the call joins before
    // returning.
    auto entry = [](void* argument) -> void* {
        (*static_cast<Work*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(MergedScript, SixteenLevelsLoadAndBuildOnASmallStack) {
    test::ScratchFolder folder;
    for (int level = 1; level <= 16; ++level) {
        const std::string next = "import level" + std::to_string(level + 1) + ".inc\n";
        folder.write("level" + std::to_string(level) + ".inc", (level < 16 ? next : "") + "@init\nx;\n");
    }
    const std::filesystem::path main = folder.write("main.jsfx", "import level1.inc\n@init\n");
    bool loaded = false;
    bool built = false;
    // The results are captured by reference and read only after the join.
    runOnSmallStack([&] {
        const ParseResult<SourceBundle> bundle = loadSourceBundle(main, {});
        loaded = bundle.ok();
        built = loaded && buildScript(bundle.value()).ok();
    });
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(built);
}

TEST(MergedScript, LoadingFromDiskThenBuildingRoundTrips) {
    test::ScratchFolder folder;
    folder.write("fx/lib/a.inc", "desc:a\n@init\na;\n@sample\nsa;\n");
    const ParseResult<SourceBundle> bundle =
        loadSourceBundle(folder.write("fx/Main.jsfx", "desc:M\nimport lib/a.inc\n@sample\nsm;\n"), {});
    ASSERT_TRUE(bundle.ok());
    const MergedScript merged = built(bundle.value());
    EXPECT_EQ(merged.desc, "M");
    // lib's @sample comes first, and the main file's follows after the separator.
    EXPECT_EQ(merged.sections[kSampleSection].code, "sa;\n;sm;\n");
    EXPECT_EQ(merged.mapLine("sample", 2), (SourceLocation{"Main.jsfx", 4}));
    EXPECT_EQ(merged.mapLine("init", 1), (SourceLocation{"lib/a.inc", 3}));
}

} // namespace
} // namespace jsfx
