// qvsim-usbtmc: runs a command with the lab's USB instruments as the kernel's
// usbtmc devices (/dev/usbtmcN and /sys/class/usbmisc/usbtmcN), faked by
// umockdev for that command alone. Every message to a node goes to the device
// in qvsim over the lab's bus, so the device's behaviour and knobs hold over
// the kernel's interface too.
#include "nodes.h"

#include <busproto.h>
#include <labfile.h>

#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// These two codes match the usage text; any other exit status comes from COMMAND.
constexpr int kExitUsage = 2;
constexpr int kExitLab = 3;

constexpr const char *kUsage =
    "usage: qvsim-usbtmc --lab FILE [--bus DIR] [--events FILE] [--nodes-log FILE] -- COMMAND [ARG...]\n"
    "       qvsim-usbtmc --help\n"
    "\n"
    "Runs COMMAND with the USB instruments of the lab FILE as the kernel's usbtmc\n"
    "devices: /dev/usbtmcN and /sys/class/usbmisc/usbtmcN, faked by umockdev's\n"
    "preload for COMMAND and its children. A node is there while its device is on\n"
    "the lab's bus (not while it reboots) and serves write(), read() and the\n"
    "usbtmc ioctls as the kernel's driver does, passing every message on to the\n"
    "device in qvsim.\n"
    "\n"
    "  --lab FILE          the lab file (simlab/README.md).\n"
    "  --bus DIR           the bus of a qvsim already running on FILE; without it a\n"
    "                      qvsim of its own runs on FILE while COMMAND runs.\n"
    "  --events FILE       with a qvsim of its own: its event log.\n"
    "  --nodes-log FILE    JSON lines of the nodes added and removed.\n"
    "\n"
    "Exit status: COMMAND's (128 + signal when a signal ended it), 2 for bad\n"
    "arguments, 3 when the lab cannot run.\n";

struct SOptions {
    std::string lab;
    std::string bus;
    std::string events;
    std::string nodesLog;
    std::vector<std::string> command;
};

// Every option takes the next argument as its value, and a repeated option keeps the last one;
// everything after '--' is COMMAND. The checks after the loop report only the first problem found.
// --help is handled in main, and only when it is the sole argument.
bool ParseArgs(int argc, char **argv, SOptions &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i)
                options.command.push_back(argv[i]);
            break;
        }
        std::string *value = arg == "--lab" ? &options.lab
                           : arg == "--bus" ? &options.bus
                           : arg == "--events" ? &options.events
                           : arg == "--nodes-log" ? &options.nodesLog
                           : nullptr;
        if (!value) {
            error = "unknown argument '" + arg + "'";
            return false;
        }
        if (++i == argc) {
            error = arg + " needs a value";
            return false;
        }
        *value = argv[i];
    }
    if (options.lab.empty())
        error = "--lab FILE is missing";
    else if (options.command.empty())
        error = "the command to run is missing (after --)";
    else if (!options.bus.empty() && !options.events.empty())
        error = "--events belongs to a qvsim of our own; a running one (--bus) keeps its own log";
    return error.empty();
}

std::string ProgramDir()
{
    char path[4096];
    // readlink does not terminate its result, so one byte is kept for the NUL. The result is the
    // folder of the executable's path, or '.' when the link cannot be read.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir = path;
    return dir.substr(0, dir.rfind('/'));
}

// Runs command with this process's environment, `extraEnv` (NAME=value) in
// place of the same names.
pid_t Spawn(const std::vector<std::string> &command, const std::vector<std::string> &extraEnv)
{
    // The extras come first. An inherited entry is kept only when no extra begins with its 'NAME='
    // prefix, so with the extra LD_PRELOAD=a an inherited LD_PRELOAD=b is dropped.
    std::vector<std::string> env = extraEnv;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string &extra : extraEnv)
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.push_back(text);
    }
    // The argument and environment arrays and the failure text are built before fork, so the child
    // only calls execvpe, write and _exit.
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char *> args;
    for (const std::string &arg : command)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const std::string failure = "qvsim-usbtmc: cannot run " + command[0] + "\n";
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // execvpe searches PATH for a bare name; 127 is the shell's status for a command that could
    // not run.
    execvpe(args[0], args.data(), envp.data());
    if (write(STDERR_FILENO, failure.data(), failure.size()) < 0)
        _exit(127);
    _exit(127);
}

// A qvsim of our own on the lab file, until it goes.
class COwnSim {
public:
    bool Start(const SOptions &options, std::string &bus, std::string &error)
    {
        // mkdtemp replaces the X's and creates a new folder with a unique name.
        char scratch[] = "/tmp/qvsim-usbtmc-XXXXXX";
        if (!mkdtemp(scratch)) {
            error = std::string("cannot make a scratch folder: ") + std::strerror(errno);
            return false;
        }
        m_scratch = scratch;
        bus = m_scratch + "/bus";
        const std::string ready = m_scratch + "/ready";
        std::vector<std::string> command = {ProgramDir() + "/qvsim", "--quiet", "--bus", bus, "--ready-file", ready};
        // A qvsim next to this program is preferred; otherwise execvpe looks up the bare name
        // through PATH.
        if (access(command[0].c_str(), X_OK) != 0)
            command[0] = "qvsim";
        if (!options.events.empty()) {
            command.push_back("--events");
            command.push_back(options.events);
        }
        command.push_back(options.lab);
        m_pid = Spawn(command, {});
        // qvsim writes the ready file once the lab runs. The loop checks every 10 ms and reaps
        // qvsim if it ends first, setting m_pid to -1 so the destructor does not signal a process
        // already reaped.
        while (access(ready.c_str(), F_OK) != 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                error = "qvsim ended before its lab was ready";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    ~COwnSim()
    {
        // Without --bus, Start is never called, so there is nothing to stop or remove. qvsim is
        // asked to end and waited for before its scratch folder, which holds its bus, is deleted.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_scratch.empty()) {
            const std::string clean = "rm -rf '" + m_scratch + "'";
            if (std::system(clean.c_str()) != 0)
                std::cerr << "qvsim-usbtmc: left " << m_scratch << " behind\n";
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_scratch;
};

// The main-loop callbacks share this; status holds the exit status that main returns.
struct SRun {
    usbtmcsim::CNodes *nodes;
    GMainLoop *loop;
    pid_t child;
    int status = 0;
};

gboolean OnBusChanged(gint fd, GIOCondition, gpointer data)
{
    char events[4096];
    // The inotify descriptor is non-blocking, so reading stops once the queued events are drained.
    // Sync rescans the folder itself, so the events' contents are never looked at.
    while (read(fd, events, sizeof events) > 0) {
    }
    static_cast<SRun *>(data)->nodes->Sync();
    return G_SOURCE_CONTINUE;
}

gboolean OnReapTime(gpointer data)
{
    static_cast<SRun *>(data)->nodes->Reap();
    return G_SOURCE_CONTINUE;
}

gboolean OnSignal(gpointer data)
{
    auto *run = static_cast<SRun *>(data);
    // The signal is passed on to COMMAND, and the loop keeps running until COMMAND ends, so
    // COMMAND's status is still the one returned.
    kill(run->child, SIGTERM);
    return G_SOURCE_CONTINUE;
}

void OnChildEnded(GPid, gint status, gpointer data)
{
    auto *run = static_cast<SRun *>(data);
    // A command ended by SIGTERM (15) gives 128 + 15 = 143, as the usage text states.
    run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    g_main_loop_quit(run->loop);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    SOptions options;
    std::string error;
    if (!ParseArgs(argc, argv, options, error)) {
        std::cerr << "qvsim-usbtmc: " << error << "\n\n" << kUsage;
        return kExitUsage;
    }
    qvsim::SLab lab;
    // The lab is loaded before any qvsim starts, so a bad lab file exits with 3 and leaves nothing
    // to clean up.
    if (!qvsim::LoadLab(options.lab, lab, error)) {
        std::cerr << "qvsim-usbtmc: " << error << "\n";
        return kExitLab;
    }
    // A write to a socket whose peer has gone then fails with EPIPE instead of ending this
    // process.
    signal(SIGPIPE, SIG_IGN);

    // ownSim is declared before nodes, so on return the nodes are destroyed before qvsim is
    // stopped; early returns still run its destructor.
    COwnSim ownSim;
    std::string bus = options.bus;
    if (bus.empty() && !ownSim.Start(options, bus, error)) {
        std::cerr << "qvsim-usbtmc: " << error << "\n";
        return kExitLab;
    }
    const std::string usbDir = bus + "/" + qvbus::kUsbDir;
    // The folder is made here if qvsim has not made it yet, so the watch can be set; if the folder
    // already exists, mkdir changes nothing.
    mkdir(usbDir.c_str(), 0755);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, usbDir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        std::cerr << "qvsim-usbtmc: cannot watch " << usbDir << ": " << std::strerror(errno) << "\n";
        return kExitLab;
    }

    usbtmcsim::CNodes nodes(lab, bus, options.nodesLog);
    // The first Sync runs before COMMAND starts, so devices already on the bus have their nodes
    // from the start. Add records the problems that Ok then reports.
    nodes.Sync();
    if (!nodes.Ok(error)) {
        std::cerr << "qvsim-usbtmc: " << error << "\n";
        return kExitLab;
    }

    // umockdev's preload goes first, ahead of any LD_PRELOAD already set.
    std::string preload = "libumockdev-preload.so.0";
    if (const char *more = getenv("LD_PRELOAD"); more && *more)
        preload += std::string(":") + more;
    // A program built with AddressSanitizer wants its runtime first among the
    // loaded libraries and stops otherwise; umockdev's preload replaces no
    // allocator, so the order may be left unchecked.
    std::string asanOptions = "verify_asan_link_order=0";
    if (const char *more = getenv("ASAN_OPTIONS"); more && *more)
        asanOptions = std::string(more) + ":" + asanOptions;
    // child is set on the next line, and the callbacks read it only once the loop runs.
    SRun run{&nodes, g_main_loop_new(nullptr, FALSE), -1};
    run.child = Spawn(options.command,
        {"LD_PRELOAD=" + preload, "UMOCKDEV_DIR=" + nodes.Root(), "ASAN_OPTIONS=" + asanOptions});
    // Each change in the bus's USB folder resyncs the nodes. The timer looks every 100 ms for
    // closed clients, and SIGTERM or SIGINT sent to this process is passed on to COMMAND.
    g_unix_fd_add(watch, G_IO_IN, OnBusChanged, &run);
    g_timeout_add(100, OnReapTime, &run);
    g_unix_signal_add(SIGTERM, OnSignal, &run);
    g_unix_signal_add(SIGINT, OnSignal, &run);
    g_child_watch_add(run.child, OnChildEnded, &run);
    // The loop runs until OnChildEnded quits it.
    g_main_loop_run(run.loop);
    g_main_loop_unref(run.loop);
    close(watch);
    return run.status;
}
