#pragma once

// Runs an effect's @gfx frames without a window, as the gfx view would: for the gfx subcommand, the
// corpus tests and the benchmarks.

#include "jsfx/DataFileLookup.h"
#include "jsfx/EffectLoader.h"
#include "lice/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velk::tools {

// Input that reaches the script before frame `frame` (1 is the first frame).
struct GfxMouseEvent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cap = 0;
    int frame = 1;
};

struct GfxKeyEvent {
    std::int32_t code = 0;
    int frame = 1;
};

struct GfxDropEvent {
    std::string file;  // UTF-8
    int frame = 1;
};

struct GfxRunOptions {
    std::string file;  // UTF-8
    jsfx::PathList roots;
    jsfx::PathList dataFolders;
    std::int32_t width = 640;
    std::int32_t height = 400;
    double scale = 1.0;
    int frames = 2;
    double seconds = 0.5;  // of the test signal run through the audio sections before the frames
    std::vector<std::pair<std::int32_t, double>> sliders;
    std::vector<GfxMouseEvent> mouse;  // the mouse stays where the last event put it
    std::vector<GfxKeyEvent> keys;
    std::vector<GfxDropEvent> drops;   // the drops of one frame replace the list together
};

struct GfxRunResult {
    std::string loadError;                  // the load failure as the plug-in shows it; empty when loaded
    bool hasGfx = false;                    // the effect has @gfx code
    std::string gfxError;                   // the @gfx compile error
    std::unique_ptr<lice::MemBitmap> frame; // the last frame, opaque; null when no frame ran
    std::vector<double> frameSeconds;       // the time of each frame
    std::vector<std::pair<std::int32_t, double>> changedSliders;  // sliders the script changed, last values
    std::vector<std::string> menus;         // texts of the menus the script opened (answered with 0)
};

GfxRunResult runGfxEffect(const GfxRunOptions& options);

// The first steps of runGfxEffect: the effect loaded and prepared at 48 kHz as the plug-in does.
jsfx::Result<jsfx::InstancePtr, jsfx::EffectLoadFailure> loadGfxEffect(const GfxRunOptions& options);
// Runs seconds of the stereo test signal through the effect's audio sections.
void runTestSignal(jsfx::Instance& instance, double seconds);

// The frame's rows copied top row first into a bitmap of its own, alpha made opaque as the view
// shows it.
std::unique_ptr<lice::MemBitmap> copyFrame(const std::uint32_t* topRow, std::int32_t width, std::int32_t height,
                                           std::int32_t rowSpan);
// The same into a bitmap of the frame's size.
void copyFrameInto(lice::Bitmap& copy, const std::uint32_t* topRow, std::int32_t rowSpan);

} // namespace velk::tools
