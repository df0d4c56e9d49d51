/*
 * Checks each blend mode's arithmetic on one known destination and source pixel, then checks that
 * putPixel, blit and fillRect agree on every case. It also checks that HSV adjust reads its colour
 * as controls for hue, saturation and value, that the source-alpha flag weighs each source pixel,
 * and that a blended span matches pixels blended alone. Every draw goes into a 1 by 1 or one-row
 * MemBitmap that is cleared first, so results never build up across draws.
 */
#include "lice/Blit.h"
#include "lice/Draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace lice;

// One row of the table: the mode, the global alpha passed to every draw, and the pixel expected
// after drawing over destination.
struct BlendCase {
    const char* name;
    int mode;
    float alpha;
    Pixel expected;
};

// Red and green overflow when added to the source but blue does not, so one add case shows both
// the clamp to 255 and the plain sum 50 + 10 = 60.
constexpr Pixel destination = makePixel(200, 100, 50, 255);
constexpr Pixel source = makePixel(100, 200, 10, 128);

// Each channel may be off by one where the arithmetic rounds.
void expectNear(Pixel actual, Pixel expected, int tolerance, const char* name)
{
    // Compares the four 8-bit channels one by one, so a failure names the channel's bit position
    // instead of two differing words.
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((actual >> shift) & 255), int((expected >> shift) & 255), tolerance)
            << name << " channel at bit " << shift << ": " << std::hex << actual << " vs " << expected;
}

TEST(Blend, EachModeOnTwoKnownPixels)
{
    // Copy at 0.5 mixes evenly: (200 + 100) / 2 = 150, and alpha (255 + 128) / 2 = 191.5 is kept
    // as 191. Multiply scales by the source over 255: 200 * 100 / 255 ≈ 78.4 gives 78, and 50 * 10
    // / 255 ≈ 1.96 gives 2. A negative or NaN alpha leaves copy and multiply untouched, while add
    // subtracts: at -0.5 green loses 100 and stops at 0, and alpha drops from 255 to 191.
    const BlendCase cases[] = {
        {"copy", blendCopy, 1.0f, source},
        {"copy half", blendCopy, 0.5f, makePixel(150, 150, 30, 191)},
        {"copy none", blendCopy, 0.0f, destination},
        {"copy NaN", blendCopy, std::numeric_limits<float>::quiet_NaN(), destination},
        {"add", blendAdd, 1.0f, makePixel(255, 255, 60, 255)},
        // Additive alpha scales what is added, and a negative one subtracts.
        {"add half", blendAdd, 0.5f, makePixel(250, 200, 55, 255)},
        {"add negative half", blendAdd, -0.5f, makePixel(150, 0, 45, 191)},
        {"add negative one", blendAdd, -1.0f, makePixel(100, 0, 40, 127)},
        {"copy negative", blendCopy, -0.5f, destination},
        {"multiply negative", blendMultiply, -1.0f, destination},
        {"dodge", blendDodge, 1.0f, makePixel(255, 255, 52, 255)},
        {"multiply", blendMultiply, 1.0f, makePixel(78, 78, 2, 128)},
        {"overlay", blendOverlay, 1.0f, makePixel(188, 157, 4, 255)},
        {"hsv unchanged", blendHsvAdjust, 1.0f, destination},
    };
    for (const BlendCase& c : cases) {
        MemBitmap bitmap(1, 1);
        clear(bitmap, destination);
        // For HSV adjust the colour is a set of controls, and red 0, green 128, blue 128 leave the
        // pixel as it was, so the expected result is the destination itself, within 2 per channel.
        const Pixel colour = c.mode == blendHsvAdjust ? makePixel(0, 128, 128) : source;
        putPixel(bitmap, 0, 0, colour, c.alpha, c.mode);
        expectNear(getPixel(bitmap, 0, 0), c.expected, c.mode == blendHsvAdjust ? 2 : 0, c.name);

        // The same through a blit and a rectangle fill.
        MemBitmap from(1, 1);
        clear(from, colour);
        // Each path starts from a freshly cleared destination, so the three results are compared
        // against the same starting pixel.
        clear(bitmap, destination);
        blit(bitmap, from, 0, 0, 0, 0, 1, 1, c.alpha, c.mode);
        expectNear(getPixel(bitmap, 0, 0), c.expected, c.mode == blendHsvAdjust ? 2 : 0, c.name);
        clear(bitmap, destination);
        fillRect(bitmap, 0, 0, 1, 1, colour, c.alpha, c.mode);
        expectNear(getPixel(bitmap, 0, 0), c.expected, c.mode == blendHsvAdjust ? 2 : 0, c.name);
    }
}

// Red turns the hue, 128 being a half turn. Green scales saturation, and 0 removes it, so every
// channel takes the value 200. Blue scales value, and 64 halves 200, 100, 50 to 100, 50, 25,
// within one.
TEST(Blend, HsvAdjustTurnsHueByRed)
{
    MemBitmap bitmap(1, 1);
    clear(bitmap, makePixel(255, 0, 0));
    putPixel(bitmap, 0, 0, makePixel(128, 128, 128), 1.0f, blendHsvAdjust);
    expectNear(getPixel(bitmap, 0, 0), makePixel(0, 255, 255), 0, "half a turn from red is cyan");
    clear(bitmap, makePixel(200, 100, 50));
    putPixel(bitmap, 0, 0, makePixel(0, 128, 64), 1.0f, blendHsvAdjust);
    expectNear(getPixel(bitmap, 0, 0), makePixel(100, 50, 25), 1, "value halved");
    clear(bitmap, makePixel(200, 100, 50));
    putPixel(bitmap, 0, 0, makePixel(0, 0, 128), 1.0f, blendHsvAdjust);
    expectNear(getPixel(bitmap, 0, 0), makePixel(200, 200, 200), 0, "saturation removed");
}

// With the flag, each source pixel's own alpha weighs it: alpha 0 leaves the black, alpha 255
// writes white. Without it, copy writes the alpha byte too, so the transparent white lands
// unchanged.
TEST(Blend, SourceAlphaFlagWeighsEachSourcePixel)
{
    MemBitmap from(2, 1);
    from.row(0)[0] = makePixel(255, 255, 255, 0);
    from.row(0)[1] = makePixel(255, 255, 255, 255);
    MemBitmap to(2, 1);
    clear(to, makePixel(0, 0, 0));
    blit(to, from, 0, 0, 0, 0, 2, 1, 1.0f, blendCopy | blitUseSourceAlpha);
    EXPECT_EQ(getPixel(to, 0, 0), makePixel(0, 0, 0)) << "transparent source pixel leaves the destination";
    EXPECT_EQ(getPixel(to, 1, 0), makePixel(255, 255, 255));
    clear(to, makePixel(0, 0, 0));
    blit(to, from, 0, 0, 0, 0, 2, 1, 1.0f, blendCopy);
    EXPECT_EQ(getPixel(to, 0, 0), makePixel(255, 255, 255, 0)) << "without the flag alpha is copied";
}

TEST(Blend, SpansGiveWhatSinglePixelsGive)
{
    // Spans are blended several pixels at a time; each pixel must come out as when blended alone.
    MemBitmap from(11, 1);
    // Every pixel gets different channels and an alpha from 3 to 253, so each blend weight in the
    // span differs. Eleven pixels leave a remainder under any grouping by 2, 4 or 8.
    for (int x = 0; x < 11; ++x)
        from.row(0)[x] = makePixel(x * 23, 255 - x * 20, x * 7, x * 25 + 3);
    for (const int mode :
         {blendCopy, blendCopy | blitUseSourceAlpha, blendAdd, blendAdd | blitUseSourceAlpha, blendMultiply}) {
        for (const float alpha : {1.0f, 0.3f, 0.75f, -0.4f}) {
            MemBitmap together(11, 1);
            // The destination alpha of 40 and the negative global alpha make the span path meet
            // partial alpha and subtraction as well.
            clear(together, makePixel(90, 120, 200, 40));
            blit(together, from, 0, 0, 0, 0, 11, 1, alpha, mode);
            for (int x = 0; x < 11; ++x) {
                MemBitmap alone(1, 1);
                clear(alone, makePixel(90, 120, 200, 40));
                blit(alone, from, 0, 0, x, 0, 1, 1, alpha, mode);
                EXPECT_EQ(getPixel(together, x, 0), getPixel(alone, 0, 0)) << "mode " << mode << " alpha " << alpha
                                                                            << " pixel " << x;
            }
            MemBitmap filled(11, 1);
            clear(filled, makePixel(90, 120, 200, 40));
            // The fill uses one colour, pixel 5's (115, 155, 35, 128), so every filled pixel must
            // equal that colour put once on the same background.
            fillRect(filled, 0, 0, 11, 1, from.row(0)[5], alpha, mode);
            MemBitmap one(1, 1);
            clear(one, makePixel(90, 120, 200, 40));
            putPixel(one, 0, 0, from.row(0)[5], alpha, mode);
            for (int x = 0; x < 11; ++x)
                EXPECT_EQ(getPixel(filled, x, 0), getPixel(one, 0, 0)) << "fill, mode " << mode << " alpha " << alpha;
        }
    }
}

} // namespace
