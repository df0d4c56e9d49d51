// Gfx frames as the gfx view runs them: on the message thread, on the shown effect, while the audio
// thread processes the same effect, the view queues keys and drops files, @block draws too, and the
// compile thread hands new effects over. Run under ThreadSanitizer in CI.

#include "HostTestSupport.h"

#include "jsfx/GfxFrame.h"

#include <atomic>
#include <thread>

namespace host_test {
namespace {

// @block draws and reads keys from the audio thread; neither section writes what the other reads
// outside the gfx functions, which are the shared part under test.
std::string drawingScript(int number)
{
    return "desc:drawing " + std::to_string(number) + "\nslider1:0<0,1>Level\n"
           "@block\ngfx_set(0.5, 0.2, 0.1); gfx_rect(0, 0, 4, 4); gfx_getchar(0); gfx_getdropfile(0);\n"
           "@sample\nspl0 *= 0.5; spl1 *= 0.5;\n"
           "@gfx 200 100\ngfx_clear = 0x102030; gfx_set(1, 0.5, 0); gfx_rect(2, 2, gfx_w - 4, gfx_h / 2);\n"
           "gfx_circle(gfx_w / 2, gfx_h / 2, 10, 1); gfx_x = 0; gfx_y = 0; gfx_lineto(gfx_w, gfx_h);\n"
           "gfx_getchar(0); gfx_getdropfile(0, #name);\n";
}

class EffectHostGfxTest : public HostTest {};

TEST_F(EffectHostGfxTest, FramesOfTheShownEffectRunWhileItProcessesAndIsReplaced)
{
    WatchedHost host;
    host->prepare(48000.0, 256, 2);
    ASSERT_TRUE(host.load(requestFor(drawingScript(0))));

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* channels[2] = {left.data(), right.data()};
        jsfx::Transport transport;
        while (!stop.load())
            host->process(channels, 2, 256, transport);
    });

    int frames = 0;
    for (int round = 1; round <= 120; ++round) {
        if (round % 10 == 0)
            host->submit(requestFor(drawingScript(round)));
        if (jsfx::Instance* shown = host->uiEffect) {
            shown->queueKey('a' + round % 26);
            if (round % 7 == 0)
                shown->setDroppedFiles({"/tmp/dropped " + std::to_string(round) + ".wav"});
            jsfx::GfxFrameInput input;
            input.width = 100 + round % 3 * 40;  // resizes the framebuffer now and then
            input.height = 60;
            input.scale = 1.0;
            std::int32_t width = 0, height = 0, rowSpan = 0;
            const std::uint32_t* rows = shown->runGfxFrame(input, width, height, rowSpan);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(width, input.width);
            std::vector<std::uint32_t> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (std::int32_t y = 0; y < height; ++y)
                std::copy(rows + static_cast<std::ptrdiff_t>(y) * rowSpan,
                          rows + static_cast<std::ptrdiff_t>(y) * rowSpan + width,
                          copy.begin() + static_cast<std::ptrdiff_t>(y) * width);
            EXPECT_EQ(shown->gfxFramesRunning().load(), 0);
            ++frames;
        }
        pumpFor(2);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(frames, 100);
    EXPECT_GE(host.shown.size(), 5u);

    host.destroy();
    // Every effect shown was deleted (addresses come back, so they are counted, not compared).
    EXPECT_GE(host.deleted.size(), host.shown.size());
    EXPECT_FALSE(host.deletedOffMessageThread);
}

} // namespace
} // namespace host_test
