// A frame loop on one thread against block processing on another, on the same instance, with the
// view's keys and drops and gfx calls from @block. Run under ThreadSanitizer in CI.

#include "tests/gfx/GfxTestSupport.h"

#include "lice/Draw.h"

#include <atomic>
#include <string>
#include <thread>

namespace jsfx::testing {
namespace {

TEST(GfxThreads, FramesRunWhileBlocksDrawAndReadKeys)
{
    InstancePtr instance = makeInstance(
        "desc:threads\nslider1:0<0,1>x\n"
        "@block\ngfx_set(0, 0, 1); gfx_rect(0, 0, 3, 3); blockKey = gfx_getchar(0);"
        "gfx_getdropfile(0, #blockName);\n"
        "@sample\nspl0 = -spl0;\n"
        "@gfx\ngfx_clear = 0x203040; gfx_set(1, 1, 0); gfx_rect(1, 1, gfx_w - 2, gfx_h - 2, 0);"
        "gfx_x = 0; gfx_y = 0; gfx_lineto(gfx_w, gfx_h); gfx_triangle(0, 0, 9, 0, 0, 9);"
        "frameKey = gfx_getchar(0); gfx_getdropfile(0, #frameName);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        AudioBlock block(2, 64, 0.25f);
        while (!stop.load())
            run(*instance, block);
    });
    for (int frame = 0; frame < 400; ++frame) {
        instance->queueKey('k');
        if (frame % 13 == 0)
            instance->setDroppedFiles({"/tmp/file" + std::to_string(frame)});
        const Frame drawn = runFrame(*instance, viewOf(40 + frame % 5 * 20, 30));
        ASSERT_TRUE(drawn);
        EXPECT_EQ(rgb(drawn.at(1, 1)), 0xFFFF00u);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(instance->gfxFramesRunning().load(), 0);
}

TEST(GfxThreads, OnceFramesRunOnlyTheirThreadDrawsIntoTheFramebuffer)
{
    InstancePtr instance = makeInstance("desc:t\n@block\ngfx_set(1, 0, 0); gfx_x = 50; gfx_rectto(60, 60);"
                                        "penMoved = gfx_x == 60;\n@gfx\ngfx_set(0, 1, 0); gfx_rect(0, 0, 2, 2);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 16, 2);
    AudioBlock block(2, 16);
    runFrame(*instance, viewOf(64, 64));
    std::thread([&] { run(*instance, block); }).join();
    EXPECT_EQ(variable(*instance, "penMoved"), 0.0);
    const lice::Bitmap& framebuffer = *instance->gfxState()->framebuffer;
    EXPECT_EQ(rgb(lice::getPixel(framebuffer, 55, 55)), 0u);

    run(*instance, block);  // the frames' own thread still draws outside a frame
    EXPECT_EQ(variable(*instance, "penMoved"), 1.0);
    EXPECT_EQ(rgb(lice::getPixel(framebuffer, 55, 55)), 0xFF0000u);
}

// Measuring reads no pixels, so blocks on any thread still measure text while gfx_dest names the framebuffer.
TEST(GfxThreads, BlocksOnAnotherThreadStillMeasureText)
{
    InstancePtr instance = makeInstance("desc:t\n@block\nw = h = cw = ch = -1; gfx_measurestr(\"ab\\ncd\", w, h);"
                                        "gfx_measurechar('x', cw, ch);\n@gfx\ngfx_set(0, 1, 0); gfx_rect(0, 0, 2, 2);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 16, 2);
    AudioBlock block(2, 16);
    runFrame(*instance, viewOf(64, 64));
    std::thread([&] { run(*instance, block); }).join();
    EXPECT_EQ(variable(*instance, "w"), 16.0);
    EXPECT_EQ(variable(*instance, "h"), 16.0);
    EXPECT_EQ(variable(*instance, "cw"), 8.0);
    EXPECT_EQ(variable(*instance, "ch"), 8.0);
}

// A call that finds the state held by a frame on another thread fails with the failure value of its own
// results, never with one that reads as a slot: gfx_loadimg -1 (no slot loaded), gfx_getfont -1 (no font
// slot active), gfx_getchar -1.
TEST(GfxThreads, CallsWhileAnotherThreadsFrameHoldsTheStateFail)
{
    InstancePtr instance = makeInstance("desc:t\n@init\ngfx_setfont(1, \"\", 12);\n"
                                        "@block\nl = gfx_loadimg(2, \"picture.png\"); f = gfx_getfont();"
                                        "k = gfx_getchar();\n"
                                        "@gfx\ngfx_rect(0, 0, 2, 2);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 16, 2);
    GfxState& gfx = *instance->gfxState();
    AudioBlock block(2, 16);

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread frame([&] {
        GfxState::FrameScope scope(gfx);
        held.store(scope ? true : false);
        while (!release.load())
            std::this_thread::yield();
    });
    while (!held.load())
        std::this_thread::yield();
    run(*instance, block);
    release.store(true);
    frame.join();
    EXPECT_EQ(variable(*instance, "l"), -1.0);
    EXPECT_EQ(variable(*instance, "f"), -1.0);
    EXPECT_EQ(variable(*instance, "k"), -1.0);

    run(*instance, block);  // free again: the font chosen in @init is active
    EXPECT_EQ(variable(*instance, "f"), 0.0);
}

} // namespace
} // namespace jsfx::testing
