#pragma once

// The gfx function set scripts call to draw their interface and read the view's input.

namespace jsfx {

// Registers strcpy_fromslider and the gfx functions as global functions, in their fixed order.
// Called once, by the script API registration.
void registerGfxFunctions();

} // namespace jsfx
