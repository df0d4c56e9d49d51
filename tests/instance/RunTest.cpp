// Running the sections: prepare and ext_noinit, blocks of any shape, invalid output samples, the
// transport, slider values from outside, and saving and restoring through @serialize.

#include "tests/instance/InstanceTestSupport.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace jsfx {
namespace {

using testing::AudioBlock;
using testing::makeInstance;
using testing::run;
using testing::variable;

// Counts how often each section ran.
constexpr const char* kCountingScript =
    "desc:x\nslider1:0<0,10>a\n"
    "@init\ninits += 1;\n"
    "@slider\nsliders += 1;\n"
    "@block\nblocks += 1;\n"
    "@sample\nsamples += 1;\n";

// Each case writes ext_noinit between two prepare calls and then counts the @init runs. @init runs
// again when the flag is zero or when the second rate differs from the first. For example, {1.0,
// 44100} gives 2 runs, and {1.0, 48000} gives 1.
TEST(Prepare, RunsInitUnlessNoInitIsSetAndTheRateStays)
{
    struct Case {
        double noInit;
        double secondRate;
        double initsAfterSecondPrepare;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN and -0.5 rows show that any non-zero flag, NaN included, counts as set. Of these
    // values, only 0.0 lets @init run again at an unchanged rate.
    const Case cases[] = {
        {0.0, 48000, 2}, {1.0, 48000, 1}, {1.0, 44100, 2}, {nan, 48000, 1}, {-0.5, 48000, 1},
    };
    for (const Case& c : cases) {
        InstancePtr instance = makeInstance(kCountingScript);
        ASSERT_TRUE(instance);
        instance->prepare(48000, 64, 2);
        *instance->hostVariable(kExtNoInitVar) = c.noInit;
        instance->prepare(c.secondRate, 128, 1);
        EXPECT_EQ(variable(*instance, "inits"), c.initsAfterSecondPrepare) << c.noInit << " " << c.secondRate;
        // @slider runs after each prepare whether or not @init ran, so two prepares always give 2.
        EXPECT_EQ(variable(*instance, "sliders"), 2.0);
        EXPECT_EQ(*instance->hostVariable(kSrateVar), c.secondRate);
        // The second prepare's channel count and block size replace those of the first.
        EXPECT_EQ(*instance->hostVariable(kNumChVar), 1.0);
        EXPECT_EQ(*instance->hostVariable(kSamplesBlockVar), 128.0);
    }
}

TEST(Prepare, NanRateAlwaysCountsAsChanged)
{
    // The script sets ext_noinit inside @init, so the flag is already on before the second
    // prepare.
    InstancePtr instance = makeInstance("desc:x\n@init\next_noinit = 1; inits += 1;\n");
    ASSERT_TRUE(instance);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    instance->prepare(nan, 64, 2);
    instance->prepare(nan, 64, 2);
    // A NaN rate never matches the stored one, so @init runs twice despite the flag.
    EXPECT_EQ(variable(*instance, "inits"), 2.0);
}

TEST(ProcessBlock, ZeroFramesRunBlockButNoSample)
{
    InstancePtr instance = makeInstance(kCountingScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // A value set from outside is applied by the next block even when that block has no frames,
    // which takes sliders from 1 (prepare) to 2.
    instance->setSliderValue(1, 3);
    AudioBlock block(2, 0);
    run(*instance, block);
    EXPECT_EQ(variable(*instance, "sliders"), 2.0);
    EXPECT_EQ(variable(*instance, "blocks"), 1.0);
    EXPECT_EQ(variable(*instance, "samples"), 0.0);
    // samplesblock reports the frames of the block just run, not the size given to prepare.
    EXPECT_EQ(*instance->hostVariable(kSamplesBlockVar), 0.0);
}

TEST(ProcessBlock, ZeroChannelsRunSampleWithSilentInputs)
{
    InstancePtr instance = makeInstance(
        "desc:x\n@sample\nsamples += 1; heard += spl0 + spl1 + spl63; spl0 = 1; spl63 = 1;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 0);
    // A null table with zero channels still runs @sample once per frame, five times here.
    instance->processBlock(nullptr, 0, 5, Transport{});
    EXPECT_EQ(variable(*instance, "samples"), 5.0);
    // Each frame writes 1 to spl0 and spl63, yet heard stays 0, so those writes are cleared before
    // the next frame reads them.
    EXPECT_EQ(variable(*instance, "heard"), 0.0);
    EXPECT_EQ(instance->invalidSampleCount(), 0);
}

TEST(ProcessBlock, NegativeCountsAndMissingChannelsAreHarmless)
{
    InstancePtr instance = makeInstance("desc:x\n@sample\nsamples += 1; heard += spl0 + spl1; spl0 = 1; spl1 = 2;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    AudioBlock block(2, 4, 0.5f);
    // A negative frame count runs no @sample at all.
    instance->processBlock(block.channels(), 2, -5, Transport{});
    EXPECT_EQ(variable(*instance, "samples"), 0.0);
    // A negative channel count is treated as no channels: @sample runs for all 4 frames and the
    // table is left alone.
    instance->processBlock(block.channels(), -3, 4, Transport{});
    EXPECT_EQ(variable(*instance, "samples"), 4.0);
    // The input 0.5 survives because the -3 call neither read nor wrote the table.
    EXPECT_EQ(block.samples[0][0], 0.5f);

    // A null pointer in the table is a channel that is neither read nor written.
    float* partial[2] = {nullptr, block.pointers[1]};
    instance->processBlock(partial, 2, 4, Transport{});
    // The earlier -3 call added nothing to heard, because its spl writes were cleared each frame
    // and never came from the table.
    EXPECT_EQ(variable(*instance, "heard"), 2.0);  // spl1 = 0.5 four times
    // The non-null channel receives the script's output. The null entry is skipped without a
    // crash.
    EXPECT_EQ(block.samples[1][0], 2.0f);
}

TEST(ProcessBlock, SeventyChannelsProcessTheFirstSixtyFour)
{
    InstancePtr instance = makeInstance(
        "desc:x\n@sample\nspl0 = 2 * spl0; spl63 = spl63 + 1; spl(64) = 99;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 8, 70);
    AudioBlock block(70, 8, 0.25f);
    run(*instance, block);
    for (int j = 0; j < 70; ++j) {
        // For the input 0.25, channel 0 doubles to 0.5, channel 63 becomes 0.25 + 1 = 1.25, and
        // channels 1 to 62 and 64 to 69 stay at 0.25.
        const float expected = j == 0 ? 0.5f : j == 63 ? 1.25f : 0.25f;
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(block.samples[std::size_t(j)][std::size_t(i)], expected) << "channel " << j;
    }
    // num_ch reports the full 70 even though only 64 channels are processed.
    EXPECT_EQ(*instance->hostVariable(kNumChVar), 70.0);
}

TEST(ProcessBlock, MonoBlocksClearTheUnusedSampleVariablesEveryFrame)
{
    // however a section changes them: by name, through spl(), through a reference, in a function, in @block
    const char* scripts[] = {
        "@sample\nleft_over += spl1 + spl2; spl1 = 5; spl2 = 6;\n",
        "@sample\nleft_over += spl3; spl(3) = 7;\n",
        "@sample\nleft_over += spl4; (left_over >= 0 ? spl4 : other) = 8;\n",
        "@init\nfunction put(a) (spl7 = a);\n@sample\nleft_over += spl7; put(4);\n",
        "@block\nspl5 = 9;\n@sample\nleft_over += spl5;\n",
    };
    // Each script writes an spl variable beyond channel 0 of a mono block and adds that variable
    // into left_over on the next frame. If the value carried over, left_over would grow.
    for (const char* script : scripts) {
        InstancePtr instance = makeInstance(std::string("desc:x\n") + script);
        ASSERT_TRUE(instance) << script;
        instance->prepare(48000, 4, 1);
        AudioBlock block(1, 4, 0.5f);
        run(*instance, block);
        // A second block checks that values written in the first block's last frame are also gone
        // when the next block starts.
        run(*instance, block);
        // The @block script writes spl5 = 9 before the first frame, and that value is also cleared
        // before @sample sees it.
        EXPECT_EQ(variable(*instance, "left_over"), 0.0) << script;
        // None of the scripts write spl0, so the one real channel keeps its input.
        EXPECT_EQ(block.samples[0][0], 0.5f) << script;
    }
}

TEST(ProcessBlock, NonFiniteOutputBecomesZeroAndIsCounted)
{
    struct Case {
        const char* expression;
        float expected;
        int invalid;
    };
    const float denormal = std::numeric_limits<float>::denorm_min();
    // Values are judged after narrowing to float. 3.40282356e38 is a finite double above FLT_MAX
    // that still narrows to FLT_MAX and passes. 3.4028236e38 narrows to infinity, so it becomes 0
    // and is counted.
    const Case cases[] = {
        {"1e39", 0.0f, 1},
        {"-1e39", 0.0f, 1},
        {"1/0", 0.0f, 1},
        {"-1/0", 0.0f, 1},
        {"0/0", 0.0f, 1},
        {"3.4028234663852886e38", FLT_MAX, 0},   // FLT_MAX itself
        {"3.40282356e38", FLT_MAX, 0},           // rounds down to FLT_MAX
        {"3.4028236e38", 0.0f, 1},               // rounds up to infinity
        {"1.401298464324817e-45", denormal, 0},  // the smallest denormal passes unchanged
        {"0.75", 0.75f, 0},
    };
    for (const Case& c : cases) {
        InstancePtr instance = makeInstance(std::string("desc:x\n@sample\nspl0 = ") + c.expression + ";\n");
        ASSERT_TRUE(instance);
        instance->prepare(48000, 3, 2);
        AudioBlock block(2, 3, 0.5f);
        run(*instance, block);
        // The last of the three frames is checked.
        EXPECT_EQ(block.samples[0][2], c.expected) << c.expression;
        // Channel 1 is not written by the script, so it keeps its input and adds nothing to the
        // count.
        EXPECT_EQ(block.samples[1][2], 0.5f) << c.expression;
        // The count is per sample: three invalid frames on one channel give 3.
        EXPECT_EQ(instance->invalidSampleCount(), 3 * c.invalid) << c.expression;
    }
}

TEST(ProcessBlock, InvalidCountIsThatOfTheLastBlockOnly)
{
    InstancePtr instance = makeInstance("desc:x\n@sample\nspl0 = bad ? 0/0 : spl0;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 4, 1);
    *instance->vm().findVariable("bad") = 1;
    AudioBlock block(1, 4);
    run(*instance, block);
    EXPECT_EQ(instance->invalidSampleCount(), 4);
    *instance->vm().findVariable("bad") = 0;
    run(*instance, block);
    // The count restarts with each block, so a clean block reports 0 after a bad one.
    EXPECT_EQ(instance->invalidSampleCount(), 0);
}

TEST(ProcessBlock, WithoutSampleCodeAudioPassesUnchanged)
{
    // The infinite value is written in @block. Without @sample code the table is never written
    // from spl0, so the audio stays 0.3 and nothing is counted.
    InstancePtr instance = makeInstance("desc:x\n@block\nspl0 = 1/0;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 4, 1);
    AudioBlock block(1, 4, 0.3f);
    run(*instance, block);
    EXPECT_EQ(block.samples[0][3], 0.3f);
    EXPECT_EQ(instance->invalidSampleCount(), 0);
}

TEST(ProcessBlock, HandsTheTransportToTheScript)
{
    InstancePtr instance = makeInstance("desc:x\n@block\nt = tempo; s = play_state; p = play_position; "
                                        "b = beat_position; n = ts_num; d = ts_denom; k = samplesblock;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 512, 2);
    Transport transport;
    transport.tempo = 93.5;
    transport.playState = 5;
    transport.playPosition = 12.25;
    transport.beatPosition = 19.0;
    transport.timeSigNumerator = 7;
    transport.timeSigDenominator = 8;
    AudioBlock block(2, 100);
    // Each Transport field reaches the script variable of the same meaning before @block runs.
    run(*instance, block, transport);
    EXPECT_EQ(variable(*instance, "t"), 93.5);
    EXPECT_EQ(variable(*instance, "s"), 5.0);
    EXPECT_EQ(variable(*instance, "p"), 12.25);
    EXPECT_EQ(variable(*instance, "b"), 19.0);
    EXPECT_EQ(variable(*instance, "n"), 7.0);
    EXPECT_EQ(variable(*instance, "d"), 8.0);
    // samplesblock is the 100 frames of this block, not the 512 given to prepare.
    EXPECT_EQ(variable(*instance, "k"), 100.0);
}

TEST(Sliders, ValuesSetFromOutsideRunSliderOnceBeforeTheNextBlock)
{
    InstancePtr instance = makeInstance(kCountingScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    AudioBlock block(2, 4);
    run(*instance, block);
    // One @slider run so far, and it came from prepare.
    EXPECT_EQ(variable(*instance, "sliders"), 1.0);

    instance->setSliderValue(1, 4.5);
    instance->setSliderValue(2, 1.0);
    // The value can be read back at once, before any block applies it.
    EXPECT_EQ(instance->getSliderValue(1), 4.5);
    run(*instance, block);
    run(*instance, block);
    // Two values set before one block cause a single @slider run, and the second block adds none.
    EXPECT_EQ(variable(*instance, "sliders"), 2.0);
}

// A value set from outside and a change made during @gfx are two reasons to run @slider: the first
// is served by the next block, the second by the block after it.
TEST(Sliders, OutsideValueAndGfxChangeEachRunSliderOnce)
{
    InstancePtr instance = makeInstance(kCountingScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // With inGfx on, markSliderChanged is recorded as a change made during @gfx, which is kept
    // apart from the outside value set next.
    instance->inGfx() = true;
    instance->markSliderChanged(instance->sliderVariable(1));
    instance->inGfx() = false;
    instance->setSliderValue(1, 2.0);

    AudioBlock block(2, 4);
    // The count starts at 1 from prepare. The first block adds the outside value's run to reach 2,
    // the second adds the @gfx run to reach 3, and the third adds nothing.
    const double expectedRuns[] = {2, 3, 3};
    for (double runs : expectedRuns) {
        run(*instance, block);
        EXPECT_EQ(variable(*instance, "sliders"), runs);
    }
}

TEST(Sliders, NumbersOutsideTheRangeAreIgnored)
{
    InstancePtr instance = makeInstance(kCountingScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // Valid slider numbers are 1 to 256. Each number here falls outside that range, including the
    // lowest int32.
    for (std::int32_t n : {0, 257, -1, std::numeric_limits<std::int32_t>::min()}) {
        instance->setSliderValue(n, 5);
        // A number outside the range reads as 0 and leaves no pending change.
        EXPECT_EQ(instance->getSliderValue(n), 0.0) << n;
        EXPECT_FALSE(instance->takeSliderChanged(n)) << n;
    }
    AudioBlock block(2, 4);
    run(*instance, block);
    EXPECT_EQ(variable(*instance, "sliders"), 1.0);
    // The ignored writes are also checked against the scratch slot, which stays 0.
    EXPECT_EQ(*instance->scratchVariable(), 0.0);
}

TEST(Sliders, NonFiniteValuesReachTheScriptWithoutHarm)
{
    InstancePtr instance = makeInstance("desc:x\nslider1:0<0,1>a\n@slider\ng = slider1 * 2;\n@sample\nspl0 = g;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 4, 1);
    // The script declares a 0 to 1 range, yet NaN and infinity reach it unclamped. g becomes
    // non-finite, so all 4 output samples become 0 and are counted.
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        instance->setSliderValue(1, value);
        AudioBlock block(1, 4, 0.5f);
        run(*instance, block);
        EXPECT_EQ(block.samples[0][0], 0.0f);
        EXPECT_EQ(instance->invalidSampleCount(), 4);
    }
}

TEST(Latency, RoundsHalfAwayFromZeroAndStaysInRange)
{
    struct Case {
        double delay;
        std::int32_t samples;
    };
    // Ties round away from zero (2.5 to 3, -2.5 to -3). NaN gives 0. Values beyond the int32
    // range, infinity included, saturate at its limits.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
    };
    // No prepare is needed: getLatencySamples reads pdc_delay each time it is called.
    InstancePtr instance = makeInstance("desc:x\n");
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        *instance->hostVariable(kPdcDelayVar) = c.delay;
        EXPECT_EQ(instance->getLatencySamples(), c.samples) << c.delay;
    }
}

// file_avail(0) is negative while saving, so modes grows by 1 per save and by 10 per load. The
// file_ calls fix the stream order: a, two slots from 100, then b.
constexpr const char* kSerializingScript =
    "desc:x\n"
    "@init\na = 0; b = 0; mem[0] = 0; mem[1] = 0;\n"
    "@slider\nsliders += 1;\n"
    "@serialize\n"
    "modes += file_avail(0) < 0 ? 1 : 10;\n"
    "file_var(0, a);\n"
    "file_mem(0, 100, 2);\n"
    "file_var(0, b);\n";

TEST(Serialize, SavedValuesComeBackInOrder)
{
    InstancePtr source = makeInstance(kSerializingScript);
    ASSERT_TRUE(source);
    source->prepare(48000, 64, 2);
    *source->vm().findVariable("a") = 1.5;
    *source->vm().findVariable("b") = -2;
    *source->vm().slotAt(100) = 7;
    *source->vm().slotAt(101) = 8;
    // Saving runs @serialize in write mode, giving a, mem[100], mem[101], b = {1.5, 7, 8, -2}.
    const std::vector<double> saved = source->saveSerialized();
    EXPECT_EQ(saved, (std::vector<double>{1.5, 7, 8, -2}));
    // The stream returns to idle once the save is done.
    EXPECT_EQ(source->serializeStream().mode(), SerializeStream::Mode::idle);

    InstancePtr target = makeInstance(kSerializingScript);
    ASSERT_TRUE(target);
    target->prepare(48000, 64, 2);
    // Loading runs @serialize once in read mode (modes 10), then runs @slider. prepare did not run
    // @serialize, so modes started at 0.
    target->loadSerialized(saved);
    EXPECT_EQ(variable(*target, "a"), 1.5);
    EXPECT_EQ(variable(*target, "b"), -2.0);
    EXPECT_EQ(*target->vm().slotAt(100), 7.0);
    EXPECT_EQ(*target->vm().slotAt(101), 8.0);
    EXPECT_EQ(variable(*target, "modes"), 10.0);
    EXPECT_EQ(variable(*target, "sliders"), 2.0);  // prepare, then after the restore
}

TEST(Serialize, AShortStreamLeavesTheRestUntouched)
{
    InstancePtr target = makeInstance(kSerializingScript);
    ASSERT_TRUE(target);
    target->prepare(48000, 64, 2);
    *target->vm().findVariable("b") = 42;
    *target->vm().slotAt(101) = 9;
    // A two-value stream fills only a and mem[100]. The later reads find nothing and leave
    // mem[101] and b unchanged.
    target->loadSerialized({3, 4});
    EXPECT_EQ(variable(*target, "a"), 3.0);
    EXPECT_EQ(*target->vm().slotAt(100), 4.0);
    EXPECT_EQ(*target->vm().slotAt(101), 9.0);
    // b stays 42 instead of the 0 that @init assigns, so loading does not run @init.
    EXPECT_EQ(variable(*target, "b"), 42.0);
}

TEST(Serialize, AnEmptyListDoesNothingAtAll)
{
    InstancePtr instance = makeInstance(kSerializingScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // An empty list runs neither @serialize (modes stays 0) nor @slider (sliders stays at
    // prepare's 1).
    instance->loadSerialized({});
    EXPECT_EQ(variable(*instance, "sliders"), 1.0);
    EXPECT_EQ(variable(*instance, "modes"), 0.0);
}

TEST(Serialize, AScriptWithoutSerializeSavesNothing)
{
    InstancePtr instance = makeInstance("desc:x\n@init\na = 1;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // A script without @serialize saves an empty list.
    EXPECT_TRUE(instance->saveSerialized().empty());
}

TEST(Serialize, BytesRoundTripAndIgnoreAPartialValue)
{
    const std::vector<double> values{1.0, -0.0, std::numeric_limits<double>::infinity(), 1e-310};
    const std::string bytes = serializedValuesToBytes(values);
    // Each value takes 8 bytes: 4 values give 32.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));  // 1.0, little-endian
    // The 3 trailing bytes do not make a whole value and are dropped.
    const std::vector<double> back = serializedValuesFromBytes(bytes + "abc");
    ASSERT_EQ(back.size(), 4u);
    // Bytes are compared rather than doubles, because -0.0 == 0.0 as doubles and only the bytes
    // tell them apart. The comparison also covers the denormal 1e-310.
    EXPECT_EQ(serializedValuesToBytes(back), bytes);
    // Seven bytes are fewer than one value, so the result is empty.
    EXPECT_TRUE(serializedValuesFromBytes("1234567").empty());
}

} // namespace
} // namespace jsfx
