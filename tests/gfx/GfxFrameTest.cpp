// The gfx state of an instance and the frames run on it: set-up, retina, clear colours, the
// dirty-frame rule and the sliders a frame reports.

#include "tests/gfx/GfxTestSupport.h"
#include "tests/gfximages/ImageFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace jsfx::testing {
namespace {

// Collects every variable name the instance's VM enumerates, in the order it hands them to the
// callback, so a test can compare that order with the order of registration.
std::vector<std::string> variableNames(Instance& instance)
{
    std::vector<std::string> names;
    instance.vm().enumerateVariables(
        [](void* user, const char* name, double*) {
            // The user pointer is the address of names passed below, cast back; the value pointer
            // is ignored, and the callback returns true after each name.
            static_cast<std::vector<std::string>*>(user)->push_back(name);
            return true;
        },
        &names);
    return names;
}

TEST(GfxState, ExistsOnlyWithGfxCodeAndRegistersItsVariablesFirstInOrder)
{
    InstancePtr plain = makeInstance("desc:none\n@sample\nspl0 = 0;\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gfxState(), nullptr);
    // The outputs start at -1, so the check below shows that a call with no gfx state still writes
    // 0 into the width rather than leaving it untouched.
    std::int32_t w = -1, h = -1, span = -1;
    EXPECT_EQ(plain->runGfxFrame(viewOf(10, 10), w, h, span), nullptr);
    EXPECT_EQ(w, 0);

    InstancePtr drawing = gfxInstance("gfx_r = 1;");
    ASSERT_TRUE(drawing);
    ASSERT_NE(drawing->gfxState(), nullptr);
    const std::vector<std::string> expected = {
        "gfx_r", "gfx_g", "gfx_b", "gfx_a", "gfx_a2", "gfx_w", "gfx_h", "gfx_x", "gfx_y", "gfx_mode",
        "gfx_clear", "gfx_texth", "gfx_dest", "gfx_ext_retina", "mouse_x", "mouse_y", "mouse_cap",
        "mouse_wheel", "mouse_hwheel", "spl0"};
    std::vector<std::string> names = variableNames(*drawing);
    // Only the leading names are compared: the gfx and mouse variables must come before spl0, the
    // first variable of the script's own code, and anything registered later is cut off; a shorter
    // list would be padded with empty names and fail.
    names.resize(expected.size());
    EXPECT_EQ(names, expected);
}

TEST(GfxState, InitSeesTheStartValuesBeforeAnyFrame)
{
    // The second argument is the @init code, so these reads happen in prepare, before any frame
    // has set anything up; the gfx section itself is empty.
    InstancePtr instance = gfxInstance("", "texth = gfx_texth; a = gfx_a; a2 = gfx_a2; dest = gfx_dest;");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 512, 2);
    EXPECT_EQ(variable(*instance, "texth"), 8.0);
    EXPECT_EQ(variable(*instance, "a"), 0.0);
    EXPECT_EQ(variable(*instance, "a2"), 0.0);
    EXPECT_EQ(variable(*instance, "dest"), 0.0);
    // The framebuffer is created by the first frame, not by prepare.
    EXPECT_EQ(instance->gfxState()->framebuffer, nullptr);
}

TEST(GfxState, AGfxSectionThatFailsToCompileKeepsTheStateButRunsNoFrame)
{
    // gfx_nonsense is not a known function, so the @gfx section fails to compile: the state and
    // its variables stay, the error text is kept, and runFrame hands back a Frame whose top is
    // null.
    InstancePtr instance = gfxInstance("gfx_nonsense(1, 2, 3);");
    ASSERT_TRUE(instance);
    EXPECT_NE(instance->gfxState(), nullptr);
    EXPECT_FALSE(instance->gfxError().empty());
    EXPECT_FALSE(runFrame(*instance));
}

TEST(GfxFrame, SetsUpTheVariablesAndHandsBackTheFramebufferRows)
{
    // The script reads the set-up values first and only then overwrites gfx_a, gfx_a2 and
    // gfx_dest, so the second frame can show whether the set-up restores them.
    InstancePtr instance = gfxInstance("w = gfx_w; h = gfx_h; a = gfx_a; a2 = gfx_a2; dest = gfx_dest; "
                                       "mx = mouse_x; my = mouse_y; cap = mouse_cap;"
                                       "gfx_a = gfx_a2 = 0.5; gfx_dest = 3;");
    ASSERT_TRUE(instance);
    GfxFrameInput input = viewOf(50, 30);
    input.mouseX = 7;
    input.mouseY = -4;
    // Passed through unchanged, this combination reads back as 9 in mouse_cap.
    input.mouseCap = kMouseLeft | kMouseShift;
    const Frame frame = runFrame(*instance, input);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.width, 50);
    EXPECT_EQ(frame.height, 30);
    const lice::SysBitmap& framebuffer = *instance->gfxState()->framebuffer;
    // The frame's pointer and span are the framebuffer's own top row and row stride, so the tests
    // read pixels in place.
    EXPECT_EQ(frame.top, framebuffer.topRow());
    EXPECT_EQ(frame.rowSpan, framebuffer.rowStride());
    EXPECT_EQ(variable(*instance, "w"), 50.0);
    EXPECT_EQ(variable(*instance, "h"), 30.0);
    EXPECT_EQ(variable(*instance, "mx"), 7.0);
    EXPECT_EQ(variable(*instance, "my"), -4.0);
    EXPECT_EQ(variable(*instance, "cap"), 9.0);
    // The count of running frames drops back to 0 once runGfxFrame returns.
    EXPECT_EQ(instance->gfxFramesRunning().load(), 0);

    // The next frame starts from the defaults again, whatever the script left.
    runFrame(*instance, input);
    // These frame defaults differ from the 0 that @init sees before the first frame.
    EXPECT_EQ(variable(*instance, "a"), 1.0);
    EXPECT_EQ(variable(*instance, "a2"), 1.0);
    EXPECT_EQ(variable(*instance, "dest"), -1.0);
}

TEST(GfxFrame, AnEmptyViewGivesOnePixel)
{
    InstancePtr instance = gfxInstance("w = gfx_w; h = gfx_h;");
    ASSERT_TRUE(instance);
    // A 0 by 0 view is raised to 1 by 1, both in the returned size and in gfx_w and gfx_h.
    const Frame frame = runFrame(*instance, viewOf(0, 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(frame.height, 1);
    EXPECT_EQ(variable(*instance, "w"), 1.0);
    EXPECT_EQ(variable(*instance, "h"), 1.0);
}

TEST(GfxFrame, AViewTooLargeForAFramebufferRunsNoFrame)
{
    InstancePtr instance = gfxInstance("ran = 1;");
    ASSERT_TRUE(instance);
    // A view 100000 pixels wide is refused: the script does not run, so ran keeps its 0, and no
    // frame is left counted as running.
    EXPECT_FALSE(runFrame(*instance, viewOf(100000, 20)));
    EXPECT_EQ(variable(*instance, "ran"), 0.0);
    EXPECT_EQ(instance->gfxFramesRunning().load(), 0);
}

struct RetinaCase {
    const char* name;
    double retina;  // gfx_ext_retina before the frame
    // The view's scale factor, handed to the frame through viewOf.
    double scale;
    // The gfx_w, gfx_h, gfx_ext_retina and mouse_x the script is expected to read during the
    // frame.
    double width, height, retinaAfter, mouseX;
};

class GfxRetina : public ::testing::TestWithParam<RetinaCase> {};

TEST_P(GfxRetina, ScalesTheFrameOnlyWhenTheScriptAsks)
{
    const RetinaCase& c = GetParam();
    InstancePtr instance = gfxInstance("w = gfx_w; h = gfx_h; mx = mouse_x; r = gfx_ext_retina;");
    ASSERT_TRUE(instance);
    *instance->gfxState()->gfx_ext_retina = c.retina;
    // The view is 300 by 200 with the mouse at 11 in view pixels; with retina on, sizes and mouse
    // are multiplied by the scale, so at 2 they become 600 by 400 and 22, and gfx_ext_retina reads
    // back as the scale.
    GfxFrameInput input = viewOf(300, 200, c.scale);
    input.mouseX = 11;
    ASSERT_TRUE(runFrame(*instance, input));
    EXPECT_EQ(variable(*instance, "w"), c.width);
    EXPECT_EQ(variable(*instance, "h"), c.height);
    EXPECT_EQ(variable(*instance, "r"), c.retinaAfter);
    EXPECT_EQ(variable(*instance, "mx"), c.mouseX);
}

// At scale 0.001 the view would be 0.3 by 0.2, which becomes 1 by 1 as an empty view does, and 11
// times 0.001 rounds to 0; gfx_ext_retina keeps 1 there. A retina of 0 or below leaves the frame
// unscaled and keeps its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, GfxRetina,
    ::testing::Values(RetinaCase{"retina_at_scale_2", 1.0, 2.0, 600, 400, 2.0, 22},
                      RetinaCase{"no_retina_at_scale_2", 0.0, 2.0, 300, 200, 0.0, 11},
                      RetinaCase{"retina_at_scale_1_5", 1.0, 1.5, 450, 300, 1.5, 17},  // 16.5 rounds away from 0
                      RetinaCase{"retina_at_a_scale_that_rounds_to_0", 1.0, 0.001, 1, 1, 1.0, 0},
                      RetinaCase{"negative_retina_is_off", -1.0, 2.0, 300, 200, -1.0, 11}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClearCase {
    const char* name;
    // gfx_clear packs red + 256 * green + 65536 * blue, while the pixel holds red in bits 16 to 23
    // and blue in the low byte, so 255 gives 0x00FF0000 and 65536 * 255 gives 0x000000FF.
    double clear;
    std::uint32_t pixel;  // of a fresh framebuffer after the first drawing, alpha included
};

class GfxClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(GfxClear, TheFirstDrawingOfAFrameClearsToTheClearColour)
{
    const ClearCase& c = GetParam();
    // std::to_string writes six decimals, so the fractional case reaches the script as
    // 32768.900000; gfx_setpixel(1, 1, 1) draws white at the pen, which the frame starts at 0, 0.
    InstancePtr instance = gfxInstance("gfx_clear = " + std::to_string(c.clear) + "; gfx_setpixel(1, 1, 1);");
    ASSERT_TRUE(instance);
    *instance->gfxState()->gfx_clear = c.clear;  // also for the set-up of the first frame
    const Frame frame = runFrame(*instance);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.at(0, 0), 0xFFFFFFFFu);  // the pixel drawn
    // An undrawn pixel shows the clear colour with alpha 0; for green_fraction the 0.9 is dropped,
    // so green is 128 and red stays 0 rather than rounding up to 1.
    EXPECT_EQ(frame.at(5, 5), c.pixel);
}

INSTANTIATE_TEST_SUITE_P(Cases, GfxClear,
                         ::testing::Values(ClearCase{"black", 0.0, 0x00000000u}, ClearCase{"red", 255.0, 0x00FF0000u},
                                           ClearCase{"blue", 65536.0 * 255.0, 0x000000FFu},
                                           ClearCase{"green_fraction", 256.0 * 128.0 + 0.9, 0x00008000u}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GfxFrame, AFrameThatDrawsNothingKeepsThePreviousPicture)
{
    InstancePtr instance = gfxInstance("draw ? (gfx_x = 2; gfx_y = 3; gfx_setpixel(1, 0, 0));");
    ASSERT_TRUE(instance);
    *instance->gfxState()->gfx_clear = 255.0;
    // findVariable gives the variable's storage in the VM, so writing through it between frames
    // changes what the next frame's script sees.
    double* draw = instance->vm().findVariable("draw");
    ASSERT_NE(draw, nullptr);

    *draw = 1.0;
    runFrame(*instance);
    *draw = 0.0;
    Frame frame = runFrame(*instance);
    EXPECT_EQ(rgb(frame.at(2, 3)), 0xFF0000u);  // kept, although gfx_clear would clear to red

    // A frame that draws clears first: the old pixel goes, the new one stays.
    *instance->gfxState()->gfx_clear = 65536.0 * 255.0;
    *draw = 1.0;
    frame = runFrame(*instance);
    // The drawing frame cleared to blue before drawing, so an undrawn pixel is now blue.
    EXPECT_EQ(rgb(frame.at(0, 0)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(2, 3)), 0xFF0000u);
}

TEST(GfxFrame, ClearMinusOneDrawsOnTopOfThePreviousFrame)
{
    // n starts at 0 and grows by 1 each frame, so the two frames draw green at x = 0 and x = 1;
    // with gfx_clear = -1 the second frame keeps the first one's pixel.
    InstancePtr instance = gfxInstance("gfx_clear = -1; gfx_x = n; gfx_y = 0; gfx_setpixel(0, 1, 0); n += 1;");
    ASSERT_TRUE(instance);
    runFrame(*instance);
    const Frame frame = runFrame(*instance);
    EXPECT_EQ(rgb(frame.at(0, 0)), 0x00FF00u);
    EXPECT_EQ(rgb(frame.at(1, 0)), 0x00FF00u);
}

TEST(GfxFrame, AResizeClearsUnlessClearIsMinusOne)
{
    // The script draws nothing, so any colour seen below comes from clearing a new framebuffer.
    InstancePtr instance = gfxInstance("0;");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    *gfx.gfx_clear = 255.0;
    Frame frame = runFrame(*instance, viewOf(10, 10));
    EXPECT_EQ(rgb(frame.at(9, 9)), 0xFF0000u);  // a new framebuffer is cleared even without drawing
    // framebufferDirty is 1 after the frame that created and cleared the framebuffer, and 0 after
    // a same-size frame that drew nothing.
    EXPECT_EQ(gfx.framebufferDirty, 1);
    frame = runFrame(*instance, viewOf(10, 10));
    EXPECT_EQ(gfx.framebufferDirty, 0);
    *gfx.gfx_clear = 65280.0;
    // Resizing to 12 by 10 makes a new framebuffer, which is cleared to 65280, green, although the
    // script still draws nothing.
    frame = runFrame(*instance, viewOf(12, 10));
    EXPECT_EQ(rgb(frame.at(11, 9)), 0x00FF00u);
}

// With gfx_clear = -1 nothing clears the framebuffer: a new one, and one resized to another size, must
// still show no memory nobody drew.
TEST(GfxFrame, ANewOrResizedFramebufferStartsTransparentBlack)
{
    // When draw is set the script fills the whole view with white; with gfx_clear = -1 nothing
    // else writes to it.
    InstancePtr instance = gfxInstance("gfx_clear = -1; draw ? (gfx_set(1); gfx_rect(0, 0, gfx_w, gfx_h));");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    *gfx.gfx_clear = -1.0;
    double* draw = instance->vm().findVariable("draw");
    ASSERT_NE(draw, nullptr);
    // Counts pixels that are not 0, alpha included, so only transparent black counts as untouched.
    const auto countNonZero = [](const Frame& frame) {
        int count = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                count += frame.at(x, y) != 0u ? 1 : 0;
        return count;
    };

    // The sizes go same size without and with drawing, larger, smaller, back to a size drawn at
    // before, and a new width at the same height; each frame that does not draw must find every
    // pixel 0, even where an earlier, larger framebuffer held white.
    for (const auto& [width, height, drawn] : {std::tuple{24, 16, 0}, std::tuple{24, 16, 1}, std::tuple{40, 30, 1},
                                               std::tuple{8, 8, 0}, std::tuple{40, 30, 0}, std::tuple{20, 30, 0}}) {
        *draw = drawn;
        const Frame frame = runFrame(*instance, viewOf(width, height));
        ASSERT_TRUE(frame);
        EXPECT_EQ(countNonZero(frame), drawn ? width * height : 0) << width << " x " << height;
    }
    // The same size again keeps the picture.
    *draw = 1.0;
    runFrame(*instance, viewOf(20, 30));
    *draw = 0.0;
    EXPECT_EQ(countNonZero(runFrame(*instance, viewOf(20, 30))), 20 * 30);
}

// Text clipped to an empty box draws nothing, so it does not clear the frame either.
TEST(GfxFrame, TextClippedToAnEmptyBoxKeepsThePreviousPicture)
{
    // The text box's right edge 4 equals gfx_x 4, so the box has no width and gfx_drawstr writes
    // no pixel.
    InstancePtr instance = gfxInstance("draw ? (gfx_x = 2; gfx_y = 3; gfx_setpixel(1, 0, 0));"
                                       "gfx_x = 4; gfx_y = 4; text ? gfx_drawstr(\"abc\", 0, 4, 20);");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    *gfx.gfx_clear = 255.0 * 65536.0;
    double* draw = instance->vm().findVariable("draw");
    double* text = instance->vm().findVariable("text");
    ASSERT_TRUE(draw && text);

    *draw = 1.0;
    runFrame(*instance);
    *draw = 0.0;
    *text = 1.0;
    const Frame frame = runFrame(*instance);
    EXPECT_EQ(rgb(frame.at(2, 3)), 0xFF0000u);
    // framebufferDirty stays 0: the clipped text did not count as drawing, so the frame was not
    // cleared to blue.
    EXPECT_EQ(gfx.framebufferDirty, 0);
}

TEST(GfxFrame, WheelStepsAddUpUntilTheScriptResetsThem)
{
    // The reset runs after the reads, so the frame that resets still reports the summed steps.
    InstancePtr instance = gfxInstance("wheel = mouse_wheel; hwheel = mouse_hwheel; reset ? mouse_wheel = 0;");
    ASSERT_TRUE(instance);
    GfxFrameInput input = viewOf(8, 8);
    input.wheel = 120.0;
    input.hwheel = -120.0;
    runFrame(*instance, input);
    runFrame(*instance, input);
    // Two steps of 120 and -120 add up to 240 and -240 across the two frames.
    EXPECT_EQ(variable(*instance, "wheel"), 240.0);
    EXPECT_EQ(variable(*instance, "hwheel"), -240.0);
    // evaluate runs the code in the instance outside a frame, so reset stays 1 for the frames
    // after it.
    evaluate(*instance, "reset = 1");
    runFrame(*instance, input);
    runFrame(*instance, input);
    // The third frame reads 360 and then resets to 0; the fourth adds one step of 120 to that 0.
    // mouse_hwheel is never reset and keeps adding.
    EXPECT_EQ(variable(*instance, "wheel"), 120.0);
}

// ---- pictures of "filename:" entries ---------------------------------------------------------------------

TEST(GfxFrame, LoadsImageEntriesAtTheFirstFrameWhateverTheCaseOfTheirExtension)
{
    velk::testing::TemporaryFolder folder;
    // makeFile returns the file's path; bmpBytes builds a BMP of the given width and height filled
    // with one pixel.
    const auto red = folder.makeFile("Red.BMP", velk::testing::bmpBytes(3, 2, lice::makePixel(255, 0, 0)));
    const auto data = folder.makeFile("values.txt", "1 2 3");
    const auto noExtension = folder.makeFile("bmp", velk::testing::bmpBytes(1, 1, lice::makePixel(0, 0, 255)));
    const auto blue = folder.makeFile("blue.bmp", velk::testing::bmpBytes(5, 1, lice::makePixel(0, 0, 255)));
    InstancePtr instance = gfxInstance("gfx_getimgdim(0, w0, h0); gfx_getimgdim(1, w1, h1); gfx_getimgdim(2, w2, h2);",
                                       "gfx_getimgdim(0, initW, initH);");
    ASSERT_TRUE(instance);
    // The paths become slots 0, 1 and 2 in order: an upper-case .BMP, a text file, and a file
    // named bmp with no extension that holds BMP bytes yet is not loaded.
    instance->setDataFilePaths({red, data, noExtension}, folder.path());
    instance->prepare(48000.0, 64, 2);
    EXPECT_EQ(variable(*instance, "initW"), 0.0);  // not loaded before the first frame
    runFrame(*instance);
    // Slots 1 and 2 report width 0: neither the text file nor the name without an extension gives
    // a picture.
    const std::pair<const char*, double> expected[] = {{"w0", 3}, {"h0", 2}, {"w1", 0}, {"w2", 0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;

    // New paths load again at the next frame.
    instance->setDataFilePaths({blue}, folder.path());
    runFrame(*instance);
    // Slot 0 now holds the 5 by 1 blue picture in place of the 3 by 2 red one.
    EXPECT_EQ(variable(*instance, "w0"), 5.0);
}

// ---- sliders a frame changes -----------------------------------------------------------------------------

struct SliderCase {
    const char* name;
    // The @gfx code run on each frame.
    const char* gfx;
    // Whether both frames must report a change.
    bool reported;
};

class GfxSliderChange : public ::testing::TestWithParam<SliderCase> {};

TEST_P(GfxSliderChange, IsReportedOnlyForADefinedSliderWhoseValueDiffers)
{
    InstancePtr instance = gfxInstance(GetParam().gfx);
    ASSERT_TRUE(instance);
    for (int frame = 0; frame < 2; ++frame) {  // every frame judges afresh
        runFrame(*instance);
        bool any = false;
        // takeSliderChanged is called before the ||, so every slider's flag is taken even after
        // one has been found, leaving all flags clear for the next frame.
        for (int n = 1; n <= kSliderCount; ++n)
            any = instance->takeSliderChanged(n) || any;
        EXPECT_EQ(any, GetParam().reported) << "frame " << frame;
        // exchange(false) reads and clears the instance-wide flag in one step, so the second frame
        // must raise it again by itself.
        EXPECT_EQ(instance->gfxSlidersChanged().exchange(false), GetParam().reported);
    }
}

// gfxInstance defines only slider1 and slider2, so slider3 is not reported; a value changed and
// set back counts as unchanged; slider2 grows by 0.25 every frame; NaN is reported on both frames
// although the second frame stores NaN again.
INSTANTIATE_TEST_SUITE_P(
    Cases, GfxSliderChange,
    ::testing::Values(SliderCase{"changed_and_back", "slider1 = 0.5; slider1 = 0;", false},
                      SliderCase{"set_to_nan", "slider1 = 0/0;", true},
                      SliderCase{"undefined_slider", "slider3 += 1;", false},
                      SliderCase{"changed", "slider2 += 0.25;", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GfxSliderChange, MakesTheNextBlockRunSlider)
{
    // slider1 ranges 0 to 10 and @slider counts its runs; @gfx sets slider1 to 4, away from its
    // default 0.
    InstancePtr instance = makeInstance("desc:t\nslider1:0<0,10,1>one\n@slider\nruns += 1;\n@gfx\nslider1 = 4;\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 16, 2);
    AudioBlock block(2, 16);
    run(*instance, block);
    // The first block runs @slider once.
    EXPECT_EQ(variable(*instance, "runs"), 1.0);
    runFrame(*instance);
    // The flag is taken here, yet the block below still runs @slider, so that rerun does not
    // depend on this flag staying set.
    EXPECT_TRUE(instance->takeSliderChanged(1));
    // slider2 is neither defined by this effect nor changed.
    EXPECT_FALSE(instance->takeSliderChanged(2));
    run(*instance, block);
    EXPECT_EQ(variable(*instance, "runs"), 2.0);
}

} // namespace
} // namespace jsfx::testing
