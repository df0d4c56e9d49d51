#pragma once

// Kept free of X11 and JUCE headers so that any program can include it.

#include <string>

namespace velk::tools {

// Makes X protocol errors harmless in this process, as JUCE does for its stand-alone applications: Xlib's
// default handler ends the process on any error, even the BadWindow of another program's window that
// closed while JUCE walked the window tree, or the BadAtom JUCE causes on a server without a window
// manager. Each error is recorded; the first of each kind (error and request) is also written to stderr
// when `report` is set. Call it at the start of main, before JUCE opens the display; calling it again
// only changes `report`.
void keepRunningOnXErrors(bool report = true);

// The X errors seen since keepRunningOnXErrors, and the text of the last one ("" when none).
int xErrorCount();
std::string lastXError();

} // namespace velk::tools
