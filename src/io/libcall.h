// The one way into a driver library: every call looks its function up by its
// exported name at the moment of the call and calls it at once; no function
// pointer is kept. A library that is missing or not loaded, or that lacks the
// function, makes the call fail with the caller's "failed" value instead.
#pragma once

#include <wx/dynlib.h>

template <class Fn> Fn LookUpFunction(wxDynamicLibrary *lib, const char *name)
{
    if (!lib || !lib->IsLoaded())
        return nullptr;
    // Quietly: the toolkit's own lookup would report a missing name in a
    // message box, also in a silent run.
    return reinterpret_cast<Fn>(lib->RawGetSymbol(name));
}

// Calls `name` with `args`, or gives `failed` when it cannot be resolved.
template <class Fn, class Result, class... Args>
Result CallFunction(wxDynamicLibrary *lib, const char *name, Result failed, Args... args)
{
    const Fn fn = LookUpFunction<Fn>(lib, name);
    return fn ? fn(args...) : failed;
}
