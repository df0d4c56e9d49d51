#pragma once

// Instances with @gfx code and frames run on them, for the gfx tests.

#include "jsfx/Instance.h"
#include "tests/instance/InstanceTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tools/jsfx/GfxRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace jsfx::testing {

// An effect whose @init and @gfx sections hold the given code.
inline InstancePtr gfxInstance(const std::string& gfx, const std::string& init = "")
{
    return makeInstance("desc:gfx test\nslider1:0<0,1,0.01>one\nslider2:0<0,1,0.01>two\n@init\n" + init +
                        "\n@gfx 64 48\n" + gfx + "\n");
}

inline GfxFrameInput viewOf(std::int32_t width, std::int32_t height, double scale = 1.0)
{
    GfxFrameInput input;
    input.width = width;
    input.height = height;
    input.scale = scale;
    return input;
}

// What one frame handed back.
struct Frame {
    const std::uint32_t* top = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowSpan = 0;

    explicit operator bool() const { return top != nullptr; }
    std::uint32_t at(int x, int y) const { return top[static_cast<std::ptrdiff_t>(y) * rowSpan + x]; }
};

inline Frame runFrame(Instance& instance, const GfxFrameInput& input = viewOf(64, 48))
{
    Frame frame;
    frame.top = instance.runGfxFrame(input, frame.width, frame.height, frame.rowSpan);
    return frame;
}

// One frame of the view compared with a reference picture of the source tree (tests/support/GoldenImage.h).
inline ::testing::AssertionResult frameMatchesGolden(Instance& instance, const GfxFrameInput& input,
                                                     const std::string& golden, int tolerance = 2)
{
    const Frame frame = runFrame(instance, input);
    if (!frame)
        return ::testing::AssertionFailure() << "no frame";
    const auto picture = velk::tools::copyFrame(frame.top, frame.width, frame.height, frame.rowSpan);
    return velk::testing::matchesGolden(*picture, golden, tolerance);
}

// The colour channels of a pixel, alpha left out.
inline std::uint32_t rgb(std::uint32_t pixel)
{
    return pixel & 0xFFFFFFu;
}

} // namespace jsfx::testing
