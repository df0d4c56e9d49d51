// The host function set: time, sliders, samples, files, and the functions a script may call that this
// host answers with a constant (MIDI, pin mapping, host placement).

#include "eel/FunctionSpecs.h"
#include "jsfx/FileFunctions.h"
#include "jsfx/Instance.h"
#include "jsfx/ScriptApi.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace jsfx {

namespace {

// Build sets the VM context to the Instance, so every function here casts the context back to it.
Instance& instanceOf(void* context)
{
    return *static_cast<Instance*>(context);
}

// slider(i) and spl(i) take the argument + 0.0001 truncated toward zero; anything that does not land
// in the valid range (NaN included) is reported as out of range.
bool tolerantIndex(double argument, int lowest, int highest, std::int32_t& index)
{
    // The small bias keeps values such as 2.99995 from truncating one too low: that value becomes
    // 3.00005 and truncates to 3. A value of 0.5 truncates to 0, so slider(0.5) is out of range.
    const double shifted = std::trunc(argument + 0.0001);
    // The negated comparison also rejects NaN, because any comparison with NaN is false.
    if (!(shifted >= lowest && shifted <= highest))
        return false;
    index = static_cast<std::int32_t>(shifted);
    return true;
}

double timeNow(void*, int count, double* const* args)
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Wall-clock seconds since the epoch, truncated to whole seconds.
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    if (count > 0)
        *args[0] = seconds;
    return seconds;
}

double timePrecise(void*, int count, double* const* args)
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // A steady clock with nanosecond resolution, so the result has a fraction. It is meant for
    // measuring intervals, not for telling the time of day.
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
    if (count > 0)
        *args[0] = seconds;
    return seconds;
}

double sliderChange(void* context, int, double* const* args)
{
    // The pointer itself is passed on, because markSliderChanged either matches it against a
    // slider variable or reads its value as a bit mask.
    instanceOf(context).markSliderChanged(args[0]);
    return *args[0];
}

// slider_show always reports 1 and slider_next_chg always reports -1, whatever the arguments.
double sliderShow(void*, int, double* const*) { return 1.0; }
double sliderNextChange(void*, int, double* const*) { return -1.0; }
double answerZero(void*, int, double* const*) { return 0.0; }

double* sliderByNumber(void* context, int, double* const* args)
{
    Instance& instance = instanceOf(context);
    std::int32_t n = 0;
    // Slider numbers run from 1 to kSliderCount.
    if (tolerantIndex(*args[0], 1, kSliderCount, n))
        return instance.sliderVariable(n);
    // An out-of-range number returns the scratch variable, so reads and writes hit a spare cell
    // instead of a slider.
    return instance.scratchVariable();
}

double* splByNumber(void* context, int, double* const* args)
{
    Instance& instance = instanceOf(context);
    std::int32_t i = 0;
    // spl indices run from 0 to kSplCount - 1, which is the same 0-based numbering as the spl
    // variables.
    if (tolerantIndex(*args[0], 0, kSplCount - 1, i))
        return instance.splVariable(i);
    return instance.scratchVariable();
}

double fileVarFunction(void* context, int, double* const* args)
{
    return fileVar(instanceOf(context), *args[0], *args[1]);
}

// Functions registered with exactlyValues receive their arguments as plain values, not as pointers
// to variables.
double fileMemFunction(void* context, const double* args)
{
    return fileMem(instanceOf(context), args[0], args[1], args[2]);
}

double fileAvailFunction(void* context, const double* args) { return fileAvail(instanceOf(context), args[0]); }

double fileOpenFunction(void* context, int, double* const* args) { return fileOpen(instanceOf(context), args[0]); }

double fileCloseFunction(void* context, const double* args) { return fileClose(instanceOf(context), args[0]); }

double fileRewindFunction(void* context, const double* args) { return fileRewind(instanceOf(context), args[0]); }

double fileRiffFunction(void* context, int, double* const* args)
{
    return fileRiff(instanceOf(context), *args[0], *args[1], *args[2]);
}

double fileTextFunction(void* context, const double* args) { return fileText(instanceOf(context), args[0]); }

} // namespace

void registerHostFunctions()
{
    eel::FunctionTable& table = eel::globalFunctions();
    // slider_automate shares sliderchange's handler. file_string is accepted but always answers 0.
    const eel::FunctionSpec registrations[] = {
        eel::atLeastReferences("time", 0, timeNow),
        eel::atLeastReferences("time_precise", 0, timePrecise),
        eel::atLeastReferences("sliderchange", 1, sliderChange),
        eel::atLeastReferences("slider_automate", 1, sliderChange),
        eel::atLeastReferences("slider_show", 1, sliderShow),
        eel::atLeastReferences("slider_next_chg", 1, sliderNextChange),
        eel::returningReference("slider", 1, sliderByNumber),
        eel::returningReference("spl", 1, splByNumber),
        eel::exactlyReferences("file_var", 2, fileVarFunction),
        eel::exactlyValues("file_mem", 3, fileMemFunction),
        eel::exactlyValues("file_avail", 1, fileAvailFunction),
        eel::atLeastReferences("file_open", 1, fileOpenFunction),
        eel::exactlyValues("file_close", 1, fileCloseFunction),
        eel::exactlyValues("file_rewind", 1, fileRewindFunction),
        eel::exactlyReferences("file_riff", 3, fileRiffFunction),
        eel::exactlyValues("file_text", 1, fileTextFunction),
        eel::atLeastReferences("file_string", 2, answerZero),
    };
    // Every entry goes into the global function table, which all instances share.
    for (const eel::FunctionSpec& registration : registrations)
        table.add(registration);

    // Calls this host accepts and answers with 0.
    for (const char* name : {"midirecv", "midisend", "midisend_buf", "midisend_str", "midirecv_buf", "midirecv_str",
                             "midisyx", "get_host_numchan", "set_host_numchan", "get_pin_mapping",
                             "set_pin_mapping", "get_pinmapper_flags", "set_pinmapper_flags",
                             "get_host_placement", "export_buffer_to_project"})
        table.add(eel::atLeastReferences(name, 0, answerZero));
}

} // namespace jsfx
