// The library's USB kind against the kernel's usbtmc interface, faked by
// umockdev: sysfs entries as the driver makes them and /dev/usbtmcN nodes
// whose read, write and ioctls a scripted device here answers. The program
// runs itself again under umockdev's preload when it was started without it.
#include "read_loop.h"
#include "resource_name.h"
#include "usbtmc_find.h"
#include "usbtmc_transport.h"

#include <sys/ioctl.h>

#include <linux/usb/tmc.h>

#include <gtest/gtest.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace qvvisa;

namespace {

// One usbtmc interface as the test scripts it. Guarded by `mutex`: the
// handler runs on the fixture's GLib thread.
struct FakeDevice {
    std::mutex mutex;
    std::deque<std::pair<std::string, bool>> answers; // piece, END after it
    std::vector<std::pair<std::string, bool>> messages; // written, with END
    std::string late;        // an answer the device sends after the host gave up
    bool lateArmed = false;  // a read timed out: `late` comes with the next one unless aborted
    // This is the value last set through EOM_ENABLE. handleWrite stamps each recorded message with
    // it, so a write sent without END is stored with false.
    bool eom = true;
    bool knowsNewIoctls = true; // false: a kernel before 4.19 (EBADRQC)
    // This is true only when the last read delivered the whole of a piece marked END. MSG_IN_ATTR
    // reports it back to the host.
    bool lastEnd = false;
    int failWrite = 0;          // errno of the next write
    bool shortWrite = false;    // the next write takes half of the message
    bool emptyRead = false;     // the next read returns 0 bytes
    // This is the last value given through SET_TIMEOUT. It is stored even when refused.
    unsigned timeoutMs = 0;
    // These count both abort ioctls and CLEAR calls so the tests can check how often the transport
    // used them.
    int aborts = 0, clears = 0;
    // This is the last setting from CONFIG_TERMCHAR. It stays all zero if the host never sends
    // one.
    usbtmc_termchar termChar{};
};

// A scripted errno fails the next write once. A short write records only half the bytes. Otherwise
// the whole buffer becomes one message tagged with the current EOM setting. std::exchange resets
// each fault so it fires only once.
gboolean handleWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data) {
    auto *dev = static_cast<FakeDevice *>(data);
    std::lock_guard<std::mutex> lock(dev->mutex);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    if (dev->failWrite != 0) {
        umockdev_ioctl_client_complete(client, -1, std::exchange(dev->failWrite, 0));
        return TRUE;
    }
    // The half is rounded down, so a 10-byte command records 5 bytes and reports 5 as written.
    const std::size_t taken = std::exchange(dev->shortWrite, false) ? arg->data_len / 2 : arg->data_len;
    dev->messages.emplace_back(std::string(reinterpret_cast<char *>(arg->data), taken), dev->eom);
    umockdev_ioctl_client_complete(client, static_cast<glong>(taken), 0);
    return TRUE;
}

// Checks run in this order: a forced empty read, then an armed late answer, then the next queued
// piece. With nothing left, the read times out with ETIMEDOUT.
gboolean handleRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data) {
    auto *dev = static_cast<FakeDevice *>(data);
    std::lock_guard<std::mutex> lock(dev->mutex);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    if (std::exchange(dev->emptyRead, false)) {
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    std::pair<std::string, bool> piece;
    if (dev->lateArmed) {
        piece = {dev->late, true};
        dev->lateArmed = false;
    } else if (!dev->answers.empty()) {
        piece = dev->answers.front();
        dev->answers.pop_front();
    } else {
        // Arming here makes the late answer come with the read after this time-out. That happens
        // unless ABORT_BULK_IN disarms it in between, which the late-answer test relies on.
        dev->lateArmed = !dev->late.empty();
        umockdev_ioctl_client_complete(client, -1, ETIMEDOUT);
        return TRUE;
    }
    // A piece larger than the host's buffer is cut, not split. The rest is dropped with the piece,
    // and lastEnd stays false, so END is not reported for it.
    const std::size_t n = std::min<std::size_t>(piece.first.size(), static_cast<std::size_t>(arg->data_len));
    std::memcpy(arg->data, piece.first.data(), n);
    dev->lastEnd = piece.second && n == piece.first.size();
    umockdev_ioctl_client_complete(client, static_cast<glong>(n), 0);
    return TRUE;
}

// This serves the usbtmc ioctls the transport uses. With knowsNewIoctls false, the four newer ones
// fail with EBADRQC, and so does any request not listed. The argument lambda resolves the pointer
// the caller passed so the handler can read or write through it.
gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data) {
    auto *dev = static_cast<FakeDevice *>(data);
    std::lock_guard<std::mutex> lock(dev->mutex);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    auto argument = [&](std::size_t len) { return umockdev_ioctl_data_resolve(arg, 0, len, nullptr); };
    const gulong request = umockdev_ioctl_client_get_request(client);
    int err = 0;
    switch (request) {
    case USBTMC_IOCTL_SET_TIMEOUT: {
        if (!dev->knowsNewIoctls) { // before 4.19: the driver's own 5 s
            err = EBADRQC;
            break;
        }
        UMockdevIoctlData *value = argument(sizeof(__u32));
        std::memcpy(&dev->timeoutMs, value->data, sizeof(__u32));
        // The value is kept even when refused, so a test can see what the host asked for. 100 is
        // the least value accepted.
        err = dev->timeoutMs < 100 ? EINVAL : 0;
        break;
    }
    case USBTMC_IOCTL_EOM_ENABLE:
        if (dev->knowsNewIoctls)
            dev->eom = argument(1)->data[0] != 0;
        else
            err = EBADRQC;
        break;
    case USBTMC_IOCTL_MSG_IN_ATTR:
        if (dev->knowsNewIoctls)
            argument(1)->data[0] = dev->lastEnd ? 1 : 0;
        else
            err = EBADRQC;
        break;
    case USBTMC_IOCTL_CONFIG_TERMCHAR:
        if (dev->knowsNewIoctls)
            std::memcpy(&dev->termChar, argument(sizeof(usbtmc_termchar))->data, sizeof(usbtmc_termchar));
        else
            err = EBADRQC;
        break;
    case USBTMC_IOCTL_ABORT_BULK_IN:
        ++dev->aborts;
        dev->lateArmed = false;
        break;
    case USBTMC_IOCTL_ABORT_BULK_OUT: ++dev->aborts; break;
    case USBTMC_IOCTL_CLEAR:
        ++dev->clears;
        dev->answers.clear();
        break;
    // A fixed status byte that the readStb test expects back unchanged.
    case USBTMC488_IOCTL_READ_STB: argument(1)->data[0] = 0x50; break;
    default: err = EBADRQC;
    }
    // A failing request completes with -1 and its errno; every other request completes with 0.
    umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
    return TRUE;
}

// A testbed with USB devices and their usbtmc nodes, served on a GLib thread.
class Usbtmc : public ::testing::Test {
protected:
    // SetUp creates the testbed and a private main context whose loop runs on its own thread until
    // TearDown. Handlers attached from that thread are served there while the test thread blocks
    // in reads and writes on the nodes.
    void SetUp() override {
        m_bed = umockdev_testbed_new();
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] {
            // umockdev serves a node on the context that is the attaching
            // thread's default: this one's (onLoop).
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
    }

    // The loop is stopped and its thread joined before the handlers, loop, context and testbed are
    // released, in reverse order of creation.
    void TearDown() override {
        g_main_loop_quit(m_loop);
        m_thread.join();
        for (UMockdevIoctlBase *h : m_handlers)
            g_object_unref(h);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        g_object_unref(m_bed);
    }

    // A USB device folder; `lf` ends its values with a line feed, as the
    // kernel does (umockdev's own values have none).
    std::string addUsbDevice(const char *name, const char *vendor, const char *product, const char *serial,
                             bool lf) {
        // With lf set, each value gets a line feed appended. A null serial leaves the serial
        // attribute out entirely, which is why there are two calls.
        const std::string end = lf ? "\n" : "";
        const std::string v = vendor + end, p = product + end, s = serial ? serial + end : std::string();
        gchar *path = serial ? umockdev_testbed_add_device(m_bed, "usb", name, nullptr, "idVendor", v.c_str(),
                                                           "idProduct", p.c_str(), "serial", s.c_str(), nullptr,
                                                           "DEVTYPE", "usb_device", nullptr)
                             : umockdev_testbed_add_device(m_bed, "usb", name, nullptr, "idVendor", v.c_str(),
                                                           "idProduct", p.c_str(), nullptr, "DEVTYPE",
                                                           "usb_device", nullptr);
        // The path is copied into a std::string before the GLib string is freed.
        std::string out = path;
        g_free(path);
        return out;
    }

    // A usbtmc interface of `usbDevice` with node /dev/<node>, its device
    // answered by `fake`.
    void addInterface(const std::string &usbDevice, int number, const char *node, FakeDevice &fake,
                      bool termChar = true) {
        // The interface folder is named after the last path component of the device folder. For
        // example, device 1-2 with interface 1 gives "1-2:1.1".
        char intfName[64];
        std::snprintf(intfName, sizeof intfName, "%s:1.%d", usbDevice.substr(usbDevice.rfind('/') + 1).c_str(),
                      number);
        char num[8];
        // bInterfaceNumber is written as two hex digits, so 1 becomes "01"; the buffer of 8 holds
        // any int's hex form.
        std::snprintf(num, sizeof num, "%02x", number);
        // device_capabilities is "1" when termChar is set and "0" otherwise. The
        // termination-character test depends on this difference.
        gchar *intf = umockdev_testbed_add_device(m_bed, "usb", intfName, usbDevice.c_str(), "bInterfaceNumber", num,
                                                  "device_capabilities", termChar ? "1" : "0", nullptr, "DEVTYPE",
                                                  "usb_interface", nullptr);
        // The handler first, then the node: an open finds it served.
        UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handleIoctl), &fake);
        g_signal_connect(handler, "handle-read", G_CALLBACK(handleRead), &fake);
        g_signal_connect(handler, "handle-write", G_CALLBACK(handleWrite), &fake);
        GError *error = nullptr;
        const std::string devNode = std::string("/dev/") + node;
        bool attached = false;
        // Attaching runs on the loop's thread so the node is served from that thread's default
        // context.
        onLoop([&] { attached = umockdev_testbed_attach_ioctl(m_bed, devNode.c_str(), handler, &error); });
        ASSERT_TRUE(attached) << (error ? error->message : "");
        m_handlers.push_back(handler);
        // The node's sysfs entry sits under the interface's usbmisc folder. The record drops the
        // leading "/sys" (four characters) from the path. The device link "../.." points from the
        // node entry back up to the interface.
        const std::string sysPath = std::string(intf) + "/usbmisc/" + node;
        const std::string record = "P: " + sysPath.substr(4) + "\nN: " + node +
                                   "\nE: SUBSYSTEM=usbmisc\nE: DEVNAME=" + devNode + "\n";
        ASSERT_TRUE(umockdev_testbed_add_from_string(m_bed, record.c_str(), nullptr));
        umockdev_testbed_set_attribute_link(m_bed, sysPath.c_str(), "device", "../..");
        g_free(intf);
    }

    // Runs `work` on the loop's thread and returns when it is done.
    void onLoop(std::function<void()> work) {
        // The caller waits on the promise. Passing the address of the local call stays valid
        // because this function returns only after call has run.
        std::promise<void> done;
        auto call = [&] {
            work();
            done.set_value();
        };
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                (*static_cast<decltype(call) *>(data))();
                // Returning G_SOURCE_REMOVE makes the invoked callback run just once.
                return G_SOURCE_REMOVE;
            },
            &call);
        done.get_future().wait();
    }

    // This parses the resource, then opens a transport with a one-second deadline, checking both
    // against the expected status. When a failure is expected, callers ignore the returned
    // pointer.
    std::unique_ptr<Transport> open(const char *resource, ViStatus expected = VI_SUCCESS) {
        ResourceName name;
        std::string why;
        EXPECT_EQ(parseResourceName(resource, name, why), VI_SUCCESS) << why;
        std::unique_ptr<Transport> t;
        EXPECT_EQ(openUsbtmcTransport(name, Deadline::afterMs(1000), OpenOptions{}, t, why), expected) << why;
        return t;
    }

    // The command is written with END, then one message is read into a 256-byte buffer with
    // default read options. timeoutMs serves as the write's timeout and as the read's deadline. A
    // failed write returns at once without reading.
    static ViStatus query(Transport &t, const std::string &command, std::string &answer, ViUInt32 timeoutMs = 500) {
        std::size_t written = 0;
        ViStatus status = t.write(reinterpret_cast<const ViByte *>(command.data()), command.size(), true, timeoutMs,
                                  written);
        if (status != VI_SUCCESS)
            return status;
        PendingInput pending;
        ViByte buf[256];
        std::size_t got = 0;
        status = readMessage(t, pending, ReadOptions{}, buf, sizeof buf, Deadline::afterMs(timeoutMs), got);
        answer.assign(reinterpret_cast<char *>(buf), got);
        return status;
    }

    UMockdevTestbed *m_bed = nullptr;
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
    // The handlers are kept so TearDown can drop their references after the loop thread has
    // stopped.
    std::vector<UMockdevIoctlBase *> m_handlers;
};

TEST_F(Usbtmc, ListsEachInterfaceAndMapsResourcesToNodesAtEveryOpen) {
    FakeDevice a, b0, b1;
    // Values with and without the kernel's line feed; a device with two
    // usbtmc interfaces is named with the interface number.
    addInterface(addUsbDevice("1-1", "3e71", "0123", "abc01", true), 0, "usbtmc3", a);
    // Interface 1 is added before interface 0 and given the lower node number. The listing below
    // is still expected in interface order.
    const std::string two = addUsbDevice("1-2", "3e71", "0456", "SER2", false);
    addInterface(two, 1, "usbtmc0", b1);
    addInterface(two, 0, "usbtmc1", b0);
    addUsbDevice("1-3", "3e71", "0789", nullptr, false); // no usbtmc interface
    // The one-interface device appears without an interface number, the two-interface device once
    // per interface, and device 1-3 not at all.
    EXPECT_EQ(listUsbtmcResources(), (std::vector<std::string>{"USB0::0x3E71::0x0123::abc01::INSTR",
                                                               "USB0::0x3E71::0x0456::SER2::0::INSTR",
                                                               "USB0::0x3E71::0x0456::SER2::1::INSTR"}));
    // Ids in hex or decimal, the serial in any case; without an interface
    // number the device's lowest.
    const struct {
        // 15985 and 291 in the decimal row are 0x3E71 and 0x123, the same device as the first row.
        const char *resource;
        FakeDevice *device;
    } rows[] = {
        {"USB0::0x3E71::0x0123::ABC01::INSTR", &a},
        {"usb::15985::291::abc01", &a},
        {"USB0::0x3e71::0x0456::ser2::1::INSTR", &b1},
        {"USB0::0x3E71::0x0456::SER2::INSTR", &b0},
    };
    // Each open must reach its own node. The "*CLS" write has to land in the expected FakeDevice's
    // messages, which are then cleared for the next row.
    for (const auto &row : rows) {
        auto t = open(row.resource);
        ASSERT_TRUE(t) << row.resource;
        std::size_t written = 0;
        EXPECT_EQ(t->write(reinterpret_cast<const ViByte *>("*CLS\n"), 5, true, 500, written), VI_SUCCESS);
        std::lock_guard<std::mutex> lock(row.device->mutex);
        ASSERT_FALSE(row.device->messages.empty()) << row.resource;
        row.device->messages.clear();
    }
    // An unknown serial, and an interface number the device doesn't have, both give
    // VI_ERROR_RSRC_NFOUND.
    open("USB0::0x3E71::0x0123::abc02::INSTR", VI_ERROR_RSRC_NFOUND);
    open("USB0::0x3E71::0x0456::SER2::2::INSTR", VI_ERROR_RSRC_NFOUND);
}

TEST_F(Usbtmc, ExchangesMessagesWithEndAndTheDriversTimeOut) {
    FakeDevice dev;
    addInterface(addUsbDevice("1-1", "3e71", "0123", "777", true), 0, "usbtmc0", dev);
    auto t = open("USB0::0x3E71::0x0123::777::INSTR");
    ASSERT_TRUE(t);
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        // A long answer in two transfers: END only on the second.
        dev.answers = {{"Quendel&Vastrom,XLD,", false}, {"777,1.0\n", true}};
    }
    std::string answer;
    // The 50 ms asked for is below what the driver accepts, so the fake should see 100, checked
    // below. The two pieces form one answer because the first lacks END.
    EXPECT_EQ(query(*t, "*IDN?\n", answer, 50), VI_SUCCESS);
    EXPECT_EQ(answer, "Quendel&Vastrom,XLD,777,1.0\n");
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        EXPECT_EQ(dev.timeoutMs, 100u); // the driver's least, never refused
    }
    std::size_t written = 0;
    // One message without END: the driver is told, and told back after.
    EXPECT_EQ(t->write(reinterpret_cast<const ViByte *>("#15abcde"), 8, false, 500, written), VI_SUCCESS);
    std::lock_guard<std::mutex> lock(dev.mutex);
    ASSERT_EQ(dev.messages.size(), 2u);
    EXPECT_EQ(dev.messages[0], std::make_pair(std::string("*IDN?\n"), true));
    EXPECT_EQ(dev.messages[1], std::make_pair(std::string("#15abcde"), false));
    EXPECT_TRUE(dev.eom);
}

TEST_F(Usbtmc, ALateAnswerAfterATimeOutIsAbortedAndNeverOpensTheNextRead) {
    FakeDevice dev;
    dev.late = "late answer\n";
    addInterface(addUsbDevice("1-1", "3e71", "0123", "777", false), 0, "usbtmc0", dev);
    auto t = open("USB0::0x3E71::0x0123::777::INSTR");
    ASSERT_TRUE(t);
    std::string answer;
    // No answer is queued, so the read times out and arms the fake's late answer. The transport is
    // expected to abort the bulk-in transfer exactly once, and that disarms it.
    EXPECT_EQ(query(*t, "*IDN?\n", answer), VI_ERROR_TMO);
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        EXPECT_EQ(dev.aborts, 1);
        dev.answers = {{"+0,\"No error\"\n", true}};
    }
    // Without that abort, this read would get "late answer" in place of the queued reply.
    EXPECT_EQ(query(*t, "SYST:ERR?\n", answer), VI_SUCCESS);
    EXPECT_EQ(answer, "+0,\"No error\"\n");
}

TEST_F(Usbtmc, FaultsOfTheDriverBecomeVisaErrors) {
    FakeDevice dev;
    addInterface(addUsbDevice("1-1", "3e71", "0123", "777", false), 0, "usbtmc0", dev);
    auto t = open("USB0::0x3E71::0x0123::777::INSTR");
    ASSERT_TRUE(t);
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        dev.emptyRead = true; // the driver dropped a malformed answer
    }
    // A read of zero bytes with no errno is reported as VI_ERROR_IO.
    EXPECT_EQ(query(*t, "*IDN?\n", answer), VI_ERROR_IO);
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        dev.failWrite = ENODEV; // unplugged
    }
    // ENODEV maps to a lost connection, and the system's text for it is kept in lastError.
    EXPECT_EQ(query(*t, "*IDN?\n", answer), VI_ERROR_CONN_LOST);
    EXPECT_NE(t->lastError().find("No such device"), std::string::npos) << t->lastError();
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        dev.shortWrite = true; // the rest must not follow as a message of its own
        dev.messages.clear();
    }
    // Only 5 of the 10 bytes of "SYST:ERR?\n" are taken. The test expects an I/O error and just
    // one recorded message, so the remaining 5 bytes must not go out as a second write.
    EXPECT_EQ(query(*t, "SYST:ERR?\n", answer), VI_ERROR_IO);
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        EXPECT_EQ(dev.messages.size(), 1u);
    }
    ViUInt16 stb = 0;
    // readStb returns the fake's fixed byte, and clear is expected to reach the driver exactly
    // once.
    EXPECT_EQ(t->readStb(Deadline::afterMs(500), stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x50);
    EXPECT_EQ(t->clear(Deadline::afterMs(500)), VI_SUCCESS);
    std::lock_guard<std::mutex> lock(dev.mutex);
    EXPECT_EQ(dev.clears, 1);
}

TEST_F(Usbtmc, AnOlderKernelWithoutTheNewIoctlsStillServes) {
    FakeDevice dev;
    // SET_TIMEOUT, EOM_ENABLE, MSG_IN_ATTR and CONFIG_TERMCHAR now all fail with EBADRQC, yet
    // opening is still expected to succeed.
    dev.knowsNewIoctls = false;
    addInterface(addUsbDevice("1-1", "3e71", "0123", "777", false), 0, "usbtmc0", dev);
    auto t = open("USB0::0x3E71::0x0123::777::INSTR");
    ASSERT_TRUE(t);
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        dev.answers = {{"1\n", true}};
    }
    // No END attribute: a read that came back short ended the message.
    std::string answer;
    EXPECT_EQ(query(*t, "*OPC?\n", answer), VI_SUCCESS);
    EXPECT_EQ(answer, "1\n");
    // A termination character stays the read loop's own.
    PendingInput pending;
    ViByte buf[8];
    std::size_t got = 0;
    {
        std::lock_guard<std::mutex> lock(dev.mutex);
        dev.answers = {{"ab\ncd", false}};
    }
    // "ab\ncd" arrives as one piece without END. The read loop stops after the line feed, so got
    // counts the three bytes of "ab\n" and the status is VI_SUCCESS_TERM_CHAR.
    EXPECT_EQ(readMessage(*t, pending, ReadOptions{true, '\n'}, buf, sizeof buf, Deadline::afterMs(500), got),
              VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(got, 3u);
}

TEST_F(Usbtmc, TheTerminationCharacterGoesToTheDeviceOnlyWhereItsInterfaceCanStopThere) {
    FakeDevice able, unable;
    addInterface(addUsbDevice("1-1", "3e71", "0123", "1", false), 0, "usbtmc0", able, true);
    addInterface(addUsbDevice("1-2", "3e71", "0123", "2", false), 0, "usbtmc1", unable, false);
    // Both devices are opened and read the same way. Only their interfaces' device_capabilities
    // differ: 1 for able, 0 for unable.
    for (FakeDevice *dev : {&able, &unable}) {
        auto t = open(dev == &able ? "USB0::0x3E71::0x0123::1::INSTR" : "USB0::0x3E71::0x0123::2::INSTR");
        ASSERT_TRUE(t);
        {
            std::lock_guard<std::mutex> lock(dev->mutex);
            dev->answers = {{"x\n", true}};
        }
        Chunk chunk;
        EXPECT_EQ(t->receive(64, ReadOptions{true, '\r'}, Deadline::afterMs(500), chunk), VI_SUCCESS);
        std::lock_guard<std::mutex> lock(dev->mutex);
        // The able interface gets '\r' through CONFIG_TERMCHAR. The unable one's termChar stays
        // all zero.
        EXPECT_EQ(dev->termChar.term_char_enabled, dev == &able ? 1 : 0);
        EXPECT_EQ(dev->termChar.term_char, dev == &able ? '\r' : 0);
    }
}

// Each listed errno has its own status. EPIPE, EPROTO and even 0 all fall to VI_ERROR_IO.
TEST(UsbtmcStatus, ErrnoOfTheDriverMapsToAStandardStatus) {
    const struct {
        int err;
        ViStatus status;
    } rows[] = {
        {ETIMEDOUT, VI_ERROR_TMO}, {ENODEV, VI_ERROR_CONN_LOST}, {EACCES, VI_ERROR_NPERMISSION},
        {EPERM, VI_ERROR_NPERMISSION}, {EBUSY, VI_ERROR_RSRC_BUSY}, {EPIPE, VI_ERROR_IO},
        {EPROTO, VI_ERROR_IO}, {0, VI_ERROR_IO},
    };
    for (const auto &row : rows)
        EXPECT_EQ(usbtmcStatus(row.err), row.status) << row.err;
    // The permission help for a node must name the udev rules file and the plugdev group.
    const std::string help = usbtmcPermissionHelp("/dev/usbtmc0");
    EXPECT_NE(help.find("70-tindra-usbtmc.rules"), std::string::npos) << help;
    EXPECT_NE(help.find("plugdev"), std::string::npos) << help;
}

// Trailing blanks and line feeds are removed, inner spaces stay, and an empty value stays empty.
TEST(UsbtmcStatus, SysfsValuesWithOrWithoutALineFeed) {
    EXPECT_EQ(trimSysfsValue("3e71\n"), "3e71");
    EXPECT_EQ(trimSysfsValue("3e71"), "3e71");
    EXPECT_EQ(trimSysfsValue("A B \n"), "A B");
    EXPECT_EQ(trimSysfsValue(""), "");
}

} // namespace

// The testbed needs umockdev's preload in the process from its start.
int main(int argc, char **argv) {
    // Unless the process already runs under umockdev or is itself the re-run, it re-runs itself
    // through /proc/self/exe with the same arguments. Before that it puts umockdev's preload first
    // in LD_PRELOAD, keeping any earlier entries after a colon. It also sets a marker variable so
    // the re-run does not start yet another one.
    if (!umockdev_in_mock_environment() && !std::getenv("TINDRA_USBTMC_TEST_REEXEC")) {
        const char *before = std::getenv("LD_PRELOAD");
        const std::string preload = std::string("libumockdev-preload.so.0") + (before ? std::string(":") + before : "");
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        // Built with AddressSanitizer, the program would stop at the preload
        // that comes before the sanitizer's runtime; umockdev's replaces no
        // allocator.
        const char *asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        ::setenv("TINDRA_USBTMC_TEST_REEXEC", "1", 1);
        ::execv("/proc/self/exe", argv);
        // execv returns only when it failed to replace the process, so the program reports the
        // error and exits with 1.
        std::perror("cannot run again under umockdev's preload");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
