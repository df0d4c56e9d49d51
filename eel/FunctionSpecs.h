#pragma once

// Builders for host function registrations: each names the argument rule and how the callee takes its arguments.

#include "eel/Eel.h"

namespace eel {

// Exactly `count` arguments, passed as values.
inline FunctionSpec exactlyValues(const char* name, int count, ValueCallee callee)
{
    FunctionSpec registration;
    registration.name = name;
    registration.argCount = count;
    registration.byValue = callee;
    return registration;
}

// Exactly `count` arguments, passed as references the callee may write through.
inline FunctionSpec exactlyReferences(const char* name, int count, ReferenceCallee callee)
{
    FunctionSpec registration;
    registration.name = name;
    registration.argCount = count;
    registration.byReference = callee;
    return registration;
}

// At least `count` arguments, passed as references.
inline FunctionSpec atLeastReferences(const char* name, int count, ReferenceCallee callee)
{
    FunctionSpec registration = exactlyReferences(name, count, callee);
    registration.rule = ArgRule::AtLeast;
    return registration;
}

// Exactly `count` arguments; the call stands for the variable the callee returns.
inline FunctionSpec returningReference(const char* name, int count, ReferenceResultCallee callee,
                                            ContextKind context = ContextKind::VmContext)
{
    FunctionSpec registration;
    registration.name = name;
    registration.argCount = count;
    registration.context = context;
    registration.returnsReference = callee;
    return registration;
}

} // namespace eel
