#pragma once

// The drawing primitives of the gfx function set: colour and mode, lines, rectangles, circles, arcs,
// rounded rectangles, triangles and polygons, gradients, colour transforms, pixels and the blur.
// Each draws into the image gfx_dest names, in the calling instance's gfx state.

namespace jsfx::gfx {

// Fixed argument counts; the call stands for the first argument.
double* lineto(void* context, int count, double* const* args);
double* rectto(void* context, int count, double* const* args);
double* blurto(void* context, int count, double* const* args);
double* setpixel(void* context, int count, double* const* args);
double* getpixel(void* context, int count, double* const* args);

// Variable argument counts; each returns 0.
double rect(void* context, int count, double* const* args);
double line(void* context, int count, double* const* args);
double gradrect(void* context, int count, double* const* args);
double muladdrect(void* context, int count, double* const* args);
double circle(void* context, int count, double* const* args);
double triangle(void* context, int count, double* const* args);
double roundrect(void* context, int count, double* const* args);
double arc(void* context, int count, double* const* args);
double set(void* context, int count, double* const* args);

} // namespace jsfx::gfx
