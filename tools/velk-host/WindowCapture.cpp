// Kept apart from JUCE: the X11 headers define names that collide with JUCE's.
#include "tools/velk-host/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace velkhost
{

namespace
{

// Lets unique_ptr close the display connection on every return path of captureWindow, including
// the early error returns.
struct DisplayCloser
{
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The innermost shown window below `window`, going down through the largest shown child, with its size.
void innermostSize(Display* display, Window window, int& width, int& height)
{
    // Descends at most 16 levels. At each level the viewable child with the largest area becomes
    // the next window, and its size replaces width and height. A window without viewable children
    // ends the walk, leaving the last size written, so callers prefill both values.
    for (int depth = 0; depth < 16; ++depth)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query stops the descent and keeps the sizes found so far.
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            break;
        Window largest = 0;
        long largestArea = 0;
        XWindowAttributes best {};
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && (long) attributes.width * attributes.height > largestArea)
            {
                largest = children[i];
                largestArea = (long) attributes.width * attributes.height;
                best = attributes;
            }
        }
        if (children != nullptr)
            XFree(children);
        if (largest == 0)
            break;
        window = largest;
        width = best.width;
        height = best.height;
    }
}

} // namespace

bool captureWindow(unsigned long window, WindowPixels& out, std::string& error)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (display == nullptr)
    {
        error = "no X display (set DISPLAY, e.g. run under Xvfb)";
        return false;
    }
    XWindowAttributes attributes;
    // XGetImage needs a viewable window, so an unmapped one is refused before the image is
    // requested.
    if (XGetWindowAttributes(display.get(), (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        error = "the window is not shown";
        return false;
    }
    XImage* image = XGetImage(display.get(), (Window) window, 0, 0, (unsigned) attributes.width,
                              (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        error = "the X server gave no image of the window";
        return false;
    }
    out.width = attributes.width;
    out.height = attributes.height;
    out.argb.resize((size_t) out.width * (size_t) out.height);
    // Scales the masked bits to 0..255. For a red mask of 0xf800 the shift is 11 and max is 31, so
    // 31 maps to 255 and 16 to 131. A zero mask returns 0 before the shift search, which would
    // otherwise never end.
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long max = mask >> shift;
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            // Rows are stored top to bottom at index y * width + x, with alpha forced to fully
            // opaque.
            out.argb[(size_t) y * (size_t) out.width + (size_t) x] = 0xff000000u | channel(p, image->red_mask) << 16
                                                                     | channel(p, image->green_mask) << 8
                                                                     | channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    // Defaults to the whole window, and the value stays when the window has no viewable child.
    out.innerWidth = out.width;
    out.innerHeight = out.height;
    innermostSize(display.get(), (Window) window, out.innerWidth, out.innerHeight);
    return true;
}

} // namespace velkhost
