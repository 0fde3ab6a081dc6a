// The usbtmc nodes of a lab in a umockdev test bed: one per USB device of the
// lab while the device is on the lab's bus, laid out as the kernel lays them
// out. Under the test bed's preload a program finds and opens them as it would
// real ones.
#pragma once

#include "session.h"

#include <labfile.h>

#include <umockdev.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace usbtmcsim {

class CNodes {
public:
    // `nodesLog`: JSON lines of nodes added and removed, or empty for none.
    CNodes(const qvsim::SLab &lab, std::string busDir, std::string nodesLog);
    ~CNodes();
    CNodes(const CNodes &) = delete;
    CNodes &operator=(const CNodes &) = delete;

    bool Ok(std::string &error) const;
    // The test bed's folder (UMOCKDEV_DIR of the programs run under it).
    std::string Root() const;
    // Adds the nodes of the devices on the bus, removes those of devices gone.
    void Sync();
    // Ends the sessions of clients that have closed their node.
    void Reap();

private:
    struct SDevice {
        const qvsim::SDeviceConfig *config;
        int port;                 // the USB port: 1-<port> in sysfs
        std::set<int> numbersHad; // node numbers it has had
    };
    struct SNode {
        int number = -1;
        std::string usbPath, interfacePath, nodePath;
        UMockdevIoctlBase *handler = nullptr;
    };

    void Add(SDevice &device);
    void Remove(const std::string &resource);
    int NextNumber(const SDevice &device) const;
    void Log(const std::string &what, const SDevice &device, int number);

    UMockdevTestbed *m_testbed = nullptr;
    std::string m_busDir;
    std::string m_nodesLog;
    std::string m_error;
    std::map<std::string, SDevice> m_devices; // by resource
    std::map<std::string, SNode> m_nodes;     // by resource, while on the bus
    int m_highestNumber = -1;
    std::vector<GObject *> m_handlers; // of every node with open files, or still served
};

} // namespace usbtmcsim
