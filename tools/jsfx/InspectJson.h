#pragma once

#include "jsfx/Script.h"

#include <string>

namespace velk::tools {

// The merged script as JSON: its header, the defined sliders with every field, and each section's
// line count and source map.
std::string mergedScriptJson(const jsfx::MergedScript& script);

// {"line": ..., "message": ...}
std::string parseErrorJson(const jsfx::ParseError& error);

} // namespace velk::tools
