// Every entry point with random arguments, NaN, infinities and extreme values mixed in: nothing may be written
// outside the destination (guard pixels around and between its rows) and, under AddressSanitizer, nothing
// read outside any bitmap (the sources are allocated to their exact size).

#include "lice/Blit.h"
#include "lice/BuiltinFont.h"
#include "lice/Draw.h"
#include "lice/Font.h"

#include "tests/lice/GuardedBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lice;
using velk::testing::GuardedBitmap;

// Supplies the random arguments for the operations from one seeded generator. Every operation in a
// test draws from the same stream, so adding, removing or reordering an entry changes the
// arguments of every later call.
class Arguments {
public:
    explicit Arguments(unsigned seed)
        : random_(seed)
    {
    }

    float real()
    {
        // The special values are NaN, both infinities, values beyond int range, and a
        // denormal-sized value, for code that casts or rounds floats to pixel coordinates.
        static const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        0.0f,
                                        -0.5f,
                                        1e9f,
                                        -1e9f,
                                        3e38f,
                                        -3e38f,
                                        2147483648.0f,
                                        1e-30f};
        // About one call in four returns a special value. The rest fall in -40 to 120, which spans
        // both the 37x29 destination and the area around it.
        if (pick(4) == 0)
            return special[pick(sizeof(special) / sizeof(special[0]))];
        return std::uniform_real_distribution<float>(-40.0f, 120.0f)(random_);
    }
    int integer()
    {
        // Holds int extremes and large powers of two, so that coordinate sums and products can
        // overflow.
        static const int special[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1, 0, 1,
                                      1 << 30, -(1 << 30), 8192, 100000};
        if (pick(4) == 0)
            return special[pick(sizeof(special) / sizeof(special[0]))];
        return std::uniform_int_distribution<int>(-40, 120)(random_);
    }
    int mode()
    {
        static const int flags[] = {0, blitFilterBilinear, blitUseSourceAlpha, blitFilterBilinear | blitUseSourceAlpha};
        // One call in eight uses an arbitrary integer as the mode, including negative and huge
        // values. Otherwise the low bits are 0 to 5. Either way, one of the four bilinear and
        // source-alpha flag combinations is ORed on.
        return (pick(8) == 0 ? integer() : int(pick(6))) | flags[pick(4)];
    }
    Pixel pixel() { return Pixel(random_()); }
    bool flag() { return pick(2) == 0; }
    // Returns a value from 0 to n-1. Every caller here passes n of at least 2; with zero, n-1
    // would wrap to the largest size_t.
    unsigned pick(std::size_t n) { return unsigned(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }

private:
    std::mt19937 random_;
};

// A source of colour with its own alpha, exactly the size of its pixels.
class Source : public MemBitmap {
public:
    // Red reaches 22*9=198 for width 23, and alpha (x*31)&255 varies per column, so blits that use
    // source alpha meet many alpha levels.
    Source(int width, int height)
        : MemBitmap(width, height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                row(y)[x] = makePixel(x * 9, y * 7, 200, (x * 31) & 255);
    }
};

using Operation = std::function<void(Bitmap&, const Bitmap&, Arguments&)>;

// Each entry calls one drawing entry point with every argument drawn from the shared Arguments.
// C++ leaves the evaluation order of function arguments unspecified, so which random value lands
// in which parameter depends on the compiler. A failing round reproduces only with the same build.
const std::vector<std::pair<const char*, Operation>>& operations()
{
    static const std::vector<std::pair<const char*, Operation>> list = {
        {"putPixel", [](Bitmap& d, const Bitmap&, Arguments& a) { putPixel(d, a.integer(), a.integer(), a.pixel(), a.real(), a.mode()); }},
        {"getPixel", [](Bitmap& d, const Bitmap&, Arguments& a) { (void)getPixel(d, a.integer(), a.integer()); }},
        {"fillRect", [](Bitmap& d, const Bitmap&, Arguments& a) { fillRect(d, a.integer(), a.integer(), a.integer(), a.integer(), a.pixel(), a.real(), a.mode()); }},
        {"drawRect", [](Bitmap& d, const Bitmap&, Arguments& a) { drawRect(d, a.integer(), a.integer(), a.integer(), a.integer(), a.pixel(), a.real(), a.mode()); }},
        {"line", [](Bitmap& d, const Bitmap&, Arguments& a) { line(d, a.integer(), a.integer(), a.integer(), a.integer(), a.pixel(), a.real(), a.mode(), a.flag()); }},
        {"clipLine", [](Bitmap& d, const Bitmap&, Arguments& a) {
             // clipLine clips the four coordinates in place. When it returns true, the endpoints
             // must lie inside [0,width) and [0,height), so the bounds it takes are exclusive on
             // the right and bottom.
             int x1 = a.integer(), y1 = a.integer(), x2 = a.integer(), y2 = a.integer();
             if (clipLine(x1, y1, x2, y2, 0, 0, d.width(), d.height())) {
                 for (const int v : {x1, x2})
                     ASSERT_TRUE(v >= 0 && v < d.width());
                 for (const int v : {y1, y2})
                     ASSERT_TRUE(v >= 0 && v < d.height());
             }
         }},
        {"circle", [](Bitmap& d, const Bitmap&, Arguments& a) { circle(d, a.real(), a.real(), a.real(), a.pixel(), a.real(), a.mode(), a.flag()); }},
        {"fillCircle", [](Bitmap& d, const Bitmap&, Arguments& a) { fillCircle(d, a.real(), a.real(), a.real(), a.pixel(), a.real(), a.mode(), a.flag()); }},
        {"arc", [](Bitmap& d, const Bitmap&, Arguments& a) { arc(d, a.real(), a.real(), a.real(), a.real(), a.real(), a.pixel(), a.real(), a.mode(), a.flag()); }},
        {"roundRect", [](Bitmap& d, const Bitmap&, Arguments& a) { roundRect(d, a.real(), a.real(), a.real(), a.real(), a.integer(), a.pixel(), a.real(), a.mode(), a.flag()); }},
        {"fillTriangle", [](Bitmap& d, const Bitmap&, Arguments& a) { fillTriangle(d, a.integer(), a.integer(), a.integer(), a.integer(), a.integer(), a.integer(), a.pixel(), a.real(), a.mode()); }},
        {"fillConvexPolygon", [](Bitmap& d, const Bitmap&, Arguments& a) {
             // Builds 1 to 12 vertices, so degenerate one- and two-point polygons are covered.
             std::vector<int> xs(1 + a.pick(12)), ys(xs.size());
             for (std::size_t i = 0; i < xs.size(); ++i)
                 xs[i] = a.integer(), ys[i] = a.integer();
             fillConvexPolygon(d, xs.data(), ys.data(), int(xs.size()), a.pixel(), a.real(), a.mode());
         }},
        {"gradientRect", [](Bitmap& d, const Bitmap&, Arguments& a) { gradientRect(d, a.integer(), a.integer(), a.integer(), a.integer(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.mode()); }},
        {"mulAddRect", [](Bitmap& d, const Bitmap&, Arguments& a) { mulAddRect(d, a.integer(), a.integer(), a.integer(), a.integer(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real()); }},
        {"blur", [](Bitmap& d, const Bitmap& s, Arguments& a) { blur(d, a.flag() ? d : s, a.integer(), a.integer(), a.integer(), a.integer(), a.integer(), a.integer()); }},
        {"blit", [](Bitmap& d, const Bitmap& s, Arguments& a) { blit(d, a.flag() ? d : s, a.integer(), a.integer(), a.integer(), a.integer(), a.integer(), a.integer(), a.real(), a.mode()); }},
        {"scaledBlit", [](Bitmap& d, const Bitmap& s, Arguments& a) { scaledBlit(d, s, a.integer(), a.integer(), a.integer(), a.integer(), a.real(), a.real(), a.real(), a.real(), a.real(), a.mode()); }},
        {"rotatedBlit", [](Bitmap& d, const Bitmap& s, Arguments& a) { rotatedBlit(d, s, a.integer(), a.integer(), a.integer() % 300, a.integer() % 300, a.real(), a.real(), a.real(), a.real(), a.real(), a.flag(), a.real(), a.mode(), a.real(), a.real()); }},
        {"deltaBlit", [](Bitmap& d, const Bitmap& s, Arguments& a) { deltaBlit(d, s, a.integer(), a.integer(), a.integer(), a.integer(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real(), a.real() / 100, a.real() / 100, a.flag(), a.real(), a.mode()); }},
        {"transformBlit", [](Bitmap& d, const Bitmap& s, Arguments& a) {
             // w and h each range over 0 to 3, and the grid holds 2*w*h+1 doubles. For example,
             // w=3 and h=2 give 13 entries. With a zero dimension it still has one element, so
             // data() is never null.
             const int w = int(a.pick(4)), h = int(a.pick(4));
             std::vector<double> grid(std::size_t(2 * w * h) + 1);
             for (double& v : grid)
                 v = a.real();
             transformBlit(d, s, a.integer(), a.integer(), a.integer(), a.integer(), grid.data(), w, h, a.real(), a.mode());
         }},
        {"drawChar", [](Bitmap& d, const Bitmap&, Arguments& a) { drawChar(d, a.integer(), a.integer(), static_cast<unsigned char>(a.pick(256)), a.pixel(), a.real(), a.mode()); }},
        {"cachedFont", [](Bitmap& d, const Bitmap&, Arguments& a) {
             // The heights include zero and a negative value next to ordinary sizes.
             static const int heights[] = {1, 5, 13, 40, 0, -3};
             FontRequest request;
             request.height = heights[a.pick(6)];
             request.weight = a.flag() ? 700 : 400;
             request.italic = a.flag();
             request.underline = a.flag();
             CachedFont font;
             // Any of 1024 flag combinations may be passed as the font flags.
             font.setFont(createNativeFont(request), int(a.pick(0x400)));
             font.setTextColor(a.pixel());
             font.setCombineMode(a.mode(), a.real());
             // The texts include an empty string, embedded and trailing newlines, and bytes
             // outside ASCII.
             static const char* const texts[] = {"Ab\ny", "", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xFF\xC3", "x\n\n"};
             const char* text = texts[a.pick(5)];
             TextRect r{a.integer(), a.integer(), a.integer(), a.integer()};
             // The length runs from -1 to strlen(text). For "Ab\ny" pick(6) yields 0..5, giving
             // -1..4.
             font.drawText(d, text, int(a.pick(std::strlen(text) + 2)) - 1, r, a.integer());
         }},
    };
    return list;
}

// Runs each of the 22 operations for 400 rounds on a fresh 37x29 GuardedBitmap, alternating its
// third constructor argument between rounds. The blur and blit entries sometimes pass the
// destination as its own source.
TEST(Property, NoOperationWritesOutsideTheDestination)
{
    const Source source(23, 17);
    Arguments arguments(20261212);
    for (const auto& [name, operation] : operations()) {
        for (int round = 0; round < 400; ++round) {
            GuardedBitmap dest(37, 29, round % 2 == 1);
            operation(dest, source, arguments);
            ASSERT_TRUE(dest.guardsIntact()) << name << " round " << round;
        }
    }
}

// The 15x12 window at (10,8) covers parent columns 10 to 24 and rows 8 to 19. Every pixel outside
// it must keep the parent's starting value, so no operation may reach past a SubBitmap's edges
// into its parent.
TEST(Property, SubBitmapsKeepDrawingInsideTheirWindow)
{
    const Source source(9, 30);
    Arguments arguments(7);
    for (const auto& [name, operation] : operations()) {
        for (int round = 0; round < 200; ++round) {
            GuardedBitmap parent(40, 30, round % 2 == 1);
            SubBitmap window(parent, 10, 8, 15, 12);
            operation(window, source, arguments);
            ASSERT_TRUE(parent.guardsIntact()) << name << " round " << round;
            for (int y = 0; y < parent.height(); ++y)
                for (int x = 0; x < parent.width(); ++x)
                    if (x < 10 || x >= 25 || y < 8 || y >= 20) {
                        ASSERT_EQ(parent.row(y)[x], 0xFF102030u) << name << " round " << round << " at " << x << "," << y;
                    }
        }
    }
}

// The test has no assertion of its own. It passes when no operation crashes or trips the
// assertions inside the clipLine entry, with the empty bitmap used both as destination and as
// source.
TEST(Property, EmptyBitmapsTakeEverything)
{
    MemBitmap empty;
    const Source source(4, 4);
    Arguments arguments(99);
    for (const auto& [name, operation] : operations())
        for (int round = 0; round < 50; ++round) {
            operation(empty, source, arguments);
            operation(empty, empty, arguments);
        }
}

} // namespace
