// qvsim: runs the simulated instruments of a lab file until SIGINT/SIGTERM.
#include "busproto.h"
#include "events.h"
#include "labfile.h"
#include "legacyhub.h"
#include "mdnsannouncer.h"
#include "scheduler.h"
#include "simdevice.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Status 0 doubles as the result of --help, which is why ParseOptions needs a separate -1 to mean
// "carry on".
constexpr int kExitOk = 0;
constexpr int kExitRuntimeError = 1;
constexpr int kExitUsage = 2;

constexpr const char *kUsage =
    "usage: qvsim [--bus DIR] [--events FILE|-] [--ready-file PATH] [--quiet] [--test-network] LABFILE\n"
    "       qvsim --help\n"
    "\n"
    "Runs the simulated power sensors and meters listed in LABFILE (JSON) until\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "  --bus DIR          the simulated bus directory; overrides $QVSIM_BUS. Needed\n"
    "                     when the lab has USB devices or discoverable LAN devices.\n"
    "  --events FILE|-    append JSON lines (commands, firmware images received with\n"
    "                     length and SHA-256, state changes) to FILE, '-' = stdout.\n"
    "  --ready-file PATH  created once every device listens (tests wait for it).\n"
    "  --quiet            no start-up summary on stderr (warnings still show).\n"
    "  --test-network     the lab runs inside a test network of network namespaces\n"
    "                     (refused in the machine's own): LAN devices may have\n"
    "                     addresses that are not loopback, answer the portmapper's\n"
    "                     broadcast and are announced over mDNS (Avahi daemon).\n"
    "\n"
    "A LAN device listens on its own address: raw SCPI on TCP 5025, VXI-11 with a\n"
    "portmapper on port 111 (root only; without root: raw SCPI only). A USB device\n"
    "is a socket under DIR/usb/<resource>; legacy sensors are reached through\n"
    "DIR/legacy.sock by libQvTsaLib.so. See simlab/README.md for the lab format.\n"
    "Exit status: 0 after a clean stop, 1 when a device cannot start, 2 for bad\n"
    "arguments or a bad lab file.\n";

// Empty strings mean the option was not given; only the lab path is required, and ParseOptions
// enforces that.
struct SOptions {
    std::string bus;
    std::string events;
    std::string readyFile;
    std::string lab;
    bool quiet = false;
    bool testNetwork = false;
};

int UsageError(const std::string &message)
{
    std::cerr << "qvsim: " << message << "\n\n" << kUsage;
    return kExitUsage;
}

// Returns -1 when the options are fine, else the exit status.
int ParseOptions(int argc, char **argv, SOptions &options)
{
    // Options may come before or after the lab file, and each argument is looked at once, in
    // order.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read it again. Returns false when the option is the last argument: "qvsim lab.json
        // --bus" ends as "--bus needs a value".
        auto value = [&](std::string &target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kExitOk;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--test-network") {
            options.testNetwork = true;
        } else if (arg == "--bus" || arg == "--events" || arg == "--ready-file") {
            std::string &target = arg == "--bus" ? options.bus : arg == "--events" ? options.events : options.readyFile;
            // An explicitly empty value such as --bus "" is refused the same way as a missing one.
            if (!value(target) || target.empty())
                return UsageError(arg + " needs a value");
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("unknown option " + arg);
        } else if (options.lab.empty()) {
            options.lab = arg;
        } else {
            return UsageError("only one lab file, got " + options.lab + " and " + arg);
        }
    }
    // --help has already returned, so reaching here without a lab path is always a usage error.
    if (options.lab.empty())
        return UsageError("no lab file given");
    return -1;
}

// True when this process runs in a named network namespace of its own (one
// that "ip netns add" made and "ip netns exec" entered), never the machine's
// own network.
bool InNetworkNamespaceOfItsOwn(std::string &why)
{
    // The process is in a named namespace when /proc/self/ns/net has the same inode and device as
    // one of the files bound under /run/netns. A missing /run/netns sets ec, the loop runs zero
    // times, and the function returns false with the reason below.
    struct stat self {};
    if (stat("/proc/self/ns/net", &self) != 0) {
        why = "cannot read /proc/self/ns/net";
        return false;
    }
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        struct stat named {};
        if (stat(entry.path().c_str(), &named) == 0 && named.st_ino == self.st_ino && named.st_dev == self.st_dev)
            return true;
    }
    why = "this is not a network namespace of its own (run it with ip netns exec NAME)";
    return false;
}

// The lab's LAN devices that announce, each with the services it offers.
std::vector<qvsim::SAnnouncement> Announcements(const qvsim::SLab &lab)
{
    // Only LAN devices with announce set and at least one mDNS service are kept. The instance name
    // joins maker, model and serial with spaces; CMdnsAnnouncer::Start trims it to 63 bytes.
    std::vector<qvsim::SAnnouncement> all;
    for (const auto &device : lab.devices) {
        if (device.kind != qvsim::EDeviceKind::Lan || !device.announce || device.mdnsServices.empty())
            continue;
        qvsim::SAnnouncement what;
        what.device = device.name;
        what.host = qvsim::MdnsHostLabel(device.name) + ".local";
        what.address = device.address;
        what.instance = device.maker + " " + device.model + " " + device.serial;
        for (const auto service : device.mdnsServices)
            what.services.emplace_back(qvsim::MdnsServiceType(service), qvsim::MdnsServicePort(service, device));
        all.push_back(std::move(what));
    }
    return all;
}

bool NeedsBus(const qvsim::SLab &lab)
{
    // A listed legacy sensor also needs the bus, because the legacy hub serves it through a socket
    // in the bus directory.
    for (const auto &device : lab.devices)
        if (device.kind == qvsim::EDeviceKind::Usb || device.discoverable || device.legacy.listed)
            return true;
    return false;
}

bool PrepareBus(const std::string &bus, std::string &error)
{
    // create_directories also makes missing parents and succeeds on directories that already
    // exist. The first subdirectory it cannot create stops the loop and becomes the error.
    std::error_code ec;
    for (const char *sub : {qvbus::kUsbDir, qvbus::kLanDir}) {
        std::filesystem::create_directories(std::filesystem::path(bus) / sub, ec);
        if (ec) {
            error = "cannot create bus directory " + (std::filesystem::path(bus) / sub).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool WriteReadyFile(const std::string &path, std::string &error)
{
    // Written beside its final name and renamed, so a waiting test never
    // reads a half-written file.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << getpid() << "\n";
        // If the file could not be opened, the stream is already failed, so that case also lands
        // in this branch.
        if (!out.flush()) {
            error = "cannot write ready file " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Startup order is devices, legacy hub, mDNS, then the ready event and ready file, so anything
// waiting for readiness finds every device listening. Any device that fails to start returns
// status 1 right away; the devices already started are destroyed when the vector goes out of
// scope.
int RunLab(const SOptions &options, const qvsim::SLab &lab, const std::string &bus, qvsim::CEventLog &events)
{
    qvsim::CScheduler scheduler;
    std::vector<std::unique_ptr<qvsim::CSimDevice>> devices;
    nlohmann::json described = nlohmann::json::array();
    for (const auto &config : lab.devices) {
        if (config.kind == qvsim::EDeviceKind::Legacy)
            continue; // served by the legacy hub below
        // Each device gets the bus directory and the test-network flag, and shares the event log
        // and the one scheduler whose Run loop drives the whole lab.
        devices.push_back(std::make_unique<qvsim::CSimDevice>(config, qvsim::SSimPaths{bus, options.testNetwork},
                                                              events, scheduler));
        std::string error;
        if (!devices.back()->Start(error)) {
            std::cerr << "qvsim: error: " << error << "\n";
            return kExitRuntimeError;
        }
        // Each description is collected for the "ready" event and for the count in the summary.
        described.push_back(devices.back()->Describe());
    }
    qvsim::CLegacyHub legacyHub(lab, bus, events);
    if (legacyHub.Needed()) {
        std::string error;
        if (!legacyHub.Start(error)) {
            std::cerr << "qvsim: error: " << error << "\n";
            return kExitRuntimeError;
        }
        for (const auto &sensor : legacyHub.Describe())
            described.push_back(sensor);
    }
    qvsim::CMdnsAnnouncer announcer(events);
    // mDNS is tried only inside a test network. A missing Avahi daemon is a warning, and the lab
    // keeps running unannounced.
    if (options.testNetwork) {
        std::string why;
        auto announcements = Announcements(lab);
        if (!announcements.empty() && !announcer.Start(std::move(announcements), why)) {
            std::cerr << "qvsim: warning: " << why << "; LAN devices are not announced over mDNS\n";
            events.Emit("warning", {{"text", why}});
        }
    }
    events.Emit("ready", {{"devices", described}});
    std::string error;
    if (!options.readyFile.empty() && !WriteReadyFile(options.readyFile, error)) {
        std::cerr << "qvsim: error: " << error << "\n";
        return kExitRuntimeError;
    }
    if (!options.quiet) {
        std::cerr << "qvsim: " << described.size() << " device(s) ready\n";
        for (const auto &device : devices)
            std::cerr << "  " << device->Name() << "  " << device->Config().VisaResource()
                      << (device->Config().kind == qvsim::EDeviceKind::Lan
                              ? (device->Vxi11Enabled() ? "  (raw SCPI :5025, VXI-11)" : "  (raw SCPI :5025 only)")
                              : "")
                      << "\n";
        for (const auto &sensor : legacyHub.Describe())
            std::cerr << "  " << sensor["name"].get<std::string>() << "  " << sensor["resource"].get<std::string>()
                      << "  (legacy driver, type \"" << sensor["type"].get<std::string>() << "\")\n";
    }

    // SIGINT and SIGTERM are blocked in every thread (main blocks them before any thread starts),
    // so sigwait here is the only place they arrive. It then stops the scheduler, which makes Run
    // return on the main thread.
    std::thread signalWaiter([&scheduler] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        scheduler.Stop();
    });
    scheduler.Run();
    signalWaiter.join();
    // Shutdown runs in reverse order of startup: legacy hub, announcer, then the devices are
    // destroyed, all before "stopped" is logged. Removing the ready file afterwards means a later
    // wait does not find a stale one.
    legacyHub.Stop();
    announcer.Stop();
    devices.clear();
    events.Emit("stopped");
    if (!options.readyFile.empty())
        std::remove(options.readyFile.c_str());
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    SOptions options;
    // A status of 0 or more means help was printed or the arguments were bad; -1 means go on.
    if (const int status = ParseOptions(argc, argv, options); status >= 0)
        return status;
    qvsim::SLab lab;
    std::string error;
    // The namespace check comes before the lab file is loaded, because loading depends on the
    // test-network flag and --test-network is refused outside a namespace of its own.
    if (options.testNetwork && !InNetworkNamespaceOfItsOwn(error)) {
        std::cerr << "qvsim: --test-network refused: " << error << "\n";
        return kExitUsage;
    }
    if (!qvsim::LoadLab(options.lab, lab, error, qvsim::SLabOptions{options.testNetwork})) {
        std::cerr << "qvsim: " << error << "\n";
        return kExitUsage;
    }
    std::string bus = options.bus;
    // --bus takes precedence over the environment variable, which is read only when --bus was not
    // given.
    if (bus.empty() && std::getenv(qvbus::kBusEnv))
        bus = std::getenv(qvbus::kBusEnv);
    // Labs that need no bus run without one, even when the variable is unset.
    if (NeedsBus(lab)) {
        if (bus.empty())
            return UsageError("the lab has USB or discoverable LAN devices: give --bus DIR or set QVSIM_BUS");
        if (!PrepareBus(bus, error)) {
            std::cerr << "qvsim: " << error << "\n";
            return kExitUsage;
        }
    }
    qvsim::CEventLog events;
    if (!events.Open(options.events, error)) {
        std::cerr << "qvsim: " << error << "\n";
        return kExitUsage;
    }
    // Signals are taken by one thread with sigwait; every other thread,
    // started after this, inherits the blocked mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Ignoring SIGPIPE makes a write to a closed socket or pipe, such as the event log on a closed
    // stdout, fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return RunLab(options, lab, bus, events);
}
