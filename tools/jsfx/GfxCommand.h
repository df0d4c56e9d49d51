#pragma once

#include <string>
#include <vector>

namespace velk::tools {

// jsfx gfx FILE --out OUT.png [--root DIR]... [--data DIR]... [--size WxH] [--scale S] [--frames N]
//               [--seconds S] [--slider N=V]... [--mouse X,Y,CAP@FRAME]... [--key CODE@FRAME]...
//               [--drop FILE@FRAME]...
// Prepares the effect at 48 kHz, runs S seconds of a test signal through it, then N frames of its @gfx
// at the size and scale with the given input, and writes the last frame as a PNG. Prints the frame
// time (mean and worst) and the sliders the script changed.
int runGfx(const std::vector<std::string>& arguments);

} // namespace velk::tools
