/*
 * Loads the VISA library with dlopen and fills VisaApi's fourteen function pointers by their
 * symbol names. load returns an empty string when every symbol is found; otherwise it returns the
 * dlopen or dlsym error text.
 */
#include "lab_fixture.h"

#include <dlfcn.h>

namespace {

// dlsym yields a data pointer, so it is cast to the member's function-pointer type. The return
// value reports only whether the symbol was found.
template <class Fn> bool lookupSymbol(void *lib, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(::dlsym(lib, name));
    return fn != nullptr;
}

} // namespace

std::string VisaApi::load(const char *path) {
    // RTLD_NOW resolves every symbol the library needs at load time, so an unresolved dependency
    // fails here rather than at a later call.
    void *lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return std::string("dlopen failed: ") + ::dlerror();
    // The && chain stops at the first missing symbol. dlerror then describes that symbol, and the
    // members after it keep their nullptr.
    bool ok = lookupSymbol(lib, "viOpenDefaultRM", openDefaultRM) && lookupSymbol(lib, "viFindRsrc", findRsrc) &&
              lookupSymbol(lib, "viFindNext", findNext) && lookupSymbol(lib, "viOpen", open) &&
              lookupSymbol(lib, "viClose", close) && lookupSymbol(lib, "viRead", read) &&
              lookupSymbol(lib, "viWrite", write) && lookupSymbol(lib, "viSetAttribute", setAttribute) &&
              lookupSymbol(lib, "viGetAttribute", getAttribute) && lookupSymbol(lib, "viReadSTB", readSTB) &&
              lookupSymbol(lib, "viStatusDesc", statusDesc) && lookupSymbol(lib, "viClear", clear) &&
              lookupSymbol(lib, "viLock", lock) && lookupSymbol(lib, "viUnlock", unlock);
    return ok ? std::string() : std::string("a VISA function is missing: ") + ::dlerror();
}
