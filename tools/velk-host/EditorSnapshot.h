#pragma once

#include "tools/velk-host/HostOptions.h"
#include "tools/velk-host/PluginSession.h"

namespace velkhost
{

// Opens the plug-in's own window through its VST3 view as a DAW does, sizes it, writes a PNG of what it
// shows and closes it, `editorCycles` times, while a second thread keeps processing `input` in a loop.
// Prints the window's size and how many colours it shows. Returns 0 when every cycle opened a window of
// the requested size that is not blank.
int runEditorSnapshot(PluginSession& session, const HostOptions& options, const juce::AudioBuffer<float>& input);

} // namespace velkhost
