// Creating and compiling an instance: which compile error wins and where it points, the @gfx error
// that leaves a working instance, the variables every instance has, slider aliases, and shared
// memory by name.

#include "jsfx/CompileErrorText.h"
#include "jsfx/SharedMemoryTable.h"
#include "tests/instance/InstanceTestSupport.h"

namespace jsfx {
namespace {

using testing::makeInstance;
using testing::tryCreate;
using testing::variable;

// compileErrorFromVmText splits the VM's "line: message" text. Leading blanks and a sign are read
// before the number, and one blank after the colon is dropped: "  -3:  two blanks" gives line -3
// and " two blanks".
TEST(CompileErrorText, ReadsLineAndMessage)
{
    struct Case {
        const char* text;
        std::int32_t line;
        const char* message;
    };
    // With no colon the message falls back to the default text. With no number the line is 0, and
    // a line past the int32 range is clamped to 2147483647. Only the first colon splits, so "4: a:
    // b" keeps "a: b".
    const Case cases[] = {
        {"12: syntax error near 'x'", 12, "syntax error near 'x'"},
        {"  -3:  two blanks", -3, " two blanks"},
        {"+7:x", 7, "x"},
        {"no number: here", 0, "here"},
        {"5 no colon", 5, "error de compilación"},
        {"", 0, "error de compilación"},
        {"99999999999: huge", 2147483647, "huge"},
        {"4: a: b", 4, "a: b"},
    };
    for (const Case& c : cases) {
        const CompileError error = compileErrorFromVmText(c.text);
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
        // Reading the text never fills the unit; it stays empty here.
        EXPECT_EQ(error.unit, "") << c.text;
    }
}

TEST(Create, ReportsTheFirstFailingSectionInCompileOrder)
{
    struct Case {
        const char* script;
        std::int32_t line;  // in effect.jsfx
    };
    const Case cases[] = {
        // @init fails and so does @sample, which comes first in the file: @init is reported.
        {"desc:x\n@sample\nspl0 = (;\n@init\na = 1;\nb = +* 2;\n", 6},
        {"desc:x\n@init\na = 1;\n@sample\n\nspl0 = 1 +* 2;\nspl1 = 0;\n", 6},
        {"desc:x\n@serialize\nfile_var(0, x +* 1);\n", 3},
        {"desc:x\n@slider\nundefined_function_here(1);\n", 3},
    };
    // Every case must fail, and each error must name the main file, the expected line and a
    // non-empty message.
    for (const Case& c : cases) {
        const CreateResult created = tryCreate(c.script);
        ASSERT_FALSE(created.ok()) << c.script;
        EXPECT_EQ(created.error().unit, "effect.jsfx") << c.script;
        EXPECT_EQ(created.error().line, c.line) << c.script;
        EXPECT_FALSE(created.error().message.empty()) << c.script;
    }
}

TEST(Create, ErrorInAnImportNamesTheImportAndItsLine)
{
    SourceBundle bundle{"/effects/main.jsfx", "desc:x\nimport lib.jsfx-inc\n@init\na = 1;\n",
                        {{"lib.jsfx-inc", "@init\nok = 1;\nbroken = 1 +* 2;\nafter = 1;\n"}}};
    ParseResult<MergedScript> merged = buildScript(bundle);
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    const CreateResult created = Instance::create(merged.value());
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().unit, "lib.jsfx-inc");
    EXPECT_EQ(created.error().line, 3);
}

TEST(Create, GfxErrorLeavesAWorkingInstance)
{
    InstancePtr instance =
        makeInstance("desc:x\n@init\ngain = 0.5;\n@sample\nspl0 *= gain;\n@gfx 300 200\nx = 1;\ny = 1 +* 2;\nz = 1;\n");
    ASSERT_TRUE(instance);
    // A failing @gfx leaves no gfx code, but create still succeeds and the error is kept in
    // gfxError.
    EXPECT_FALSE(instance->hasGfxCode());
    EXPECT_EQ(instance->gfxError().rfind("effect.jsfx, línea 8: ", 0), 0u) << instance->gfxError();
    // The size given on the @gfx line survives the failed compile.
    EXPECT_EQ(instance->gfxWidth(), 300);
    EXPECT_EQ(instance->gfxHeight(), 200);

    instance->prepare(48000, 16, 1);
    testing::AudioBlock block(1, 4, 1.0f);
    testing::run(*instance, block);
    // The audio sections still run: an input of 1.0 times gain 0.5 gives 0.5.
    EXPECT_FLOAT_EQ(block.samples[0][3], 0.5f);
}

TEST(Create, SectionsWithoutCodeGetNoCode)
{
    // The @block section holds only a blank line, and @slider, @sample and @serialize are absent.
    // In both cases sectionCode returns nullptr.
    InstancePtr instance = makeInstance("desc:x\n@init\na = 1;\n@block\n\n@gfx\nx = 1;\n");
    ASSERT_TRUE(instance);
    EXPECT_NE(instance->sectionCode(kInitSection), nullptr);
    EXPECT_EQ(instance->sectionCode(kSliderSection), nullptr);
    EXPECT_EQ(instance->sectionCode(kSampleSection), nullptr);
    EXPECT_EQ(instance->sectionCode(kSerializeSection), nullptr);
    EXPECT_TRUE(instance->hasGfxCode());
    EXPECT_TRUE(instance->gfxError().empty());
}

// Generated filter code at sizes published scripts reach: a state-clearing assignment chain in an
// instance function, deep parentheses, a long sum. Nesting far past the compile stack is a compile
// error at its line.
TEST(Create, GeneratedCodeOfLargeSizesLoadsAndRuns)
{
#if defined(__SANITIZE_THREAD__)
    // Skipped under ThreadSanitizer, because these sizes need deeper call stacks than it allows.
    GTEST_SKIP() << "ThreadSanitizer stops at call stacks of 65,536 frames, which these sizes pass";
#endif
    constexpr int kChain = 10000, kNesting = 1000, kTerms = 100000, kFarPast = 2000000;
    std::string names, chain = "h0", sum = "spl0";
    for (int i = 0; i < kChain; ++i)
        names += " h" + std::to_string(i);
    for (int i = 1; i < kChain; ++i)
        chain += " = h" + std::to_string(i);
    for (int i = 1; i < kTerms; ++i)
        sum += " + spl0";
    // The chain h0 = h1 = ... = h9999 = 0 runs inside an instance function, so f.clear() must
    // reach f.h9999 at the end of a 10,000-link chain.
    const std::string script = "desc:x\n@init\nfunction clear() instance(" + names + ") ( " + chain +
                               " = 0; );\nf.h9999 = 5; f.clear(); cleared = f.h9999 == 0;\ndeep = " +
                               std::string(kNesting, '(') + "2" + std::string(kNesting, ')') + ";\n@sample\nspl0 = " +
                               sum + ";\n";
    InstancePtr instance = makeInstance(script);
    ASSERT_TRUE(instance);
    instance->prepare(44100, 4, 1);
    EXPECT_EQ(variable(*instance, "cleared"), 1.0);
    EXPECT_EQ(variable(*instance, "deep"), 2.0);
    testing::AudioBlock block(1, 4, 1.0f);
    testing::run(*instance, block);
    // The sum adds 100,000 copies of spl0 with every input at 1.0, so the last sample is 100000.
    EXPECT_EQ(block.samples[0][3], static_cast<float>(kTerms));

    const CreateResult tooDeep =
        tryCreate("desc:x\n@init\na = 1;\nb = " + std::string(kFarPast, '(') + "1" + std::string(kFarPast, ')') + ";\n");
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error().line, 4);
    EXPECT_EQ(tooDeep.error().message, "nesting too deep");
}

TEST(Create, EveryInstanceHasTheHostVariablesAtZero)
{
    InstancePtr instance = makeInstance("desc:x\n");
    ASSERT_TRUE(instance);
    // spl0 to spl63 and slider1 to slider256 exist from creation, along with the host variables,
    // all at zero.
    for (std::string_view name : {"srate", "num_ch", "samplesblock", "tempo", "play_state", "play_position",
                                  "beat_position", "ts_num", "ts_denom", "pdc_delay", "ext_noinit", "trigger",
                                  "pdc_bot_ch", "pdc_top_ch", "pdc_midi", "ext_nodenorm", "spl0", "spl63",
                                  "slider1", "slider256"})
        EXPECT_EQ(variable(*instance, name), 0.0) << name;
    // The ranges stop at spl63 and slider256, so the next names are not variables.
    EXPECT_EQ(instance->vm().findVariable("spl64"), nullptr);
    EXPECT_EQ(instance->vm().findVariable("slider257"), nullptr);
    // Each HostVariable slot points at the same storage as the VM variable with the matching name,
    // so writing through either one changes both.
    for (int i = 0; i < kHostVariableCount; ++i)
        EXPECT_EQ(instance->hostVariable(HostVariable(i)),
                  instance->vm().findVariable(kHostVariableNames[std::size_t(i)]));
}

TEST(Create, SliderVariablesStartAtTheirDefaultsBeforeInit)
{
    InstancePtr instance = makeInstance("desc:x\nslider2:0.25<0,1>a\nslider7:-3<-10,10>b\n@init\nseen = slider2;\n");
    ASSERT_TRUE(instance);
    // Defaults are in place right after create, before prepare runs @init, and sliders that are
    // not declared read 0.
    EXPECT_EQ(instance->getSliderValue(2), 0.25);
    EXPECT_EQ(instance->getSliderValue(7), -3.0);
    EXPECT_EQ(instance->getSliderValue(1), 0.0);
    instance->prepare(44100, 64, 2);
    // @init runs during prepare and already sees slider2's default.
    EXPECT_EQ(variable(*instance, "seen"), 0.25);
}

TEST(Create, SliderAliasesAreTheSliderVariables)
{
    InstancePtr instance = makeInstance(
        "desc:x\nslider3:gain=0.5<0,1>Gain\nslider4:gain=0.7<0,1>Also gain\nslider5:Mix=0.1<0,1>Mix\n"
        "@init\ngain = 0.9;\nmix = 0.2;\nMix_seen = Mix;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    // Both slider3 and slider4 claim gain, and the variable goes to slider3. So @init's gain = 0.9
    // changes slider3, while slider4 keeps its 0.7 default.
    EXPECT_EQ(instance->getSliderValue(3), 0.9);   // the lower-numbered slider wins the alias
    EXPECT_EQ(instance->getSliderValue(4), 0.7);
    EXPECT_EQ(instance->getSliderValue(5), 0.1);  // aliases are case-sensitive: "mix" is another variable
    // The alias is the slider's own variable, not a copy: both lookups give one address.
    EXPECT_EQ(instance->vm().findVariable("gain"), instance->sliderVariable(3));
}

class SharedMemoryTest : public ::testing::Test {
protected:
    // Builds a script whose options line names the shared gmem block, with the code run in @init.
    static std::string scriptNaming(const std::string& name, const std::string& code)
    {
        return "desc:x\noptions:gmem=" + name + "\n@init\n" + code + "\n";
    }
};

TEST_F(SharedMemoryTest, InstancesOfOneNameShareUntilTheLastGoes)
{
    // The index 5000000 works, so the shared block reaches at least that far.
    InstancePtr writer = makeInstance(scriptNaming("VelkBus", "gmem[5] = 7; gmem[5000000] = 8;"));
    InstancePtr reader = makeInstance(scriptNaming("VelkBus", "a = gmem[5]; b = gmem[5000000];"));
    ASSERT_TRUE(writer && reader);
    // Each living instance that names the block counts as one user.
    EXPECT_EQ(sharedGmemUsers("VelkBus"), 2);
    writer->prepare(48000, 64, 2);
    reader->prepare(48000, 64, 2);
    EXPECT_EQ(variable(*reader, "a"), 7.0);
    EXPECT_EQ(variable(*reader, "b"), 8.0);

    writer.reset();
    EXPECT_EQ(sharedGmemUsers("VelkBus"), 1);
    reader.reset();
    EXPECT_EQ(sharedGmemUsers("VelkBus"), 0);
    // When the last user goes, the name's entry is removed from the table.
    EXPECT_EQ(sharedGmemTable().count("VelkBus"), 0u);

    InstancePtr fresh = makeInstance(scriptNaming("VelkBus", "a = gmem[5];"));
    ASSERT_TRUE(fresh);
    fresh->prepare(48000, 64, 2);
    // A new instance of the same name gets fresh memory at zero, not the earlier 7.
    EXPECT_EQ(variable(*fresh, "a"), 0.0);
}

TEST_F(SharedMemoryTest, NamesDifferingInCaseAreSeparate)
{
    InstancePtr upper = makeInstance(scriptNaming("Case", "gmem[1] = 3;"));
    InstancePtr lower = makeInstance(scriptNaming("case", "a = gmem[1];"));
    ASSERT_TRUE(upper && lower);
    upper->prepare(48000, 64, 2);
    lower->prepare(48000, 64, 2);
    // Names that differ only in case get separate blocks, so "case" never sees the 3 written under
    // "Case".
    EXPECT_EQ(variable(*lower, "a"), 0.0);
}

TEST_F(SharedMemoryTest, AFailedCreateReleasesItsName)
{
    const CreateResult created = tryCreate(scriptNaming("Failing", "x = (;"));
    EXPECT_FALSE(created.ok());
    // A create that fails to compile leaves no user and no table entry for its name.
    EXPECT_EQ(sharedGmemUsers("Failing"), 0);
    EXPECT_EQ(sharedGmemTable().count("Failing"), 0u);
}

TEST(Create, InstancesCanBeCreatedFromManyThreadsAtOnce)
{
    // Eight threads each create five instances under one gmem name, so 40 creations compile at the
    // same time.
    std::vector<std::thread> threads;
    std::atomic<int> compiled{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&compiled] {
            for (int i = 0; i < 5; ++i) {
                CreateResult created =
                    tryCreate("desc:x\noptions:gmem=Threads\n@init\nx = 1;\n@sample\nspl0 = slider(1);\n");
                if (created.ok()) {
                    created.value()->prepare(48000, 64, 2);
                    // Each result goes out of scope at the end of the iteration, which destroys
                    // the instance and releases the name.
                    ++compiled;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads times 5 creations gives 40, and with every instance gone the name has no users
    // left.
    EXPECT_EQ(compiled.load(), 40);
    EXPECT_EQ(sharedGmemUsers("Threads"), 0);
}

} // namespace
} // namespace jsfx
