// libQvVisa.so loaded with dlopen, as the tool loads it. The lab itself is
// the shared one (tests/support/lab.h).
#pragma once

#include "qvvisa.h"

#include <string>

// The VISA functions, looked up by name in the loaded library.
struct VisaApi {
    decltype(&viOpenDefaultRM) openDefaultRM = nullptr;
    decltype(&viFindRsrc) findRsrc = nullptr;
    decltype(&viFindNext) findNext = nullptr;
    decltype(&viOpen) open = nullptr;
    decltype(&viClose) close = nullptr;
    decltype(&viRead) read = nullptr;
    decltype(&viWrite) write = nullptr;
    decltype(&viSetAttribute) setAttribute = nullptr;
    decltype(&viGetAttribute) getAttribute = nullptr;
    decltype(&viReadSTB) readSTB = nullptr;
    decltype(&viStatusDesc) statusDesc = nullptr;
    decltype(&viClear) clear = nullptr;
    decltype(&viLock) lock = nullptr;
    decltype(&viUnlock) unlock = nullptr;

    // Loads `path`; empty on success, else why not.
    std::string load(const char *path);
};
