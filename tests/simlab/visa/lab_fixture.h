// A running qvsim with its own bus directory, HOME, TEMP and event file, and
// libQvVisa.so loaded with dlopen as the tool loads it.
#pragma once

#include "qvvisa.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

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

class Lab {
public:
    // Writes `labJson` to a fresh directory and starts qvsim on it; QVSIM_BUS,
    // HOME and TEMP of this process point into that directory too.
    std::string start(const std::string &labJson);
    void stop();
    ~Lab() { stop(); }

    const std::string &dir() const { return m_dir; }
    // The event lines so far.
    std::vector<std::string> events() const;
    // Forgets the event lines so far (waitForEvent then sees only new ones).
    void clearEvents() const;
    // Waits for an event line holding every one of `parts`; returns it or "".
    std::string waitForEvent(const std::vector<std::string> &parts, std::chrono::milliseconds limit) const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// Runs a program and waits for it; true when it exits with 0.
bool runProgram(const std::vector<std::string> &argv, std::string &output);

std::string readFile(const std::string &path);
std::string sha256Hex(const std::string &data);
