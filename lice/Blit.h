#pragma once

// Copying pixels from one bitmap into another. Every blit clips to the destination and reads only
// inside the source, for any numbers (NaN, infinite, huge, negative). Alpha is 0..1; mode is a blend
// mode of lice/Pixel.h plus blitFilterBilinear and blitUseSourceAlpha. Source and destination may be
// the same bitmap only for blit() (it copies through a buffer when the rectangles overlap); the callers of
// the other blits copy the source first.

#include "lice/Bitmap.h"

namespace lice {

// The pixels [x0, x1) x [y0, y1) of a source bitmap that a blit of a source rectangle reads.
struct PixelArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Every pixel the scaled, rotated and delta blits may read for the source rectangle with corners (left,
// top) and (right, bottom), in any order: from the floor of the smaller to the ceiling of the larger
// coordinate on each axis, cut to the source bitmap. Empty when a number is not finite.
PixelArea sourceReadArea(const Bitmap& source, double left, double top, double right, double bottom);

// Copies the srcWidth x srcHeight rectangle at (srcX, srcY) of source to (destX, destY), unscaled.
void blit(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int srcWidth,
          int srcHeight, float alpha, int mode);

// Draws the source rectangle (srcX, srcY, srcWidth, srcHeight), fractional and possibly partly outside the
// source, stretched into the destination rectangle (destX, destY, destWidth, destHeight). Negative widths or
// heights mirror. Nearest pixel, or bilinear with blitFilterBilinear when the size changes.
void scaledBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                float srcX, float srcY, float srcWidth, float srcHeight, float alpha, int mode);

// As scaledBlit, with the picture turned by angle radians (clockwise on screen) around the centre of the
// destination rectangle moved by (rotXOffset, rotYOffset) destination pixels. Draws inside the destination
// rectangle only. With clipToSource, points that fall outside the source rectangle are left alone;
// otherwise outside the source bitmap.
void rotatedBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                 float srcX, float srcY, float srcWidth, float srcHeight, float angle, bool clipToSource,
                 float alpha, int mode, float rotXOffset, float rotYOffset);

// Fills the destination rectangle sampling the source at (s, t): (srcX, srcY) at the rectangle's top left corner, then
// s += dsdx, t += dtdx per pixel to the right; per row down the row start moves by (dsdy, dtdy) and dsdx, dtdx
// change by dsdxdy, dtdxdy. With clipToSource, samples outside (srcX, srcY, srcWidth, srcHeight) are
// skipped; otherwise those outside the source bitmap.
void deltaBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
               float srcX, float srcY, float srcWidth, float srcHeight, double dsdx, double dtdx, double dsdy,
               double dtdy, double dsdxdy, double dtdxdy, bool clipToSource, float alpha, int mode);

// Fills the destination rectangle through a gridWidth x gridHeight grid of source points (s, t pairs, row by
// row, left to right) spread evenly over it (the outer points on its edges; one column or row stands for
// the whole width or height); the source point of each pixel is interpolated bilinearly between its four
// grid points. Points outside the source bitmap are skipped.
void transformBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                   const double* grid, int gridWidth, int gridHeight, float alpha, int mode);

} // namespace lice
