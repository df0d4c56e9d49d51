#pragma once

// Drawing primitives. Every function takes any numbers (negative, huge, NaN, infinite, reversed
// rectangles), draws only the part inside the bitmap and never touches memory outside it. Colours are
// pixels (lice/Pixel.h); alpha is 0..1 (NaN counts as 0); mode is a blend mode of lice/Pixel.h (flags above
// the low byte are ignored here).

#include "lice/Bitmap.h"

namespace lice {

// Fills the whole bitmap with the pixel, unblended.
void clear(Bitmap& bitmap, Pixel color);

// Blends one pixel; nothing outside the bitmap.
void putPixel(Bitmap& bitmap, int x, int y, Pixel color, float alpha, int mode);
// The pixel at (x, y), 0 outside the bitmap.
Pixel getPixel(const Bitmap& bitmap, int x, int y);

// Fills the rectangle of width x height pixels at (x, y).
void fillRect(Bitmap& bitmap, int x, int y, int width, int height, Pixel color, float alpha, int mode);
// Outlines the rectangle from (x, y) to (x + width, y + height) inclusive, each pixel once: a width of w
// covers w + 1 columns.
void drawRect(Bitmap& bitmap, int x, int y, int width, int height, Pixel color, float alpha, int mode);

// Clips the line (x1, y1)-(x2, y2) to the pixels left <= x < right, top <= y < bottom, moving its ends
// along the line onto the last pixels inside. Returns false (ends unchanged) when nothing of it is inside.
bool clipLine(int& x1, int& y1, int& x2, int& y2, int left, int top, int right, int bottom);

// A line including both ends; antialiased lines (Wu) blend their two neighbouring pixels by coverage.
void line(Bitmap& bitmap, int x1, int y1, int x2, int y2, Pixel color, float alpha, int mode, bool antialias);

// Circle outline and filled circle around (cx, cy), pixel centres at integer coordinates.
void circle(Bitmap& bitmap, float cx, float cy, float radius, Pixel color, float alpha, int mode, bool antialias);
void fillCircle(Bitmap& bitmap, float cx, float cy, float radius, Pixel color, float alpha, int mode,
                bool antialias);
// Arc of the circle from angle1 to angle2 in radians, 0 pointing up and growing clockwise (on screen).
// A span of a full turn or more draws the whole circle.
void arc(Bitmap& bitmap, float cx, float cy, float radius, float angle1, float angle2, Pixel color, float alpha,
         int mode, bool antialias);
// Outline of the rectangle (x, y)..(x + width, y + height) with corners rounded by radius (limited to half the
// shorter side).
void roundRect(Bitmap& bitmap, float x, float y, float width, float height, int radius, Pixel color, float alpha,
               int mode, bool antialias);

// Filled triangle and filled convex polygon through integer points (pixel centres); each pixel once.
// A polygon that is not convex is filled row by row between its leftmost and rightmost edge crossings.
void fillTriangle(Bitmap& bitmap, int x1, int y1, int x2, int y2, int x3, int y3, Pixel color, float alpha,
                  int mode);
void fillConvexPolygon(Bitmap& bitmap, const int* xs, const int* ys, int count, Pixel color, float alpha, int mode);

// Fills the rectangle with a colour that starts at (red, green, blue, alpha) (0..1 each) in its top left
// pixel and changes by the d?dx per pixel to the right and d?dy per pixel down; each channel is clamped to
// 0..1 per pixel. The colour's alpha is the blend alpha of its pixel and also the alpha channel written.
void gradientRect(Bitmap& bitmap, int x, int y, int width, int height, float red, float green, float blue,
                  float alpha, float drdx, float dgdx, float dbdx, float dadx, float drdy, float dgdy, float dbdy,
                  float dady, int mode);

// Every channel c of the rectangle becomes clamp(c * mul + add, 0, 255); adds are in 0..255 units.
void mulAddRect(Bitmap& bitmap, int x, int y, int width, int height, float mulRed, float mulGreen, float mulBlue,
                float mulAlpha, float addRed, float addGreen, float addBlue, float addAlpha);

// Blurs the width x height rectangle of source at (srcX, srcY) into dest at (destX, destY) with a 3 x 3
// kernel (1 2 1 / 2 4 2 / 1 2 1, edges repeated). Source and destination may be the same bitmap and overlap.
void blur(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width, int height);

} // namespace lice
