#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkhost
{

// The pixels of an X window with everything drawn in its child windows, read from the X server.
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row by row, opaque
    // The size of the innermost child window: the view a plug-in put into the host's window.
    int innerWidth = 0;
    int innerHeight = 0;
};

// Reads the window (an X11 window id) from the display named by DISPLAY. False with `error` set when
// there is no display or the window cannot be read.
bool captureWindow(unsigned long window, WindowPixels& out, std::string& error);

} // namespace velkhost
