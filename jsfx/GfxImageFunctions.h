#pragma once

// The image functions of the gfx function set: loading, sizing and measuring images and every blit form.
// Each reads its source image and draws into the image gfx_dest names, in the calling instance's gfx state.

namespace jsfx::gfx {

// Fixed argument counts; the call stands for the first argument.
double* getimgdim(void* context, int count, double* const* args);
double* blitext(void* context, int count, double* const* args);

// Values.
double setimgdim(void* context, int count, double* const* args);  // 1 or 0
double loadimg(void* context, int count, double* const* args);    // the slot or -1
double blit(void* context, int count, double* const* args);       // the source, or 0 when too few arguments
double deltablit(void* context, int count, double* const* args);  // 0
double transformblit(void* context, int count, double* const* args);  // 0

} // namespace jsfx::gfx
