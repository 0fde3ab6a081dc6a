/*
 * Spawns child programs with posix_spawnp. stdin reads from /dev/null, while stdout and stderr go
 * to temporary files that are read after the run and removed with the object. The child's
 * environment is this process's own, merged with overrides. Wait polls waitpid and caches the exit
 * status once the child has been reaped. Running, Signal and Stop are built on Wait, and RunToEnd
 * runs a program under a time limit. The file helpers and polling waits below are shared by the
 * rest of the test support.
 */
#include "process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testsupport {

namespace {

// The pointers point into the strings' own buffers, so `strings` must outlive the result and must
// not change size meanwhile; a null pointer ends the list, as exec expects.
std::vector<char *> CStrings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string TempCapturePath(const char *what)
{
    std::string path = std::filesystem::temp_directory_path().string() + "/tindra-test-" + what + "-XXXXXX";
    // mkstemp replaces the XXXXXX in `path` in place and creates the file; its descriptor is
    // closed because the child opens the file again by name.
    const int fd = ::mkstemp(path.data());
    if (fd >= 0)
        ::close(fd);
    return path;
}

int DecodeStatus(int raw)
{
    // A child killed by signal 9 gives 137, as a shell reports it; any other state gives -1.
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

std::vector<std::string> MergedEnvironment(const Env &extra)
{
    // Keys are unique in the map: entries from `extra` are applied after environ, so they win, and
    // the result comes out sorted by key.
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[key, value] : extra) {
        if (value == kUnset)
            merged.erase(key);
        else
            merged[key] = value;
    }
    std::vector<std::string> out;
    for (const auto &[key, value] : merged)
        out.push_back(key + "=" + value);
    return out;
}

Process::Process(const std::vector<std::string> &argv, const Env &env, const std::string &workDir)
    : m_outPath(TempCapturePath("out")), m_errPath(TempCapturePath("err"))
{
    // These are copies because CStrings needs writable buffers; both vectors live until
    // posix_spawnp has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MergedEnvironment(env);
    auto cArgs = CStrings(args);
    auto cEnv = CStrings(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC without O_CREAT works because TempCapturePath has already created both files.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // argv[0] is looked up on PATH. On failure m_pid is -1, so Started is false and Wait returns
    // nullopt.
    if (posix_spawnp(&m_pid, cArgs[0], &actions, nullptr, cArgs.data(), cEnv.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    if (Running())
        Stop(std::chrono::milliseconds(500));
    // The captured output goes with the object, so Stdout and Stderr have to be read before it is
    // destroyed.
    std::filesystem::remove(m_outPath);
    std::filesystem::remove(m_errPath);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    // A cached status is returned without calling waitpid again, since the child has been reaped
    // once already.
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(m_pid, &raw, WNOHANG);
        if (r == m_pid) {
            m_status = DecodeStatus(raw);
            return m_status;
        }
        // A waitpid error, such as a child that has already been reaped elsewhere, ends the wait
        // with nullopt.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool Process::Running()
{
    // Wait(0) reaps a child that has just exited, so Running also records its status.
    return m_pid > 0 && !m_status && !Wait(std::chrono::milliseconds(0));
}

void Process::Signal(int sig)
{
    // Running is checked first so that a pid which has already been reaped is never signalled.
    if (Running())
        ::kill(m_pid, sig);
}

void Process::Stop(std::chrono::milliseconds grace)
{
    Signal(SIGTERM);
    // SIGKILL is sent only when SIGTERM has not ended the child within `grace`.
    if (!Wait(grace)) {
        Signal(SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

std::string Process::Stdout() const { return ReadFile(m_outPath); }
std::string Process::Stderr() const { return ReadFile(m_errPath); }

RunResult RunToEnd(const std::vector<std::string> &argv, const Env &env, std::chrono::milliseconds timeout)
{
    Process p(argv, env);
    RunResult result;
    result.status = p.Wait(timeout);
    // A run that is still going at the time-out gets 500 ms after SIGTERM before it is killed; its
    // output up to that point is still returned.
    if (!result.status)
        p.Stop(std::chrono::milliseconds(500));
    result.out = p.Stdout();
    result.err = p.Stderr();
    return result;
}

std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    // How often it looks again; the wait itself ends on what it waits for.
    constexpr auto kLookAgain = std::chrono::milliseconds(10);
    // `done` is checked before the deadline, so a condition that already holds returns true even
    // with a limit of 0.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kLookAgain);
    }
}

bool WaitForPath(const std::string &path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 20 ms; a path that already exists returns true at once, whatever the timeout.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Env WithoutDisplay(Env env)
{
    // kUnset makes MergedEnvironment drop these variables, even when the caller's `env` set them.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        env[name] = kUnset;
    return env;
}

bool InCi()
{
    const char *ci = std::getenv("CI");
    // Only the exact value "true" counts; "1" or "TRUE" does not.
    return ci && std::string(ci) == "true";
}

bool HasDisplay()
{
    const char *display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as no display.
    return display && *display;
}

} // namespace testsupport
