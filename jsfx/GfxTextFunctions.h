#pragma once

// The text functions of the gfx function set (fonts, drawing and measuring characters, numbers and
// strings) and strcpy_fromslider, which needs no gfx state.

namespace jsfx::gfx {

// Fixed argument counts; the call stands for the first argument.
double* drawnumber(void* context, int count, double* const* args);
double* drawchar(void* context, int count, double* const* args);
double* measurestr(void* context, int count, double* const* args);
double* measurechar(void* context, int count, double* const* args);

// Values.
double strcpyFromSlider(void* context, int count, double* const* args);  // the first argument
double drawstr(void* context, int count, double* const* args);           // the first argument
double printf(void* context, int count, double* const* args);            // the first argument (0 without gfx)
double setfont(void* context, int count, double* const* args);           // 1 or 0
double getfont(void* context, int count, double* const* args);           // the active slot or -1

} // namespace jsfx::gfx
