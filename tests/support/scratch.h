// A private folder per test, removed afterwards; it serves as HOME and TEMP so
// runs never meet each other's settings or logs.
#pragma once

#include "process.h"

#include <string>

namespace testsupport {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }
    // HOME, TEMP and XDG_CONFIG_HOME inside this folder, TMP unset.
    Env IsolatedEnv() const;
    // The same, set in this very process (for tests that build windows or
    // settings objects in-process).
    void ApplyIsolatedEnv() const;

private:
    std::string m_path;
};

} // namespace testsupport
