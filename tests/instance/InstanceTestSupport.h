/*
 * These are the helpers shared by the instance tests. mergedFrom parses script text as a one-file
 * effect, tryCreate compiles that into an Instance, and makeInstance also reports a compile error.
 * variable reads a VM variable by name, and evaluate compiles and runs a snippet against the
 * instance's own variables. AudioBlock owns float channels and the pointer table processBlock
 * takes, and run feeds it with a transport. Failures go through gtest's non-fatal checks and come
 * back as an empty script, a null instance or -123456, so the calling test keeps going and fails
 * on its own assertions.
 */
#pragma once

#include "jsfx/Instance.h"
#include "jsfx/MergedScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

namespace jsfx::testing {

// Builds the merged script of a one-file effect named "effect.jsfx".
inline MergedScript mergedFrom(std::string_view text)
{
    ParseResult<MergedScript> merged = buildScript(SourceBundle{"/effects/effect.jsfx", std::string(text), {}});
    // A parse failure records a test failure and yields an empty MergedScript instead of stopping
    // the test.
    EXPECT_TRUE(merged.ok()) << (merged.ok() ? "" : merged.error().message);
    return merged.ok() ? merged.value() : MergedScript{};
}

inline CreateResult tryCreate(std::string_view text)
{
    // The result is left to the caller, which is how the tests expect compile errors.
    return Instance::create(mergedFrom(text));
}

// An instance of text that must compile.
inline InstancePtr makeInstance(std::string_view text)
{
    CreateResult created = tryCreate(text);
    if (!created.ok()) {
        ADD_FAILURE() << "compile error: " << created.error().unit << ":" << created.error().line << ": "
                      << created.error().message;
        // Callers check the pointer with ASSERT_TRUE before using it.
        return nullptr;
    }
    return std::move(created).value();
}

inline double variable(Instance& instance, std::string_view name)
{
    const double* value = instance.vm().findVariable(name);
    // A missing variable reads as -123456, so it fails equality checks instead of dereferencing
    // null.
    return value ? *value : -123456.0;
}

// Compiles code in the instance's VM and runs it once; the value of its last statement.
inline double evaluate(Instance& instance, const std::string& code)
{
    // The snippet compiles into the instance's own VM, so it reads and writes the script's
    // variables. It is freed after one run.
    eel::Code* compiled = instance.vm().compile(code);
    if (!compiled) {
        ADD_FAILURE() << "cannot compile " << code << ": " << instance.vm().lastError();
        return -123456.0;
    }
    const double result = instance.vm().execute(compiled);
    instance.vm().freeCode(compiled);
    return result;
}

// Channels of float samples with the pointer table processBlock takes.
struct AudioBlock {
    AudioBlock(int channelCount, int frameCount, float value = 0.0f)
        : samples(static_cast<std::size_t>(channelCount), std::vector<float>(static_cast<std::size_t>(frameCount), value))
    {
        // The pointers are taken only after all channel vectors exist. Nothing resizes them
        // afterwards, so the pointers stay valid.
        for (std::vector<float>& channel : samples)
            pointers.push_back(channel.data());
    }

    float* const* channels() { return pointers.data(); }
    int channelCount() const { return static_cast<int>(samples.size()); }
    // The frame count comes from the first channel and is 0 when there are no channels.
    int frames() const { return samples.empty() ? 0 : static_cast<int>(samples[0].size()); }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

inline void run(Instance& instance, AudioBlock& block, const Transport& transport = {})
{
    instance.processBlock(block.channels(), block.channelCount(), block.frames(), transport);
}

} // namespace jsfx::testing
