// The image and blit functions as scripts call them: slot numbers, sizes, defaults, the self-copy rule,
// memory-read coordinates, images loaded from files next to the script and from "filename:" entries, and
// golden pictures of each blit form.

#include "jsfx/GfxState.h"
#include "tests/gfx/GfxTestSupport.h"
#include "tests/gfximages/ImageFiles.h"
#include "tests/support/TemporaryFolder.h"

#include "lice/Draw.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace jsfx::testing {
namespace {

namespace fs = std::filesystem;

// Slot 3 holds a 4 x 4 picture: red left half, blue right half (drawn in @init).
constexpr const char* kSourceSlot =
    "gfx_setimgdim(3, 4, 4); gfx_dest = 3; gfx_set(1, 0, 0); gfx_rect(0, 0, 2, 4);"
    "gfx_set(0, 0, 1); gfx_rect(2, 0, 2, 4); gfx_dest = -1;";

// Draws one frame of instance into a view of width x height (16 x 16 unless given) and returns its
// pixels.
Frame frameOf(Instance& instance, std::int32_t width = 16, std::int32_t height = 16)
{
    return runFrame(instance, viewOf(width, height));
}

// Puts a black clear, the pen at 0,0, full opacity and mode 0 ahead of each case's code, so every
// case starts from the same state. kSourceSlot is passed as the code that fills slot 3. prepare
// runs only on a built instance, and a null pointer is left for the caller's ASSERT_TRUE.
InstancePtr blitting(const std::string& gfx)
{
    InstancePtr instance = gfxInstance("gfx_clear = 0; gfx_x = gfx_y = 0; gfx_a = 1; gfx_mode = 0; " + gfx, kSourceSlot);
    if (instance)
        instance->prepare(48000.0, 64, 2);
    return instance;
}

TEST(GfxBlit, TooFewArgumentsDrawNothingAndTheFullFormDrawsAtThePen)
{
    // One or two arguments return 0 and draw nothing. The green pixel at 15,15 shows the frame was
    // still drawn, while 0,0 stays black.
    InstancePtr few = blitting("r1 = gfx_blit(3); r2 = gfx_blit(3, 2); gfx_set(0, 1, 0); gfx_rect(15, 15, 1, 1);");
    ASSERT_TRUE(few);
    Frame frame = frameOf(*few);
    EXPECT_EQ(variable(*few, "r1"), 0.0);
    EXPECT_EQ(variable(*few, "r2"), 0.0);
    EXPECT_EQ(rgb(frame.at(0, 0)), 0u);

    // With the pen at 2,1 and scale 1, the 4 x 4 source covers columns 2..5 and rows 1..4. Its
    // blue right half lands on columns 4..5, so 5,4 is blue. Column 1, column 6 and row 5 stay
    // black, and the call returns the source slot, 3.
    InstancePtr full = blitting("gfx_x = 2; gfx_y = 1; r = gfx_blit(3, 1, 0);");
    ASSERT_TRUE(full);
    frame = frameOf(*full);
    EXPECT_EQ(variable(*full, "r"), 3.0);
    EXPECT_EQ(rgb(frame.at(2, 1)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(5, 4)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(6, 1)), 0u);
    EXPECT_EQ(rgb(frame.at(1, 1)), 0u);
    EXPECT_EQ(rgb(frame.at(2, 5)), 0u);

    // Scale 2 from the pen at 0,0 makes an 8 x 8 copy: source columns 0..1 become red columns 0..3
    // and columns 2..3 become blue columns 4..7. Mode 4 keeps the red/blue edge between columns 3
    // and 4 sharp, and column 8 lies past the copy.
    InstancePtr doubled = blitting("gfx_mode = 4; gfx_blit(3, 2, 0);");  // 4: no filtering
    ASSERT_TRUE(doubled);
    frame = frameOf(*doubled);
    EXPECT_EQ(rgb(frame.at(3, 7)), 0xFF0000u);
    EXPECT_EQ(rgb(frame.at(4, 7)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(7, 7)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(8, 0)), 0u);
}

TEST(GfxBlit, ATinyRotationIsDrawnUnrotated)
{
    // The nine-argument form copies source 0,0,4,4 at scale 3 to 1,1. An angle of 1e-10 must give
    // a frame identical to angle 0, while 0.5 must change at least one pixel, which shows the
    // comparison can detect a rotation.
    InstancePtr straight = blitting("gfx_blit(3, 3, 0, 0, 0, 4, 4, 1, 1);");
    InstancePtr tiny = blitting("gfx_blit(3, 3, 1e-10, 0, 0, 4, 4, 1, 1);");
    InstancePtr turned = blitting("gfx_blit(3, 3, 0.5, 0, 0, 4, 4, 1, 1);");
    ASSERT_TRUE(straight && tiny && turned);
    const Frame a = frameOf(*straight), b = frameOf(*tiny), c = frameOf(*turned);
    int differences = 0, turnedDifferences = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            differences += a.at(x, y) != b.at(x, y) ? 1 : 0;
            turnedDifferences += a.at(x, y) != c.at(x, y) ? 1 : 0;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(turnedDifferences, 0);
}

TEST(GfxBlit, ASelfBlitWithASourceRectangleReadsTheSourceAsItWas)
{
    // Framebuffer columns 0..3: 1, 2, 3, 4 (in red). Copying columns 0..2 one to the right overlaps.
    const std::string stripes =
        "gfx_mode = 4; gfx_set(1/255); gfx_rect(0,0,1,1); gfx_set(2/255); gfx_rect(1,0,1,1);"
        "gfx_set(3/255); gfx_rect(2,0,1,1); gfx_set(4/255); gfx_rect(3,0,1,1);";
    // Copies framebuffer columns 0..2 onto columns 1..3. Reading the source as it was gives 1, 2,
    // 3. Reading pixels already written would repeat the value 1. This form is expected to leave a
    // scratch buffer in the state.
    InstancePtr withRect = blitting(stripes + "gfx_blit(-1, 1, 0, 0, 0, 3, 1, 1, 0, 3, 1);");
    ASSERT_TRUE(withRect);
    const Frame frame = frameOf(*withRect);
    EXPECT_EQ(frame.at(1, 0) >> 16 & 255, 1u);
    EXPECT_EQ(frame.at(2, 0) >> 16 & 255, 2u);
    EXPECT_EQ(frame.at(3, 0) >> 16 & 255, 3u);
    EXPECT_TRUE(withRect->gfxState()->blitScratch);

    // The same self-copy through the three-argument form, with the pen at 1,0, is expected to
    // leave blitScratch unset.
    InstancePtr threeArguments = blitting(stripes + "gfx_x = 1; gfx_blit(-1, 1, 0);");
    ASSERT_TRUE(threeArguments);
    frameOf(*threeArguments);
    EXPECT_FALSE(threeArguments->gfxState()->blitScratch);
}

// Every blit form that reads a fractional source rectangle of the image it draws into, after an earlier
// self-blit left the copy buffer green and the picture was then filled red: every pixel it reads must be
// the red of the picture, none the green of the earlier copy.
TEST(GfxBlit, AFractionalSelfBlitReadsOnlyThePictureAsItWas)
{
    // Fills green, self-blits the whole frame so the copy buffer holds green, then repaints red.
    // Any non-red pixel after the blit below can only come from that stale copy. Mode 4 is set
    // last, so the blits below do no filtering.
    const std::string greenCopyThenRed = "gfx_set(0, 1, 0); gfx_rect(0, 0, gfx_w, gfx_h);"
                                         "gfx_blit(-1, 1, 0, 0, 0, gfx_w, gfx_h, 0, 0);"
                                         "gfx_set(1, 0, 0); gfx_rect(0, 0, gfx_w, gfx_h); gfx_mode = 4;";
    // Covers fractional source x, fractional source y, a negative source width starting at 10.5, a
    // rotated copy, a blitext list with the same half-pixel source, a deltablit with a fractional
    // start and a 0.25 step, and a deltablit whose per-pixel step runs over a 40-pixel width.
    const char* const blits[] = {
        "gfx_blit(-1, 1, 0, 0.5, 0, 10, 10, 0, 5, 40, 10);",
        "gfx_blit(-1, 1, 0, 0, 0.5, 10, 10, 5, 0, 10, 40);",
        "gfx_blit(-1, 1, 0, 10.5, 0.5, -10, 10, 0, 5, 40, 10);",
        "gfx_blit(-1, 1, 0.2, 0.5, 0.5, 10, 10, 0, 0, 40, 40);",
        "l = 1000; l[0] = 0.5; l[1] = 0.5; l[2] = 10; l[3] = 10; l[4] = 0; l[5] = 0; l[6] = 40; l[7] = 40;"
        "gfx_blitext(-1, l, 0);",
        "gfx_deltablit(-1, 0.5, 0, 10, 10, 0, 5, 40, 10, 0.25, 0, 0, 1);",
        "gfx_deltablit(-1, 0, 0, 4, 4, 0, 0, 40, 10, 1, 0, 0, 1, 0, 0, 0);",  // unclipped: reads past the rectangle
    };
    for (const char* blit : blits) {
        InstancePtr instance = blitting(greenCopyThenRed + blit);
        ASSERT_TRUE(instance);
        // The view is 40 x 40 so each 40-wide destination fits. The green count includes every
        // pixel that is not pure red, not only green ones.
        const Frame frame = frameOf(*instance, 40, 40);
        ASSERT_TRUE(frame);
        int green = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                green += rgb(frame.at(x, y)) != 0xFF0000u ? 1 : 0;
        EXPECT_EQ(green, 0) << blit;
    }
}

// Memory nobody drew never reaches a picture: an image made, or resized to another size, is transparent
// black; the same size keeps the picture.
TEST(GfxImages, NewAndResizedImagesStartTransparentBlack)
{
    // Slot 5 is filled white, released with 0 x 0 and made again. Slot 6 is filled and resized to
    // 12 x 20. Slot 7 is filled and set again to its own 16 x 16. Blitting slot 5 in mode 2 must
    // leave the frame black.
    InstancePtr instance = blitting(
        "gfx_setimgdim(5, 16, 16); gfx_dest = 5; gfx_set(1); gfx_rect(0, 0, 16, 16);"
        "gfx_setimgdim(5, 0, 0); gfx_setimgdim(5, 16, 16);"          // released and made anew
        "gfx_setimgdim(6, 16, 16); gfx_dest = 6; gfx_set(1); gfx_rect(0, 0, 16, 16);"
        "gfx_setimgdim(6, 12, 20);"                                  // resized
        "gfx_setimgdim(7, 16, 16); gfx_dest = 7; gfx_set(1); gfx_rect(0, 0, 16, 16);"
        "same = gfx_setimgdim(7, 16, 16);"                           // the same size
        "gfx_dest = -1; gfx_clear = 0x102030; gfx_mode = 2; gfx_x = gfx_y = 0; gfx_blit(5, 1, 0);");
    ASSERT_TRUE(instance);
    const Frame frame = frameOf(*instance, 16, 16);
    ASSERT_TRUE(frame);
    EXPECT_EQ(variable(*instance, "same"), 0.0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 8}, std::pair{15, 15}})
        EXPECT_EQ(rgb(frame.at(x, y)), 0u) << x << ", " << y;

    const auto& images = instance->gfxState()->images;
    // Counts the pixels of image that differ from value, so 0 means the whole image equals it.
    const auto pixelsOtherThan = [](const lice::Bitmap& image, lice::Pixel value) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.row(y)[x] != value ? 1 : 0;
        return count;
    };
    // Slot 5 must be all zero, slot 6 must be 12 wide and all zero, and slot 7, kept at its size,
    // must still hold the 0xFFFFFFFF drawn by gfx_set(1).
    ASSERT_TRUE(images[5].own && images[6].own && images[7].own);
    EXPECT_EQ(pixelsOtherThan(*images[5].own, 0u), 0);
    EXPECT_EQ(images[6].own->width(), 12);
    EXPECT_EQ(pixelsOtherThan(*images[6].own, 0u), 0);
    EXPECT_EQ(pixelsOtherThan(*images[7].own, 0xFFFFFFFFu), 0);
}

TEST(GfxImages, SizesAndSlotNumbers)
{
    InstancePtr instance = blitting(
        "a = gfx_setimgdim(5, 10000, 20); gfx_getimgdim(5, w5, h5);"
        "same = gfx_setimgdim(5, 10000, 20);"
        "z = gfx_setimgdim(5, 0, 20); gfx_getimgdim(5, w0, h0);"
        "fb = gfx_setimgdim(-1, 100, 100); big = gfx_setimgdim(1024, 10, 10);"
        "gfx_getimgdim(-1, wf, hf); wx = hx = 7; gfx_getimgdim(9, wx, hx);"
        "l1 = gfx_loadimg(1024, 0); l2 = gfx_loadimg(-1, 0);");
    ASSERT_TRUE(instance);
    frameOf(*instance, 40, 30);
    // A width of 10000 is clamped to 8192 and returns 1. Repeating the same size returns 0. A zero
    // width empties the slot, so both sides read 0. Slots -1 and 1024 cannot be sized and return
    // 0. getimgdim(-1) reports the 40 x 30 view. Empty slot 9 overwrites the 7s with 0. Loading
    // into 1024 or -1 returns -1.
    const std::pair<const char*, double> expected[] = {
        {"a", 1},   {"w5", 8192}, {"h5", 20},  {"same", 0}, {"z", 1},   {"w0", 0},   {"h0", 0}, {"fb", 0},
        {"big", 0}, {"wf", 40},   {"hf", 30},  {"wx", 0},   {"hx", 0},  {"l1", -1},  {"l2", -1}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;
}

TEST(GfxImages, TransformBlitRoundsItsGridAndBlitExtReadsOnlyInsideMemory)
{
    // A grid of one column and two rows mapping the whole destination to the source's red column.
    const std::string grid = "mem = 1000; mem[0] = 0.5; mem[1] = 0; mem[2] = 0.5; mem[3] = 4;";
    // The column count 0.4 is expected to draw nothing, leaving 4,4 black. 0.5 draws one column
    // that maps the whole 8 x 8 area to source x 0.5, inside the red half.
    InstancePtr none = blitting(grid + "gfx_transformblit(3, 0, 0, 8, 8, 0.4, 2, mem);");
    InstancePtr oneColumn = blitting(grid + "gfx_transformblit(3, 0, 0, 8, 8, 0.5, 2, mem);");
    // A list starting 5 cells below the top of memory cannot supply every value blitext reads; 0,0
    // must stay black.
    InstancePtr outside = blitting("gfx_blitext(3, __memtop() - 5, 0);");
    // The list is source 2,0,2,4 (the blue half), destination 1,1,2,4, and offsets 0,0. Blue must
    // cover columns 1..2 and rows 1..4, leaving column 3 black. The call returns the source slot,
    // 3.
    InstancePtr listed = blitting("l = 2000; l[0] = 2; l[1] = 0; l[2] = 2; l[3] = 4; l[4] = 1; l[5] = 1; l[6] = 2;"
                                  "l[7] = 4; l[8] = 0; l[9] = 0; r = gfx_blitext(3, l, 0);");
    ASSERT_TRUE(none && oneColumn && outside && listed);
    EXPECT_EQ(rgb(frameOf(*none).at(4, 4)), 0u);
    EXPECT_EQ(rgb(frameOf(*oneColumn).at(4, 4)), 0xFF0000u);
    EXPECT_EQ(rgb(frameOf(*outside).at(0, 0)), 0u);
    const Frame frame = frameOf(*listed);
    EXPECT_EQ(variable(*listed, "r"), 3.0);
    EXPECT_EQ(rgb(frame.at(1, 1)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(2, 4)), 0x0000FFu);
    EXPECT_EQ(rgb(frame.at(3, 1)), 0u);
}

TEST(GfxImages, FilesLoadNextToTheScriptAndFromFilenameEntries)
{
    // green.bmp is named by the script's filename:0 entry. blue.bmp sits under the effect folder
    // that is passed as the script's location.
    velk::testing::TemporaryFolder folder;
    const fs::path green = folder.makeFile("Data/green.bmp", velk::testing::bmpBytes(2, 2, lice::makePixel(0, 255, 0)));
    folder.makeFile("effect/art/blue.bmp", velk::testing::bmpBytes(3, 1, lice::makePixel(0, 0, 255)));
    InstancePtr instance = makeInstance(
        "desc:images\nfilename:0,green.bmp\n@init\nbefore = gfx_loadimg(4, 0); "
        "gfx_getimgdim(0, w0, h0);\n"
        "@gfx 32 32\ngfx_getimgdim(0, wp, hp); blue = gfx_loadimg(7, \"art/blue.bmp\"); gfx_getimgdim(7, wb, hb);"
        "missing = gfx_loadimg(8, \"art/none.bmp\"); gfx_x = gfx_y = 0; gfx_blit(0, 1, 0); gfx_x = 4; gfx_blit(7, 1, 0);");
    ASSERT_TRUE(instance);
    instance->setDataFilePaths({green}, folder.path() / "effect");
    instance->prepare(48000.0, 64, 2);
    const Frame frame = frameOf(*instance);
    // During @init, slot 0 is still empty, while gfx_loadimg(4, 0) loads entry 0 into slot 4 and
    // returns 4. By @gfx, slot 0 holds the 2 x 2 green file. art/blue.bmp resolves next to the
    // script, and a missing file returns -1.
    const std::pair<const char*, double> expected[] = {{"before", 4}, {"w0", 0},   {"h0", 0}, {"wp", 2}, {"hp", 2},
                                                       {"blue", 7},   {"wb", 3},   {"hb", 1}, {"missing", -1}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;
    // Green is drawn at 0..1 from the pen at 0,0. The 3 x 1 blue image is drawn from x 4, so it
    // reaches 6,0.
    EXPECT_EQ(rgb(frame.at(1, 1)), 0x00FF00u);
    EXPECT_EQ(rgb(frame.at(6, 0)), 0x0000FFu);
}

TEST(GfxImages, HostileNumbersInEveryArgumentDrawOnlyInsideImages)
{
    // Includes divisions by zero, 1e300 of both signs, 2147483648 just beyond a 32-bit int, 8192
    // (the clamp seen above), negatives and fractions.
    const char* const values[] = {"0/0", "1/0", "-1/0", "1e300", "-1e300", "0", "-1", "1", "0.5", "-0.5",
                                  "2147483648", "8192", "3", "-2", "1e9", "100", "7.25"};
    // A fixed seed of 116 rebuilds the same script on every run, so a failure repeats.
    std::mt19937 random(116);
    auto any = [&] { return std::string(values[random() % std::size(values)]); };
    // Fills 64 cells from 5000 with random numbers for transformblit's grid, then points g back at
    // the first cell.
    std::string code = "g = 5000; loop(64, g[] = (rand(3) - 1) * 100; g += 1); g = 5000;";
    for (int i = 0; i < 300; ++i) {
        // The 300 calls cycle through six forms, 50 each: blit with 3 to 13 arguments, deltablit
        // with 9 to 16, transformblit with seven values plus the grid, blitext over ten random
        // cells at 6000, setimgdim, and random pen state followed by a self-blit into slot 3 and
        // getimgdim.
        const int form = i % 6;
        std::string call;
        if (form == 0) {
            call = "gfx_blit(" + any() + ", " + any() + ", " + any();
            for (int k = 0, extra = int(random() % 11); k < extra; ++k)
                call += ", " + any();
        } else if (form == 1) {
            call = "gfx_deltablit(" + any();
            for (int k = 0, extra = 8 + int(random() % 8); k < extra; ++k)
                call += ", " + any();
        } else if (form == 2) {
            call = "gfx_transformblit(" + any() + ", " + any() + ", " + any() + ", " + any() + ", " + any() + ", " +
                   any() + ", " + any() + ", g";
        } else if (form == 3) {
            call = "l = 6000; loop(10, l[] = " + any() + "; l += 1); gfx_blitext(" + any() + ", 6000, " + any();
        } else if (form == 4) {
            call = "gfx_setimgdim(" + any() + ", " + any() + ", " + any();
        } else {
            call = "gfx_dest = " + any() + "; gfx_x = " + any() + "; gfx_y = " + any() + "; gfx_mode = " + any() +
                   "; gfx_a = " + any() + "; gfx_dest = 3; gfx_blit(-1, 1, 0); gfx_dest = -1; gfx_getimgdim(" + any() +
                   ", w, h";
        }
        // Each form leaves its argument list open, and this closes it.
        code += call + ");\n";
    }
    InstancePtr instance = blitting(code + "gfx_dest = -1; gfx_blit(3, 1, 0);");
    ASSERT_TRUE(instance);
    // Three frames run the whole call sequence three times, each time over the images the previous
    // frame left.
    ASSERT_EQ(instance->gfxError(), "");
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(frameOf(*instance, 24, 20));
}

// ---- golden pictures of each blit form -------------------------------------------------------------------

// Slot 1: a 16 x 16 picture with a gradient, a white frame and a half-transparent corner.
constexpr const char* kPicture =
    "gfx_setimgdim(1, 16, 16); gfx_dest = 1; gfx_mode = 0; gfx_a = 1;"
    "gfx_gradrect(0, 0, 16, 16, 1, 0, 0, 1, -0.06, 0.06, 0, 0, 0, 0, 0.06, 0);"
    "gfx_set(1, 1, 1); gfx_rect(0, 0, 16, 16, 0); gfx_set(0, 0, 0, 1, 0, 1, 0.3); gfx_rect(10, 10, 5, 5);"
    "gfx_dest = -1;";

// name selects the golden file, and code draws on top of the shared background.
struct BlitCase {
    const char* name;
    const char* code;
};

class GfxBlitGolden : public ::testing::TestWithParam<BlitCase> {};

TEST_P(GfxBlitGolden, DrawsAsTheReferencePicture)
{
    // The background is the clear colour with a blue-grey band over rows 32..63, then a white pen.
    // Blends from kPicture's half-transparent corner therefore meet two different colours.
    InstancePtr instance = gfxInstance(std::string("gfx_clear = 0x403020; gfx_set(0.2, 0.3, 0.5); gfx_rect(0, 32, 96, 32);"
                                                   "gfx_set(1); ") + GetParam().code,
                                       kPicture);
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    EXPECT_TRUE(frameMatchesGolden(*instance, viewOf(96, 64),
                                   std::string("tests/gfximages/goldens/blit_") + GetParam().name + ".png"));
}

// self_overlap first draws the picture at 4,4, then copies a 40 x 40 framebuffer region onto an
// overlapping 60 x 40 area, then a rotated copy at 44,6.
INSTANTIATE_TEST_SUITE_P(
    Forms, GfxBlitGolden,
    ::testing::Values(
        BlitCase{"scaled", "gfx_x = 2; gfx_y = 2; gfx_blit(1, 1, 0); gfx_blit(1, 1, 0, 0, 0, 16, 16, 20, 2, 40, 28);"
                           "gfx_mode = 4; gfx_blit(1, 1, 0, 4, 4, 8, 8, 62, 2, 32, 56); gfx_mode = 2;"
                           "gfx_blit(1, 1, 0, 0, 0, 16, 16, 2, 36, 16, 16);"},
        BlitCase{"rotated", "gfx_blit(1, 2, 0.6, 0, 0, 16, 16, 4, 4, 40, 40); gfx_a = 0.6;"
                            "gfx_blit(1, 1, -1.2, 0, 0, 16, 16, 50, 8, 40, 40, 6, -4);"},
        BlitCase{"delta", "gfx_deltablit(1, 0, 0, 16, 16, 4, 4, 60, 50, 0.2, 0.05, -0.04, 0.25, 0.001, -0.0005);"
                          "gfx_deltablit(1, 0, 0, 16, 16, 66, 4, 26, 26, 0.7, 0, 0, 0.7, 0, 0, 0);"},
        BlitCase{"transform", "g = 100; g[0] = 0; g[1] = 0; g[2] = 16; g[3] = 0; g[4] = 0; g[5] = 16; g[6] = 16;"
                              "g[7] = 16; g[8] = 4; g[9] = 8; g[10] = 12; g[11] = 20;"
                              "gfx_transformblit(1, 6, 4, 84, 56, 2, 3, g);"},
        BlitCase{"self_overlap", "gfx_x = 4; gfx_y = 4; gfx_blit(1, 1, 0); gfx_blit(-1, 1, 0, 0, 0, 40, 40, 10, 10, 60, 40);"
                                 "gfx_blit(-1, 1, 0.3, 0, 0, 40, 40, 44, 6, 40, 40);"}),
    [](const ::testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace jsfx::testing
