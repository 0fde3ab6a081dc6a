// A private folder per test, removed afterwards; it serves as HOME and TEMP so
// runs never meet each other's settings or logs.
#pragma once

#include "process.h"

#include <optional>
#include <string>

namespace testsupport {

class ScratchDir {
public:
    // Throws when the folder cannot be made: a test must never fall back to
    // writing at the file-system root or into the real HOME.
    ScratchDir();
    // Puts back what ApplyIsolatedEnv changed, then removes the folder.
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }
    // HOME, TEMP, XDG_CONFIG_HOME and XDG_STATE_HOME (the update history)
    // inside this folder, TMP unset.
    Env IsolatedEnv() const;
    // The same, set in this very process (for tests that build windows or
    // settings objects in-process) until this folder goes.
    void ApplyIsolatedEnv();

private:
    std::string m_path;
    // The variables as they were before ApplyIsolatedEnv (nullopt: unset).
    std::optional<std::map<std::string, std::optional<std::string>>> m_savedEnv;
};

// Puts the always-full character device (major 1, minor 7) at `path`: every
// write to it fails with "no space left". False where devices cannot be made
// (making one needs root).
bool MakeFullDevice(const std::string &path);

} // namespace testsupport
