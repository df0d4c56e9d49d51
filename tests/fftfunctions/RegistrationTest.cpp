// The transform and atomic functions are part of every instance's function set, with their argument
// counts.

#include "jsfx/Instance.h"
#include "jsfx/MergedScript.h"
#include "tests/fftfunctions/ScriptMemory.h"

namespace jsfx::testing {
namespace {

// Adds nothing to ScriptMemory, so each test compiles against that fixture's one VM, on which
// every script function is registered.
class Registration : public ScriptMemory {};

TEST_F(Registration, EachFunctionTakesItsArgumentCount)
{
    struct Case {
        const char* name;
        int count;
    };
    const Case cases[] = {
        {"convolve_c", 3}, {"fft", 2},        {"ifft", 2},         {"fft_real", 2},
        {"ifft_real", 2},  {"fft_permute", 2}, {"fft_ipermute", 2}, {"mdct", 2},
        {"imdct", 2},      {"atomic_setifequal", 3}, {"atomic_exch", 2}, {"atomic_add", 2},
        {"atomic_set", 2}, {"atomic_get", 1},
    };
    for (const Case& c : cases) {
        // Tries one argument fewer, the exact count and one more. For atomic_get (count 1) the
        // calls are atomic_get(), atomic_get(a) and atomic_get(a, a), and only the middle one may
        // compile.
        for (int given = c.count - 1; given <= c.count + 1; ++given) {
            std::string call = std::string(c.name) + "(";
            for (int i = 0; i < given; ++i)
                call += i == 0 ? "a" : ", a";
            call += ")";
            eel::Code* code = vm.compile(call);
            // The arity check happens at compile time, so a wrong count must show up as a null
            // Code. The VM's last error is printed for whichever case fails.
            EXPECT_EQ(code != nullptr, given == c.count) << call << ": " << vm.lastError();
            vm.freeCode(code);
        }
    }
}

// A whole effect: @init builds a spectrum and counts with the atomic functions, @sample reads them.
TEST(RegistrationInInstance, EffectScriptsCallTheFunctions)
{
    // The transform of the impulse buf[0] = 1 is flat, so after the permute all 16 complex bins
    // read 1 + 0i and ones ends at 16.
    const char* text = R"(desc:transforms
@init
buf = 1000;
buf[0] = 1;
fft(buf, 16);
fft_permute(buf, 16);
ones = 0;
i = 0;
loop(16, ones += buf[2 * i] == 1 && buf[2 * i + 1] == 0; i += 1);
mdct(5000, 64);
atomic_set(total, 2);
@sample
atomic_add(total, 1);
spl0 = ones;
)";
    ParseResult<MergedScript> merged = buildScript(SourceBundle{"/effects/transforms.jsfx", text, {}});
    ASSERT_TRUE(merged.ok());
    CreateResult created = Instance::create(merged.value());
    ASSERT_TRUE(created.ok()) << created.error().message;
    Instance& instance = *created.value();
    instance.prepare(48000.0, 4, 1);
    std::vector<float> samples(4, 0.0f);
    float* channels[] = {samples.data()};
    instance.processBlock(channels, 1, 4, Transport{});
    // Every sample is set to ones, so the last of the four holds 16.
    EXPECT_EQ(samples[3], 16.0f);
    // total starts at 2 in @init and gains one atomic_add per sample: 2 + 4 = 6.
    EXPECT_EQ(*instance.vm().findVariable("total"), 6.0);
}

} // namespace
} // namespace jsfx::testing
