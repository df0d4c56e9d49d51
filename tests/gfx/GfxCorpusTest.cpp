// Every corpus effect with @gfx runs frames through the gfx runner's code path: none crashes or hangs,
// and each one's @gfx compiles and draws unless the list beside this file names it, with the compile
// error and the reason.

#include "tests/support/CorpusListing.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ExpectedFailures.h"
#include "tests/support/TestNames.h"
#include "tools/jsfx/GfxRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace velk::tools {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";
const fs::path kExpectedFailures = fs::path(VELK_SOURCE_DIR) / "tests/gfx/corpus_gfx_failures.txt";

std::map<std::string, velk::testing::ExpectedFailure> expectedFailures()
{
    return velk::testing::readExpectedFailures(kExpectedFailures);
}

class CorpusGfx : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusGfx, CompilesAsListedAndDrawsFrames)
{
    const std::string& name = GetParam();
    GfxRunOptions options;
    options.file = (kCorpus / name).string();
    options.roots = velk::testing::corpusSearchFolders(kCorpus);
    options.dataFolders = velk::testing::corpusDataFolders(kCorpus);
    options.width = 320;
    options.height = 200;
    options.frames = 3;
    options.seconds = 0.25;
    options.mouse = {{100, 80, 0, 2}, {120, 90, 1, 3}};
    const GfxRunResult result = runGfxEffect(options);
    if (!result.loadError.empty())
        GTEST_SKIP() << "does not load: " << result.loadError;
    if (!result.hasGfx)
        GTEST_SKIP() << "no @gfx code";

    const std::map<std::string, velk::testing::ExpectedFailure> expected = expectedFailures();
    const auto listed = expected.find(name);
    if (!result.gfxError.empty()) {
        ASSERT_TRUE(listed != expected.end()) << "new @gfx failure: " << name << "\t" << result.gfxError;
        EXPECT_EQ(listed->second.error, result.gfxError);
        EXPECT_FALSE(listed->second.reason.empty());
        return;
    }
    EXPECT_TRUE(listed == expected.end()) << "listed failure now compiles (remove it from the list): " << name;
    ASSERT_NE(result.frame, nullptr);
    EXPECT_EQ(result.frame->width(), 320);
    EXPECT_EQ(result.frame->height(), 200);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusGfx, ::testing::ValuesIn(velk::testing::corpusScriptNames(kCorpus, "@gfx")),
                         [](const auto& info) { return velk::testing::testNameFrom(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusGfx);

// A picture of a script that builds its VGA font from octal escapes in a string and picks VGA by the
// default of a config: line.
TEST(CorpusGfxPicture, TextModeTestDrawsTheVgaCharacterSet)
{
    GfxRunOptions options;
    options.file = (kCorpus / "TaleTN__JSFX/Effects/Tale/examples/test_mode").string();
    if (!fs::exists(options.file))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    options.roots = velk::testing::corpusSearchFolders(kCorpus);
    options.width = 320;
    options.height = 200;
    options.frames = 1;
    options.seconds = 0;
    const GfxRunResult result = runGfxEffect(options);
    ASSERT_EQ(result.loadError, "");
    ASSERT_NE(result.frame, nullptr);
    lice::SubBitmap title(*result.frame, 16, 16, 288, 96);
    EXPECT_TRUE(velk::testing::matchesGolden(title, "tests/gfx/goldens/corpus_test_mode.png"));
}

TEST(CorpusGfxList, EveryListedScriptHasGfx)
{
    if (!fs::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    const std::vector<std::string> scripts = velk::testing::corpusScriptNames(kCorpus, "@gfx");
    for (const auto& [name, failure] : expectedFailures())
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), name), scripts.end()) << name;
}

} // namespace
} // namespace velk::tools
