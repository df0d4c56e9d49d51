#pragma once

// Kept apart from JUCE: the X11 headers define names that collide with JUCE's.
namespace x11errors_test {

// Whether the display named by DISPLAY can be opened.
bool displayAvailable();

// Asks the X server, on a connection of its own, about a window that does not exist and waits for the
// answer: one BadWindow error. Returns whether the request came back (and so the process lived on).
bool askAboutAMissingWindow();

} // namespace x11errors_test
