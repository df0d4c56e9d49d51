/*
 * Implements the gfx drawing calls a script makes. Each call opens a GfxCall and draws into
 * call.destination(), doing nothing when that is null. Before drawing into the image a call marks
 * it dirty through GfxState::markDirty. Color, alpha and blend mode come from the state's current
 * values. The pen calls lineto, rectto and blurto work relative to gfx_x and gfx_y and then move
 * the pen to their target, but only when a destination exists. Calls returning double* hand back
 * args[0], the script's first argument variable; the others return 0.
 */
#include "jsfx/GfxDrawing.h"

#include "jsfx/GfxCall.h"
#include "jsfx/ScriptIntegers.h"
#include "lice/Draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace jsfx::gfx {

namespace {

constexpr int kMaxPolygonPoints = 512;


// Antialiasing is on unless the argument is given and 0.5 or less.
bool antialiasUnlessOff(int count, double* const* args, int i)
{
    // A NaN argument fails the <= test, so it leaves antialiasing on.
    return !(count > i && *args[i] <= 0.5);
}

// The width of a span of script numbers, truncated and made positive.
std::int32_t truncatedSpan(double from, double to)
{
    // Example: spanning from 10.7 to 3.2 gives 7, the truncated difference 7.5. Spans beyond the
    // int32 range are capped at INT32_MAX.
    const std::int64_t span = std::llabs(truncateToInt64(from - to));
    return static_cast<std::int32_t>(std::min<std::int64_t>(span, INT32_MAX));
}

// The line from (x1, y1) to (x2, y2), ends floored, drawn when some of it lies inside dest.
void drawLine(GfxState& gfx, lice::Bitmap& dest, double x1, double y1, double x2, double y2, bool antialias)
{
    int ax = floorToInt32(x1), ay = floorToInt32(y1), bx = floorToInt32(x2), by = floorToInt32(y2);
    // When the clipped line misses the image entirely, nothing is drawn and the image is not
    // marked dirty.
    if (!lice::clipLine(ax, ay, bx, by, 0, 0, dest.width(), dest.height()))
        return;
    gfx.markDirty(dest);
    lice::line(dest, ax, ay, bx, by, gfx.currentColor(), gfx.alpha(), gfx.currentMode(), antialias);
}

// The rectangle arguments (x, y, w, h), floored; false when empty.
bool floorRect(double* const* args, int& x, int& y, int& w, int& h)
{
    x = floorToInt32(*args[0]);
    y = floorToInt32(*args[1]);
    w = floorToInt32(*args[2]);
    h = floorToInt32(*args[3]);
    // Example: a width of 0.9 floors to 0, so the rectangle counts as empty and nothing is drawn.
    return w > 0 && h > 0;
}

} // namespace

double* lineto(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return args[0];
    GfxState& gfx = call.state();
    const double x = *args[0], y = *args[1];
    // Unlike antialiasUnlessOff, a NaN third argument here turns antialiasing off.
    const bool antialias = count < 3 || *args[2] > 0.5;
    // The line runs from the new point back to the current pen position. Only afterwards does the
    // pen move to the new point.
    drawLine(gfx, *dest, x, y, *gfx.gfx_x, *gfx.gfx_y, antialias);
    *gfx.gfx_x = x;
    *gfx.gfx_y = y;
    return args[0];
}

double line(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (lice::Bitmap* dest = call.destination())
        drawLine(call.state(), *dest, *args[0], *args[1], *args[2], *args[3], antialiasUnlessOff(count, args, 4));
    return 0.0;
}

double* rectto(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return args[0];
    GfxState& gfx = call.state();
    const double x = *args[0], y = *args[1];
    const double penX = *gfx.gfx_x, penY = *gfx.gfx_y;
    const double width = std::fabs(x - penX), height = std::fabs(y - penY);
    // Both spans must exceed half a pixel for anything to be drawn; the pen moves either way.
    // Example: pen (2, 2) to (10.6, 2.4) has height 0.4 and draws nothing.
    if (width > 0.5 && height > 0.5) {
        gfx.markDirty(*dest);
        // The corner is the smaller coordinate of each pair, so the rectangle can be drawn in any
        // direction from the pen. Example: pen (10, 5) to (4, 9) fills from (4, 5), 6 wide and 4
        // high.
        lice::fillRect(*dest, truncateToInt32(std::min(x, penX)), truncateToInt32(std::min(y, penY)),
                       truncateToInt32(width), truncateToInt32(height), gfx.currentColor(), gfx.alpha(),
                       gfx.currentMode());
    }
    *gfx.gfx_x = x;
    *gfx.gfx_y = y;
    return args[0];
}

double rect(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    int x, y, w, h;
    if (!floorRect(args, x, y, w, h))
        return 0.0;
    gfx.markDirty(*dest);
    // The rectangle is filled unless a fifth argument of 0.5 or less asks for an outline. The
    // outline takes w - 1 and h - 1.
    if (count < 5 || *args[4] > 0.5)
        lice::fillRect(*dest, x, y, w, h, gfx.currentColor(), gfx.alpha(), gfx.currentMode());
    else
        lice::drawRect(*dest, x, y, w - 1, h - 1, gfx.currentColor(), gfx.alpha(), gfx.currentMode());
    return 0.0;
}

double circle(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    // Unlike antialiasing, filling is off by default and needs a fourth argument above 0.5.
    const bool fill = count > 3 && *args[3] > 0.5;
    const bool antialias = antialiasUnlessOff(count, args, 4);
    gfx.markDirty(*dest);
    if (fill)
        lice::fillCircle(*dest, single(*args[0]), single(*args[1]), single(*args[2]), gfx.currentColor(), gfx.alpha(),
                         gfx.currentMode(), antialias);
    else
        lice::circle(*dest, single(*args[0]), single(*args[1]), single(*args[2]), gfx.currentColor(), gfx.alpha(),
                     gfx.currentMode(), antialias);
    return 0.0;
}

double arc(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    gfx.markDirty(*dest);
    lice::arc(*dest, single(*args[0]), single(*args[1]), single(*args[2]), single(*args[3]), single(*args[4]),
              gfx.currentColor(), gfx.alpha(), gfx.currentMode(), antialiasUnlessOff(count, args, 5));
    return 0.0;
}

double roundrect(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    // The negated tests also reject NaN sizes, drawing nothing and leaving the image unmarked.
    if (!(*args[2] > 0.0) || !(*args[3] > 0.0))
        return 0.0;
    gfx.markDirty(*dest);
    lice::roundRect(*dest, single(*args[0]), single(*args[1]), single(*args[2]), single(*args[3]),
                    truncateToInt32(*args[4]), gfx.currentColor(), gfx.alpha(), gfx.currentMode(),
                    antialiasUnlessOff(count, args, 5));
    return 0.0;
}

double triangle(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    gfx.markDirty(*dest);
    // With fewer than 8 arguments, only the first three points are used as a triangle.
    if (count < 8) {
        lice::fillTriangle(*dest, truncateToInt32(*args[0]), truncateToInt32(*args[1]), truncateToInt32(*args[2]),
                           truncateToInt32(*args[3]), truncateToInt32(*args[4]), truncateToInt32(*args[5]),
                           gfx.currentColor(), gfx.alpha(), gfx.currentMode());
        return 0.0;
    }
    // Points pair up the arguments, so an odd count ignores the last one. Example: 9 arguments
    // give 4 points. More than 512 points are cut to the first 512, which fit the fixed arrays.
    const int points = std::min(count / 2, kMaxPolygonPoints);
    int xs[kMaxPolygonPoints], ys[kMaxPolygonPoints];
    for (int i = 0; i < points; ++i) {
        xs[i] = truncateToInt32(*args[2 * i]);
        ys[i] = truncateToInt32(*args[2 * i + 1]);
    }
    lice::fillConvexPolygon(*dest, xs, ys, points, gfx.currentColor(), gfx.alpha(), gfx.currentMode());
    return 0.0;
}

double gradrect(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    int x, y, w, h;
    if (!floorRect(args, x, y, w, h))
        return 0.0;
    float values[12];
    for (int i = 0; i < 12; ++i)
        values[i] = single(optionalArgument(count, args, 8 + i, 0.0));
    gfx.markDirty(*dest);
    lice::gradientRect(*dest, x, y, w, h, single(*args[4]), single(*args[5]), single(*args[6]), single(*args[7]),
                       values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                       gfx.currentMode());
    return 0.0;
}

double muladdrect(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return 0.0;
    GfxState& gfx = call.state();
    int x, y, w, h;
    if (!floorRect(args, x, y, w, h))
        return 0.0;
    gfx.markDirty(*dest);
    // The multipliers default to 1 for alpha, and arguments 5..7 are passed as given. The added
    // terms are scaled by 255 and default to 0. Example: an add of 0.5 passes 127.5.
    lice::mulAddRect(*dest, x, y, w, h, single(*args[4]), single(*args[5]), single(*args[6]),
                     single(optionalArgument(count, args, 7, 1.0)), single(optionalArgument(count, args, 8, 0.0) * 255.0),
                     single(optionalArgument(count, args, 9, 0.0) * 255.0), single(optionalArgument(count, args, 10, 0.0) * 255.0),
                     single(optionalArgument(count, args, 11, 0.0) * 255.0));
    return 0.0;
}

double* setpixel(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return args[0];
    GfxState& gfx = call.state();
    const lice::Pixel color =
        lice::makePixel(GfxState::colorByte(*args[0]), GfxState::colorByte(*args[1]), GfxState::colorByte(*args[2]));
    gfx.markDirty(*dest);
    // The pixel goes at the pen position, and the pen does not move.
    lice::putPixel(*dest, truncateToInt32(*gfx.gfx_x), truncateToInt32(*gfx.gfx_y), color, gfx.alpha(),
                   gfx.currentMode());
    return args[0];
}

double* getpixel(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return args[0];
    GfxState& gfx = call.state();
    // The image is looked up through sourceImage with gfx_dest, so reading needs no destination
    // image. Without one, the three variables keep their values.
    const lice::Bitmap* source = gfx.sourceImage(*gfx.gfx_dest);
    if (!source)
        return args[0];
    const lice::Pixel pixel = lice::getPixel(*source, truncateToInt32(*gfx.gfx_x), truncateToInt32(*gfx.gfx_y));
    *args[0] = lice::redOf(pixel) / 255.0;
    *args[1] = lice::greenOf(pixel) / 255.0;
    *args[2] = lice::blueOf(pixel) / 255.0;
    return args[0];
}

double* blurto(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (!dest)
        return args[0];
    GfxState& gfx = call.state();
    const double x = *args[0], y = *args[1];
    const double penX = *gfx.gfx_x, penY = *gfx.gfx_y;
    const int left = truncateToInt32(std::min(x, penX)), top = truncateToInt32(std::min(y, penY));
    gfx.markDirty(*dest);
    // The blur reads from and writes to the same image, over the box between the pen and the
    // target with truncated, nonnegative spans.
    lice::blur(*dest, *dest, left, top, left, top, truncatedSpan(penX, x), truncatedSpan(penY, y));
    *gfx.gfx_x = x;
    *gfx.gfx_y = y;
    return args[0];
}

double set(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    GfxState* gfx = &call.state();
    const double r = *args[0];
    // Green and blue default to red, so a single argument sets a gray.
    const double g = optionalArgument(count, args, 1, r), b = optionalArgument(count, args, 2, r);
    const double a = optionalArgument(count, args, 3, 1.0), mode = optionalArgument(count, args, 4, 0.0);
    const double dest = optionalArgument(count, args, 5, 0.0), a2 = optionalArgument(count, args, 6, 1.0);
    // gfx_dest changes only when a sixth argument is given. The other six variables are always
    // overwritten, with 1 for both alphas and 0 for mode when left out.
    if (count >= 6)
        *gfx->gfx_dest = dest;
    *gfx->gfx_r = r;
    *gfx->gfx_g = g;
    *gfx->gfx_b = b;
    *gfx->gfx_a = a;
    *gfx->gfx_mode = mode;
    *gfx->gfx_a2 = a2;
    return 0.0;
}

} // namespace jsfx::gfx
