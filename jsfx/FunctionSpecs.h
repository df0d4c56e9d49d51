#pragma once

// Specs for the script functions this host registers: each builder names the argument rule and how the
// callee takes its arguments.

#include "eel/Eel.h"

namespace jsfx {

// Exactly `count` arguments, passed as values.
inline eel::FunctionSpec exactlyValues(const char* name, int count, eel::ValueCallee callee)
{
    eel::FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.byValue = callee;
    return spec;
}

// Exactly `count` arguments, passed as references the callee may write through.
inline eel::FunctionSpec exactlyReferences(const char* name, int count, eel::ReferenceCallee callee)
{
    eel::FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.byReference = callee;
    return spec;
}

// At least `count` arguments, passed as references.
inline eel::FunctionSpec atLeastReferences(const char* name, int count, eel::ReferenceCallee callee)
{
    eel::FunctionSpec spec = exactlyReferences(name, count, callee);
    spec.rule = eel::ArgRule::AtLeast;
    return spec;
}

// Exactly `count` arguments; the call stands for the variable the callee returns.
inline eel::FunctionSpec returningReference(const char* name, int count, eel::ReferenceResultCallee callee,
                                            eel::ContextKind context = eel::ContextKind::VmContext)
{
    eel::FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.context = context;
    spec.returnsReference = callee;
    return spec;
}

} // namespace jsfx
