// Running the real programs from tests: the tool, the simulator, helpers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

using Env = std::map<std::string, std::string>;

// How long a test waits for something that must happen: far beyond any run on
// a loaded machine, so only a hang reaches it.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(90);

// Checks `done` again and again until it holds; false when `limit` passed first.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = kHangLimit);

// A child process with its stdout and stderr captured in files. The
// destructor kills a child that is still running.
class Process {
public:
    // `env` is added to (and overrides) this process's environment; a value
    // of "\x01unset" removes the variable.
    Process(const std::vector<std::string> &argv, const Env &env = {}, const std::string &workDir = {});
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The exit status (0-255), or 128+signal when killed; nullopt on time-out.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int sig);
    // Terminates politely, then for good after a grace period.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_outPath, m_errPath;
};

struct RunResult {
    std::optional<int> status; // nullopt: did not end in time (and was killed)
    std::string out, err;
};

RunResult RunToEnd(const std::vector<std::string> &argv, const Env &env = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

inline constexpr const char *kUnset = "\x01unset";

// This process's environment with `extra` added (kUnset removes a variable),
// as "KEY=value" strings for execve.
std::vector<std::string> MergedEnvironment(const Env &extra);

// `env` for a run on a machine without a display: no X display, no Wayland
// socket (not even the default one under XDG_RUNTIME_DIR).
Env WithoutDisplay(Env env);
// True when this process has an X display to hand on (the suite's Xvfb).
bool HasDisplay();

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);
bool WaitForPath(const std::string &path, std::chrono::milliseconds timeout);

// True when the CI variable says the suite runs in CI ("true").
bool InCi();

} // namespace testsupport

// Skips a test whose machine lacks a piece it needs, saying which; under
// CI=true, where that piece is always there, the test fails instead.
#define TINDRA_SKIP_OR_FAIL_IN_CI(reason)                                                                            \
    do {                                                                                                             \
        if (::testsupport::InCi())                                                                                   \
            FAIL() << (reason) << " (CI always has it)";                                                             \
        GTEST_SKIP() << (reason);                                                                                    \
    } while (false)
