#pragma once

// What every gfx function starts with: the calling instance's gfx state, when it has one and the
// call may use it now (see GfxState::Access).

#include "jsfx/GfxState.h"
#include "jsfx/Instance.h"

#include <optional>

namespace jsfx {

class GfxCall {
public:
    explicit GfxCall(void* context)
        : instance_(*static_cast<Instance*>(context)), state_(instance_.gfxState())
    {
        if (state_)
            access_.emplace(*state_);
    }

    // False when the instance has no gfx state, or a frame on another thread holds it.
    explicit operator bool() const { return access_ && *access_; }

    // What a call that cannot run answers: 0 without a gfx state (the script draws nothing), else
    // heldValue, the call's own failure value, while a frame on another thread holds the state.
    double failureValue(double heldValue) const { return state_ ? heldValue : 0.0; }

    GfxState& state() const { return *state_; }
    // Where a drawing call draws: the image gfx_dest names, or null when the call may not use the state
    // or gfx_dest names no image.
    lice::Bitmap* destination() const { return *this ? state_->destinationImage() : nullptr; }
    // What a measuring call measures against (see GfxState::measuringImage); null as destination() is.
    lice::Bitmap* measuringTarget() const { return *this ? state_->measuringImage() : nullptr; }
    Instance& instance() const { return instance_; }

private:
    Instance& instance_;
    GfxState* state_;
    std::optional<GfxState::Access> access_;
};

// Argument i of a call with count arguments when it has it, else fallback.
inline double optionalArgument(int count, double* const* args, int i, double fallback)
{
    return count > i ? *args[i] : fallback;
}

// A script number as the single-precision value the raster layer takes.
inline float single(double value)
{
    return static_cast<float>(value);
}

} // namespace jsfx
