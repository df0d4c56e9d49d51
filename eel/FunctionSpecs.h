#pragma once

// Builders for host function specs: each names the argument rule and how the callee takes its arguments.

#include "eel/Eel.h"

namespace eel {

// Exactly `count` arguments, passed as values.
inline FunctionSpec exactlyValues(const char* name, int count, ValueCallee callee)
{
    FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.byValue = callee;
    return spec;
}

// Exactly `count` arguments, passed as references the callee may write through.
inline FunctionSpec exactlyReferences(const char* name, int count, ReferenceCallee callee)
{
    FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.byReference = callee;
    return spec;
}

// At least `count` arguments, passed as references.
inline FunctionSpec atLeastReferences(const char* name, int count, ReferenceCallee callee)
{
    FunctionSpec spec = exactlyReferences(name, count, callee);
    spec.rule = ArgRule::AtLeast;
    return spec;
}

// Exactly `count` arguments; the call stands for the variable the callee returns.
inline FunctionSpec returningReference(const char* name, int count, ReferenceResultCallee callee,
                                            ContextKind context = ContextKind::VmContext)
{
    FunctionSpec spec;
    spec.name = name;
    spec.argCount = count;
    spec.context = context;
    spec.returnsReference = callee;
    return spec;
}

} // namespace eel
