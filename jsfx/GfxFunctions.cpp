// The gfx function set: registration in its fixed order, and the functions that read the view's
// input (keys, view status, dropped files) and reach the view (menus, cursors).

#include "jsfx/GfxFunctions.h"

#include "eel/FunctionSpecs.h"
#include "jsfx/GfxCall.h"
#include "jsfx/GfxDrawing.h"
#include "jsfx/GfxImageFunctions.h"
#include "jsfx/GfxTextFunctions.h"
#include "jsfx/ScriptIntegers.h"
#include "jsfx/StringContext.h"

#include <mutex>
#include <string>

namespace jsfx {

namespace {

using StringLock = std::lock_guard<std::recursive_mutex>;

// Either value, given as gfx_getchar's first argument, asks for the view status instead of a key,
// and both are handled alike.
constexpr double kViewStatusRequest = 65536.0;
constexpr double kViewStatusRequestAlias = 65537.0;

// The button face of the usual light desktop theme, RGB(240, 240, 240).
constexpr double kButtonFaceColor = 240.0 * 65536.0 + 240.0 * 256.0 + 240.0;

// wantsKeys is set on every call, status requests included. A second argument, when given, is
// zeroed first and only gets a value when a key is taken, so status requests and ignored requests
// leave it at 0.
double getchar(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return -1.0;
    GfxState& gfx = call.state();
    Instance& instance = call.instance();
    gfx.wantsKeys.store(true);
    if (count > 1)
        *args[1] = 0.0;
    // Published scripts call gfx_getchar() without arguments to read the next key.
    const double c = count > 0 ? *args[0] : 0.0;
    // The status is a bit sum: 1 always, plus 2 when the view has focus, plus 4 when it is
    // showing. For example, focused but hidden gives 1 + 2 = 3.
    if (c == kViewStatusRequest || c == kViewStatusRequestAlias)
        return 1.0 + (instance.viewFocused().load() ? 2.0 : 0.0) + (instance.viewShowing().load() ? 4.0 : 0.0);
    // Any other first argument of 2 or more yields 0 without reading the key queue. Values below
    // 2, including the 0 used when no argument is given, read the next key.
    if (c >= 2.0)
        return 0.0;
    // The key that take() gives is both returned and stored in the second argument.
    const double key = instance.keyQueue().take();
    if (count > 1)
        *args[1] = key;
    return key;
}

// A negative index empties the dropped-file list, and an index past the end returns 0. For a valid
// index, the return is 1 even when the second argument resolves to no string; in that case nothing
// is copied.
double getdropfile(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    GfxState& gfx = call.state();
    const std::int32_t n = truncateToInt32(*args[0]);
    if (n < 0) {
        gfx.droppedFiles.clear();
        return 0.0;
    }
    if (static_cast<std::size_t>(n) >= gfx.droppedFiles.size())
        return 0.0;
    if (count > 1) {
        StringContext& strings = *call.instance().stringContext();
        // The lock is held across both the resolve and the assignment, so the string is written
        // under the same lock it was found under.
        StringLock lock(strings.lock());
        if (ScriptString* target = strings.resolve(*args[1], true, true).object)
            *target = gfx.droppedFiles[static_cast<std::size_t>(n)];
    }
    return 1.0;
}

// Menus and cursors reach the view only from inside a frame on its thread: from the audio thread a
// callback would run the view's code there and race with the view replacing its callbacks.
double showmenu(void* context, int, double* const* args)
{
    // A failed GfxCall returns 0, the same as a call made outside a frame or with no menu callback
    // set.
    GfxCall call(context);
    if (!call || !call.state().inFrameOnThisThread())
        return 0.0;
    GfxState& gfx = call.state();
    // A copy: the view may replace its callbacks while the menu is open.
    const auto showMenu = call.instance().hostCallbacks().showMenu;
    if (!showMenu)
        return 0.0;
    std::string menu;
    {
        StringContext& strings = *call.instance().stringContext();
        StringLock lock(strings.lock());
        // The text is resolved read-only. A value that names no string gives no text, and the call
        // then returns 0 without showing a menu.
        const ResolvedString text = strings.resolve(*args[0], false, false);
        if (!text.text)
            return 0.0;
        // The text is copied out so that the string lock is released before showMenu runs.
        menu = *text.text;
    }
    // The menu opens at gfx_x, gfx_y passed through truncateToInt32, and the item number the
    // callback gives back is the result.
    return showMenu(menu, truncateToInt32(*gfx.gfx_x), truncateToInt32(*gfx.gfx_y));
}

// This takes the Instance straight from context rather than through GfxCall, and only needs a gfx
// state that is in a frame on this thread. When no callback is set, nothing happens; the result is
// always 0.
double setcursor(void* context, int, double* const* args)
{
    Instance& instance = *static_cast<Instance*>(context);
    GfxState* gfx = instance.gfxState();
    if (!gfx || !gfx->inFrameOnThisThread())
        return 0.0;
    if (const auto& setCursor = instance.hostCallbacks().setCursor)
        setCursor(truncateToInt32(*args[0]));
    return 0.0;
}

// All arguments are ignored and the same colour is returned every time.
double getsyscol(void*, int, double* const*)
{
    return kButtonFaceColor;
}

} // namespace

void registerGfxFunctions()
{
    // This list is the registration order. The two gfx_lineto entries register a 3-argument and a
    // 2-argument form of the same function, and strcpy_fromslider is registered here alongside the
    // gfx functions.
    const eel::FunctionSpec registrations[] = {
        eel::atLeastReferences("strcpy_fromslider", 2, gfx::strcpyFromSlider),
        eel::returningReference("gfx_lineto", 3, gfx::lineto),
        eel::returningReference("gfx_lineto", 2, gfx::lineto),
        eel::returningReference("gfx_rectto", 2, gfx::rectto),
        eel::atLeastReferences("gfx_rect", 4, gfx::rect),
        eel::atLeastReferences("gfx_line", 4, gfx::line),
        eel::atLeastReferences("gfx_gradrect", 8, gfx::gradrect),
        eel::atLeastReferences("gfx_muladdrect", 7, gfx::muladdrect),
        eel::atLeastReferences("gfx_deltablit", 9, gfx::deltablit),
        eel::exactlyReferences("gfx_transformblit", 8, gfx::transformblit),
        eel::atLeastReferences("gfx_circle", 3, gfx::circle),
        eel::atLeastReferences("gfx_triangle", 6, gfx::triangle),
        eel::atLeastReferences("gfx_roundrect", 5, gfx::roundrect),
        eel::atLeastReferences("gfx_arc", 5, gfx::arc),
        eel::returningReference("gfx_blurto", 2, gfx::blurto),
        eel::exactlyReferences("gfx_showmenu", 1, showmenu),
        eel::atLeastReferences("gfx_setcursor", 1, setcursor),
        eel::returningReference("gfx_drawnumber", 2, gfx::drawnumber),
        eel::returningReference("gfx_drawchar", 1, gfx::drawchar),
        eel::atLeastReferences("gfx_drawstr", 1, gfx::drawstr),
        eel::returningReference("gfx_measurestr", 3, gfx::measurestr),
        eel::returningReference("gfx_measurechar", 3, gfx::measurechar),
        eel::atLeastReferences("gfx_printf", 1, gfx::printf),
        eel::returningReference("gfx_setpixel", 3, gfx::setpixel),
        eel::returningReference("gfx_getpixel", 3, gfx::getpixel),
        eel::returningReference("gfx_getimgdim", 3, gfx::getimgdim),
        eel::exactlyReferences("gfx_setimgdim", 3, gfx::setimgdim),
        eel::exactlyReferences("gfx_loadimg", 2, gfx::loadimg),
        eel::returningReference("gfx_blitext", 3, gfx::blitext),
        eel::atLeastReferences("gfx_blit", 1, gfx::blit),
        eel::atLeastReferences("gfx_setfont", 1, gfx::setfont),
        eel::atLeastReferences("gfx_getfont", 0, gfx::getfont),
        eel::atLeastReferences("gfx_set", 1, gfx::set),
        eel::atLeastReferences("gfx_getdropfile", 1, getdropfile),
        eel::atLeastReferences("gfx_getsyscol", 0, getsyscol),
        eel::atLeastReferences("gfx_getchar", 0, getchar),
    };
    // Specs are added to the global table one by one, in list order.
    eel::FunctionTable& table = eel::globalFunctions();
    for (const eel::FunctionSpec& registration : registrations)
        table.add(registration);
}

} // namespace jsfx
