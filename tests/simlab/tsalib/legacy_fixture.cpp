/*
 * Loads the driver library with dlopen, resolves its functions into TsaApi, and lets each test
 * start a lab in this process and then drive the driver the way the tool does. startLab keeps a
 * fixed order: load the library, start the lab, then open the driver. TearDown reverses it,
 * closing the driver before the lab stops. The remaining helpers read the device list between lock
 * and commit, build legacy firmware files with qvfwgen, poll an update session until it is idle,
 * filter the lab's events by name, and ask a sensor for its identity.
 */
#include "legacy_fixture.h"

#include "buildtree.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
using namespace std::chrono_literals;
// The tool polls the engine once per 400 ms tick; the tests poll faster to
// see every state, and give an engine until only a hang would take longer.
constexpr auto kPollStep = 40ms;
constexpr auto kEngineLimit = testsupport::kHangLimit;

// dlsym returns a void pointer, which is cast to the member's function pointer type; the result is
// false when the name is not found.
template <class Fn> bool lookup(void *lib, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(::dlsym(lib, name));
    return fn != nullptr;
}
} // namespace

std::string TsaApi::load(const char *path) {
    // RTLD_NOW resolves all of the library's symbols at once, so a library with unresolved
    // references fails here. RTLD_LOCAL keeps its symbols from resolving references in libraries
    // loaded later.
    void *lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return std::string("dlopen failed: ") + ::dlerror();
    // The && chain stops at the first missing name, so dlerror below describes that lookup.
    const bool ok =
        lookup(lib, "XlaOpenDriver", openDriver) && lookup(lib, "XlaCloseDriver", closeDriver) &&
        lookup(lib, "XlaLockDeviceList", lockList) && lookup(lib, "XlaCommitDeviceList", commitList) &&
        lookup(lib, "XlaGetDeviceListLength", listLength) && lookup(lib, "XlaGetDeviceInfo", deviceInfo) &&
        lookup(lib, "XlaOpenSensor", openSensor) && lookup(lib, "XlaCloseSensor", closeSensor) &&
        lookup(lib, "XlaSendCommand", sendCommand) && lookup(lib, "XlaDataAvailable", dataAvailable) &&
        lookup(lib, "XlaGetData", getData) && lookup(lib, "XlaGetStringResult", stringResult) &&
        lookup(lib, "XlaGetBinaryResult", binaryResult) && lookup(lib, "XlaGetFloatArrayLength", floatArrayLength) &&
        lookup(lib, "XlaGetFloatArray", floatArray) && lookup(lib, "XlaGetFloatResult", floatResult) &&
        lookup(lib, "XlaGetLongResult", longResult) && lookup(lib, "XlaGetBitfieldResult", bitfieldResult) &&
        lookup(lib, "XlaEmptyAllBuffers", emptyAllBuffers) && lookup(lib, "XlaUpdateOpen", updateOpen) &&
        lookup(lib, "XlaUpdateGetState", updateState) && lookup(lib, "XlaUpdateGetProgress", updateProgress) &&
        lookup(lib, "XlaUpdateGetInfoText", updateInfoText) && lookup(lib, "XlaUpdateClose", updateClose);
    return ok ? std::string() : std::string("a driver function is missing: ") + ::dlerror();
}

nlohmann::json LegacySensor(const std::string &name, const std::string &resource, const std::string &type,
                            nlohmann::json extra) {
    // Defaults for a legacy sensor. update lets extra override any of these keys or add new ones;
    // for example, {"serial": "7"} replaces the serial.
    nlohmann::json sensor = {{"name", name}, {"kind", "legacy"}, {"resource", resource}, {"type", type},
                             {"model", "XLA-Z17"}, {"serial", "100201"}, {"firmware", "1.0.0"}};
    sensor.update(extra);
    return sensor;
}

void LegacyDriverTest::TearDown() {
    // The pointer is null when load failed before resolving it, and closing is skipped then.
    if (m_api.closeDriver)
        m_api.closeDriver();
    m_lab.Stop();
}

void LegacyDriverTest::startLab(const nlohmann::json &devices) {
    // An empty string from load means every function was found.
    ASSERT_EQ(m_api.load(testsupport::LibraryPath("libQvTsaLib.so").c_str()), "");
    m_lab.UseFromThisProcess();
    std::string error;
    ASSERT_TRUE(m_lab.Start(nlohmann::json{{"devices", devices}}, error)) << error;
    ASSERT_EQ(m_api.openDriver(), XLA_SUCCESS);
}

std::vector<ListEntry> LegacyDriverTest::readLockedList() {
    // If listLength fails and leaves count alone, count stays -1 and the list comes back empty.
    int64_t count = -1;
    EXPECT_EQ(m_api.listLength(&count), XLA_SUCCESS);
    std::vector<ListEntry> entries;
    for (int64_t i = 0; i < count; ++i) {
        // Zero-filled buffers read as empty strings if the driver writes nothing into them.
        char resource[XLA_DEVICE_INFO_TEXT_SIZE] = {}, type[XLA_DEVICE_INFO_TEXT_SIZE] = {},
             serial[XLA_DEVICE_INFO_TEXT_SIZE] = {};
        ListEntry entry;
        EXPECT_EQ(m_api.deviceInfo(i, resource, type, serial, &entry.usable), XLA_SUCCESS);
        entry.resource = resource;
        entry.type = type;
        entry.serial = serial;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<ListEntry> LegacyDriverTest::walkList(bool keepLocked) {
    // The list is read while locked; with keepLocked the list is not committed here, so the caller
    // must commit it later.
    m_api.lockList();
    std::vector<ListEntry> entries = readLockedList();
    if (!keepLocked)
        m_api.commitList();
    return entries;
}

std::string LegacyDriverTest::makeXla(const std::string &name, const std::vector<std::string> &args) {
    // The output path goes last, inside the lab directory. The path is returned even if qvfwgen
    // failed, since its status is checked only non-fatally.
    std::vector<std::string> argv = {testsupport::QvfwgenProgram(), "--legacy", "--size", "4096"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = m_lab.Dir() + "/" + name;
    argv.push_back(path);
    const testsupport::RunResult made = testsupport::RunToEnd(argv);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    return path;
}

EngineRun LegacyDriverTest::runEngine(const std::string &resource, const std::string &file,
                                      const std::function<void(const EngineRun &)> &during) {
    EngineRun run;
    run.openStatus = m_api.updateOpen(resource.c_str(), file.c_str(), &run.session);
    // Without a session there is nothing to poll or close.
    if (run.openStatus != XLA_SUCCESS || run.session == 0)
        return run;
    // If this limit passes before state 0 is seen, reachedIdle stays false.
    const auto until = std::chrono::steady_clock::now() + kEngineLimit;
    while (std::chrono::steady_clock::now() < until) {
        // The tool's order: info text, state, then progress while not idle.
        const std::string text = m_api.updateInfoText(run.session);
        int32_t state = -1;
        EXPECT_EQ(m_api.updateState(run.session, &state), XLA_SUCCESS);
        // Only changes are recorded: polled states 2, 2, 3, 0 give 2, 3, 0.
        if (run.states.empty() || run.states.back() != state)
            run.states.push_back(state);
        // State 0 is idle: the last info text is kept, and polling stops without asking for
        // progress.
        if (state == 0) {
            run.lastText = text;
            run.reachedIdle = true;
            break;
        }
        run.progress.push_back(m_api.updateProgress(run.session));
        if (during)
            during(run);
        std::this_thread::sleep_for(kPollStep);
    }
    // The session is closed whether or not idle was reached, and the close must reset it to 0.
    EXPECT_EQ(m_api.updateClose(&run.session), XLA_SUCCESS);
    EXPECT_EQ(run.session, 0);
    return run;
}

std::vector<nlohmann::json> LegacyDriverTest::events(const std::string &name) const {
    std::vector<nlohmann::json> found;
    // value returns "" for an event that has no event key.
    for (auto &event : m_lab.Events())
        if (event.value("event", "") == name)
            found.push_back(std::move(event));
    return found;
}

std::string LegacyDriverTest::identify(const std::string &resource) {
    int64_t session = 0;
    if (m_api.openSensor(resource.c_str(), &session) != XLA_SUCCESS || session == 0)
        return "<not opened>";
    std::string answer = "<no answer>";
    if (m_api.sendCommand(session, "*IDN?\n", 1000) == XLA_SUCCESS) {
        int64_t count = 0;
        // count stays 0 if no data arrives in time, which leaves the answer as <no answer>.
        testsupport::WaitUntil([&] { return m_api.dataAvailable(session, &count) == XLA_SUCCESS && count > 0; });
        char text[256] = {};
        // Passing 255 leaves the last byte of the 256-byte buffer zero, so the text stays
        // terminated.
        if (count > 0 && m_api.stringResult(session, text, 255) >= 0)
            answer = text;
    }
    // The sensor is closed after any successful open, whether or not an answer came.
    m_api.closeSensor(session);
    return answer;
}
