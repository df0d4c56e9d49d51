// Every corpus effect that loads either compiles or fails with a listed compile error, and every one
// that compiles renders two seconds of stereo noise at 48 kHz in 512-sample blocks. The list of
// expected compile failures sits beside this file, each with its reason.

#include "jsfx/EffectLoader.h"
#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"
#include "tests/support/CorpusListing.h"
#include "tests/support/ExpectedFailures.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

namespace jsfx {
namespace {

namespace fs = std::filesystem;

// The corpus comes from the shared folder; the failure list lives beside this test in the source
// tree.
const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";
const fs::path kExpectedFailures = fs::path(VELK_SOURCE_DIR) / "tests/corpus_run/compile_failures.txt";

// 2 s at 48 kHz is 96000 samples; 96000 / 512 = 187.5 is truncated to 187 blocks, so the last 256
// samples are never rendered.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 2;

std::map<std::string, velk::testing::ExpectedFailure> expectedFailures()
{
    return velk::testing::readExpectedFailures(kExpectedFailures);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    return velk::testing::testNameFrom(info.param);
}

class CorpusRender : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRender, CompilesAsListedAndRendersNoise)
{
    const std::string& name = GetParam();
    const fs::path file = kCorpus / name;

    // Effects the loader or the merge reject are the parser's list, not this one.
    const PathList roots = velk::testing::corpusSearchFolders(kCorpus);
    ParseResult<SourceBundle> bundle = loadSourceBundle(file, roots);
    // Scripts that fail in the source loader or in buildScript are skipped rather than checked
    // against the list.
    if (!bundle || !buildScript(bundle.value()))
        GTEST_SKIP() << "does not load";

    EffectLoadRequest request;
    request.file = file;
    request.searchFolders = roots;
    request.extraDataFolders = velk::testing::corpusDataFolders(kCorpus);
    request.sampleRate = kRate;
    request.blockSize = kBlock;
    request.channels = 2;
    Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(request);

    const std::map<std::string, velk::testing::ExpectedFailure> expected = expectedFailures();
    const auto listed = expected.find(name);
    // A failing load must be listed with the identical error text and a non-empty reason.
    if (!loaded) {
        const std::string error = loadFailureText(loaded.error());
        ASSERT_TRUE(listed != expected.end()) << "new compile failure: " << name << "\t" << error;
        EXPECT_EQ(listed->second.error, error);
        EXPECT_FALSE(listed->second.reason.empty());
        return;
    }
    // A script that loads must not be on the failure list.
    EXPECT_TRUE(listed == expected.end()) << "listed failure now compiles (remove it from the list): " << name;

    Instance& instance = *loaded.value();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    // The fixed seed feeds every script the same noise on every run.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Transport transport;
    transport.playState = 1;
    std::int64_t invalid = 0;
    const int blocks = static_cast<int>(kSeconds * kRate) / kBlock;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            left[std::size_t(i)] = noise(random);
            right[std::size_t(i)] = noise(random);
        }
        // Transport plays, and its position advances by one block's duration in seconds per block.
        transport.playPosition = b * kBlock / kRate;
        instance.processBlock(channels, 2, kBlock, transport);
        // Invalid samples are summed and only recorded as a test property; non-finite output in
        // the buffers fails the test at that block.
        invalid += instance.invalidSampleCount();
        for (int i = 0; i < kBlock; ++i)
            ASSERT_TRUE(std::isfinite(left[std::size_t(i)]) && std::isfinite(right[std::size_t(i)]));
    }
    // After rendering, the instance's state is serialised once.
    instance.saveSerialized();
    RecordProperty("invalid_samples", std::to_string(invalid));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRender, ::testing::ValuesIn(velk::testing::corpusScriptNames(kCorpus)), testName);
// Lets the suite have no instances, which happens when the corpus listing is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusRender);

TEST(CorpusRenderList, EveryListedScriptExists)
{
    // Without a manifest there is no corpus to check against; otherwise every name on the failure
    // list must be a corpus script.
    if (!fs::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    const std::vector<std::string> scripts = velk::testing::corpusScriptNames(kCorpus);
    for (const auto& [name, failure] : expectedFailures())
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), name), scripts.end()) << name;
}

} // namespace
} // namespace jsfx
