/*
 * Mirrors the lab's USB devices as umockdev usbtmc nodes, one for each device whose socket is in
 * the bus's USB folder. Sync compares that folder with m_nodes and calls Remove and Add. Add
 * builds an ioctl handler carrying an SHandlerState, the /dev file in the testbed root and three
 * sysfs devices (USB device, interface and usbmisc node); Remove takes them down in reverse order.
 * Each client that opens a node gets a CSession in its handler's state, which receives its read,
 * write and ioctl calls. Handlers stay in m_handlers after their node goes, until Reap finds them
 * unused, and the destructor ends whatever is still open.
 */
#include "nodes.h"

#include <busproto.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace usbtmcsim {
namespace {

// The usbtmc driver's character devices: major 180, minors from 176.
constexpr int kUsbMajor = 180;
constexpr int kUsbtmcMinorBase = 176;

// The open files of one node and how the node behaves.
struct SHandlerState {
    SNodeTraits traits;
    std::mutex mutex;
    // Sessions are kept by client, and every access in this file takes mutex. Each client holds a
    // reference from OnConnected until its session ends.
    std::map<UMockdevIoctlClient *, std::unique_ptr<CSession>> sessions;
};

// Returns null for a client that has no session.
CSession *SessionOf(SHandlerState *state, UMockdevIoctlClient *client)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto found = state->sessions.find(client);
    return found == state->sessions.end() ? nullptr : found->second.get();
}

// Ends the sessions whose clients have closed the node. umockdev tells
// nobody when a client goes (its "connected" property changes without a
// notification), so the launcher asks now and then.
void ReapClosed(SHandlerState *state)
{
    std::vector<std::pair<UMockdevIoctlClient *, std::unique_ptr<CSession>>> gone;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Sessions of disconnected clients are moved out under the lock, so the lock is not held
        // while they are destroyed.
        for (auto it = state->sessions.begin(); it != state->sessions.end();) {
            if (umockdev_ioctl_client_get_connected(it->first)) {
                ++it;
                continue;
            }
            gone.emplace_back(it->first, std::move(it->second));
            it = state->sessions.erase(it);
        }
    }
    // A session may be waiting out a read: it ends on a thread of its own.
    for (auto &[client, session] : gone)
        std::thread([session = std::move(session), client = client]() mutable {
            // Each session is destroyed before its client loses the reference that OnConnected
            // took.
            session.reset();
            g_object_unref(client);
        }).detach();
}

void OnConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto *state = static_cast<SHandlerState *>(data);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Each client that connects gets a new session built with the node's traits.
        state->sessions[client] = std::make_unique<CSession>(state->traits);
    }
    g_object_ref(client);
}

gboolean Handle(UMockdevIoctlClient *client, gpointer data, CSession::ECall call)
{
    auto *state = static_cast<SHandlerState *>(data);
    // Reaping on every call frees the sessions of closed clients without waiting for the
    // launcher's 100 ms timer.
    ReapClosed(state);
    CSession *session = SessionOf(state, client);
    // A client without a session is not handled here (FALSE); otherwise the call goes to its
    // session and is reported as handled.
    if (!session)
        return FALSE;
    session->Submit(call, client);
    return TRUE;
}

gboolean OnRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    return Handle(client, data, CSession::ECall::Read);
}
gboolean OnWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    return Handle(client, data, CSession::ECall::Write);
}
gboolean OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    return Handle(client, data, CSession::ECall::Ioctl);
}

struct SUsbIds {
    std::string vendor, product, serial;
};

// "USB0::0x3E71::0x0123::100002::INSTR" -> 3e71, 0123, 100002.
bool ParseResource(const std::string &resource, SUsbIds &ids)
{
    // 'USB' may carry a number, each id has one to four hex digits, and the serial is any text
    // without ':'.
    static const std::regex kUsb(R"(USB\d*::0x([0-9A-Fa-f]{1,4})::0x([0-9A-Fa-f]{1,4})::([^:]+)::INSTR)");
    std::smatch match;
    if (!std::regex_match(resource, match, kUsb))
        return false;
    // Ids are written as four lowercase hex digits: '3E71' gives '3e71' and '7' gives '0007'.
    auto hex4 = [](const std::string &digits) {
        char text[8];
        std::snprintf(text, sizeof text, "%04lx", std::stoul(digits, nullptr, 16));
        return std::string(text);
    };
    ids.vendor = hex4(match[1]);
    ids.product = hex4(match[2]);
    ids.serial = match[3];
    return true;
}

// umockdev takes attributes as a NULL-terminated list of names and values.
class CAttributes {
public:
    // With lineFeed set, each value gets a trailing newline, as the kernel's sysfs files have.
    explicit CAttributes(bool lineFeed) : m_lineFeed(lineFeed) {}
    void Add(const std::string &name, const std::string &value)
    {
        m_texts.push_back(name);
        m_texts.push_back(m_lineFeed ? value + "\n" : value);
    }
    // Names and values alternate. The pointers point into m_texts, so the list holds only while
    // this object lives and no Add follows.
    gchar **List()
    {
        m_list.clear();
        for (auto &text : m_texts)
            m_list.push_back(const_cast<gchar *>(text.c_str()));
        m_list.push_back(nullptr);
        return m_list.data();
    }

private:
    bool m_lineFeed;
    std::vector<std::string> m_texts;
    std::vector<gchar *> m_list;
};

std::set<std::string> ResourcesOnBus(const std::string &busDir)
{
    // Only socket entries count, each named by its resource. A missing folder gives an empty set,
    // which makes Sync remove every node.
    std::set<std::string> found;
    const std::string usbDir = busDir + "/" + qvbus::kUsbDir;
    DIR *dir = opendir(usbDir.c_str());
    if (!dir)
        return found;
    while (const dirent *entry = readdir(dir)) {
        struct stat info{};
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && stat((usbDir + "/" + name).c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            found.insert(name);
    }
    closedir(dir);
    return found;
}

} // namespace

CNodes::CNodes(const qvsim::SLab &lab, std::string busDir, std::string nodesLog)
    : m_busDir(std::move(busDir)), m_nodesLog(std::move(nodesLog))
{
    // USB devices get ports 1, 2, ... in lab order and other kinds get none, so a lab of a USB, a
    // serial and a USB device gives ports 1 and 2.
    int port = 0;
    for (const auto &device : lab.devices)
        if (device.kind == qvsim::EDeviceKind::Usb)
            m_devices[device.resource] = SDevice{&device, ++port, {}};
    m_testbed = umockdev_testbed_new();
    // Another user may run the program under test (a node it may not open).
    const std::string root = Root();
    chmod(root.c_str(), 0755);
}

CNodes::~CNodes()
{
    // Remove erases the entry, so each pass takes the first one left, and each removal is logged.
    while (!m_nodes.empty()) {
        const std::string resource = m_nodes.begin()->first;
        Remove(resource);
    }
    // The sessions still open hold their clients, which hold their handlers.
    for (GObject *handler : m_handlers) {
        // Sessions still open end here on this thread, not on detached threads as in ReapClosed.
        // Then each client and the handler lose the references this object took.
        auto *state = static_cast<SHandlerState *>(g_object_get_data(handler, "state"));
        std::map<UMockdevIoctlClient *, std::unique_ptr<CSession>> open;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            open.swap(state->sessions);
        }
        for (auto &[client, session] : open) {
            session.reset();
            g_object_unref(client);
        }
        g_object_unref(handler);
    }
    g_object_unref(m_testbed);
}

bool CNodes::Ok(std::string &error) const
{
    // Only the last problem that Add recorded is kept.
    error = m_error;
    return m_error.empty();
}

std::string CNodes::Root() const
{
    // The string umockdev returns is copied and then freed.
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    std::string path = root;
    g_free(root);
    return path;
}

void CNodes::Sync()
{
    const std::set<std::string> onBus = ResourcesOnBus(m_busDir);
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        // The iterator moves on before Remove erases its entry. Removals come first so that the
        // numbers they free can be reused by additions in the same pass.
        const std::string resource = (it++)->first;
        if (!onBus.count(resource))
            Remove(resource);
    }
    for (const std::string &resource : onBus) {
        const auto device = m_devices.find(resource);
        // Resources on the bus that are not USB devices of the lab get no node.
        if (device != m_devices.end() && !m_nodes.count(resource))
            Add(device->second);
    }
}

int CNodes::NextNumber(const SDevice &device) const
{
    // m_highestNumber only grows in Add, so a renumbering device that had a node before gets one
    // above every number given so far: after usbtmc0 to usbtmc3 it comes back as usbtmc4 even when
    // 0 is free.
    std::set<int> used;
    for (const auto &node : m_nodes)
        used.insert(node.second.number);
    // The kernel takes the lowest free minor; a device that renumbers comes
    // back as if another had taken its old one meanwhile.
    if (device.config->usbtmc.renumbers && !device.numbersHad.empty())
        return m_highestNumber + 1;
    // Otherwise the lowest free number wins: with usbtmc0 and usbtmc2 in use, the next is usbtmc1.
    int number = 0;
    while (used.count(number))
        ++number;
    return number;
}

void CNodes::Add(SDevice &device)
{
    const qvsim::SDeviceConfig &config = *device.config;
    SUsbIds ids;
    // A resource that does not parse records an error and adds no node.
    if (!ParseResource(config.resource, ids)) {
        m_error = "device '" + config.name + "': cannot read the USB ids of " + config.resource;
        return;
    }
    SNode node;
    // numbersHad remembers every number this device has held, which NextNumber checks for
    // renumbering devices.
    node.number = NextNumber(device);
    m_highestNumber = std::max(m_highestNumber, node.number);
    device.numbersHad.insert(node.number);
    const std::string name = "usbtmc" + std::to_string(node.number);
    const std::string devName = "/dev/" + name;
    // The node serves before sysfs shows it: a client that finds it can open it.
    auto *state = new SHandlerState;
    state->traits.device = config.name;
    state->traits.busSocket = m_busDir + "/" + qvbus::kUsbDir + "/" + config.resource;
    state->traits.termChar = config.usbtmc.termChar;
    state->traits.emptyReads = config.usbtmc.emptyReads;
    node.handler = umockdev_ioctl_base_new();
    // The handler owns state, which is deleted when the handler's last reference goes; that can be
    // after the node is removed, while clients still hold the handler.
    g_object_set_data_full(G_OBJECT(node.handler), "state", state,
                           [](gpointer data) { delete static_cast<SHandlerState *>(data); });
    g_signal_connect(node.handler, "client-connected", G_CALLBACK(OnConnected), state);
    g_signal_connect(node.handler, "handle-read", G_CALLBACK(OnRead), state);
    g_signal_connect(node.handler, "handle-write", G_CALLBACK(OnWrite), state);
    g_signal_connect(node.handler, "handle-ioctl", G_CALLBACK(OnIoctl), state);
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, devName.c_str(), node.handler, &error)) {
        m_error = "device '" + config.name + "': " + (error ? error->message : "cannot serve " + devName);
        if (error)
            g_error_free(error);
    }
    // The file the preload opens, with the mode a udev rule would have given
    // it. The handler's socket is open to all: the node's own mode is what
    // keeps a user out.
    const std::string root = Root();
    mkdir((root + "/dev").c_str(), 0755);
    // The file is created with mode 0600 and then set to the configured mode by chmod, which the
    // umask does not narrow.
    const int made = open((root + devName).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (made >= 0)
        close(made);
    chmod((root + devName).c_str(), config.usbtmc.mode);
    chmod((root + "/ioctl" + devName).c_str(), 0777);

    const bool lf = config.usbtmc.sysfsLineFeed;
    const std::string port = "1-" + std::to_string(device.port);

    CAttributes usb(lf);
    usb.Add("idVendor", ids.vendor);
    usb.Add("idProduct", ids.product);
    usb.Add("serial", ids.serial);
    usb.Add("manufacturer", config.maker);
    usb.Add("product", config.model);
    usb.Add("bNumInterfaces", " 1");
    // devnum is one above the port, so port 1 gives devnum 2.
    usb.Add("devnum", std::to_string(device.port + 1));
    const gchar *usbProperties[] = {"DEVTYPE", "usb_device", nullptr};
    // Every path is given whole: umockdev looks for a parent in the real /sys
    // unless its caller runs under the preload too.
    const std::string usbName = "usb1/" + port;
    // For port 2 the device is usb1/1-2.
    gchar *usbPath = umockdev_testbed_add_devicev(m_testbed, "usb", usbName.c_str(), nullptr, usb.List(),
                                                  const_cast<gchar **>(usbProperties));

    char interfaceNumber[8];
    std::snprintf(interfaceNumber, sizeof interfaceNumber, "%02x", config.usbtmc.interfaceNumber);
    CAttributes intf(lf);
    intf.Add("bInterfaceNumber", interfaceNumber);
    // Class fe, subclass 03 and protocol 01 make up the USB test-and-measurement class with the
    // USB488 protocol, which the usbtmc driver binds to.
    intf.Add("bInterfaceClass", "fe");
    intf.Add("bInterfaceSubClass", "03");
    intf.Add("bInterfaceProtocol", "01");
    // The driver's own attributes on the interface.
    intf.Add("interface_capabilities", "4");
    // device_capabilities follows whether the device has a term character.
    intf.Add("device_capabilities", config.usbtmc.termChar ? "1" : "0");
    intf.Add("usb488_interface_capabilities", "4");
    intf.Add("usb488_device_capabilities", "12");
    const gchar *intfProperties[] = {"DEVTYPE", "usb_interface", "DRIVER", "usbtmc", nullptr};
    // Interface 0 on port 2 is named '1-2:1.0', and its bInterfaceNumber reads '00'.
    const std::string intfName = port + ":1." + std::to_string(config.usbtmc.interfaceNumber);
    gchar *intfPath = umockdev_testbed_add_devicev(m_testbed, "usb", (usbName + "/" + intfName).c_str(), nullptr,
                                                   intf.List(), const_cast<gchar **>(intfProperties));

    // usbtmc0 gets minor 176, so its dev attribute reads '180:176'; usbtmc3 reads '180:179'.
    const std::string minor = std::to_string(kUsbtmcMinorBase + node.number);
    CAttributes tmc(lf);
    tmc.Add("dev", std::to_string(kUsbMajor) + ":" + minor);
    const std::string major = std::to_string(kUsbMajor);
    const gchar *tmcProperties[] = {"DEVNAME", devName.c_str(), "MAJOR", major.c_str(), "MINOR", minor.c_str(),
                                    nullptr};
    // The node sits at usb1/1-2/1-2:1.0/usbmisc/usbtmc0. Resolved from there, '../../../' reaches
    // 1-2, and its last part leads to the interface.
    gchar *nodePath = umockdev_testbed_add_devicev(m_testbed, "usbmisc",
                                                   (usbName + "/" + intfName + "/usbmisc/" + name).c_str(), nullptr,
                                                   tmc.List(), const_cast<gchar **>(tmcProperties));
    // The node's "device" link leads to the interface, as the kernel's does.
    umockdev_testbed_set_attribute_link(m_testbed, nodePath, "device", ("../../../" + intfName).c_str());

    // The paths are kept for Remove, and umockdev's own strings are freed.
    node.usbPath = usbPath;
    node.interfacePath = intfPath;
    node.nodePath = nodePath;
    g_free(usbPath);
    g_free(intfPath);
    g_free(nodePath);

    // m_handlers takes its own reference, so the handler outlives Remove until Reap finds it idle
    // and unused.
    m_handlers.push_back(G_OBJECT(g_object_ref(node.handler)));
    m_nodes[config.resource] = node;
    Log("node_added", device, node.number);
}

void CNodes::Reap()
{
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
        auto *state = static_cast<SHandlerState *>(g_object_get_data(*it, "state"));
        ReapClosed(state);
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            idle = state->sessions.empty();
        }
        bool served = false;
        for (const auto &node : m_nodes)
            served = served || G_OBJECT(node.second.handler) == *it;
        // A handler is released only when no client has it open and no node serves it, so a
        // removed node's handler stays while a client still holds it.
        if (idle && !served) {
            g_object_unref(*it);
            it = m_handlers.erase(it);
        } else {
            ++it;
        }
    }
}

void CNodes::Remove(const std::string &resource)
{
    const auto found = m_nodes.find(resource);
    if (found == m_nodes.end())
        return;
    // The node is copied before the erase because its fields are still needed below.
    SNode node = found->second;
    m_nodes.erase(found);
    const std::string devName = "/dev/usbtmc" + std::to_string(node.number);
    // The sysfs entries go from the node up to the USB device, the reverse of the order Add used.
    umockdev_testbed_remove_device(m_testbed, node.nodePath.c_str());
    umockdev_testbed_remove_device(m_testbed, node.interfacePath.c_str());
    umockdev_testbed_remove_device(m_testbed, node.usbPath.c_str());
    unlink((Root() + devName).c_str());
    umockdev_testbed_detach_ioctl(m_testbed, devName.c_str(), nullptr);
    g_object_unref(node.handler); // its open files keep it while they last
    // Every resource in m_nodes was added by Sync from m_devices, so at() finds it.
    Log("node_removed", m_devices.at(resource), node.number);
}

void CNodes::Log(const std::string &what, const SDevice &device, int number)
{
    if (m_nodesLog.empty())
        return;
    // The log is opened in append mode for each event and gets one JSON object per line, such as a
    // node_added event for /dev/usbtmc0.
    std::ofstream out(m_nodesLog, std::ios::app);
    out << nlohmann::json{{"event", what},
                          {"device", device.config->name},
                          {"resource", device.config->resource},
                          {"node", "/dev/usbtmc" + std::to_string(number)}}
               .dump()
        << "\n";
}

} // namespace usbtmcsim
