// libQvTsaLib.so loaded with dlopen, as the tool loads it, against a qvsim of
// the test's own (own bus directory, HOME and TEMP), with helpers that walk
// the device list and follow an update engine to its end.
#pragma once

#include "lab.h"
#include "qvtsalib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The 24 driver functions, looked up by name.
struct TsaApi {
    decltype(&XlaOpenDriver) openDriver = nullptr;
    decltype(&XlaCloseDriver) closeDriver = nullptr;
    decltype(&XlaLockDeviceList) lockList = nullptr;
    decltype(&XlaCommitDeviceList) commitList = nullptr;
    decltype(&XlaGetDeviceListLength) listLength = nullptr;
    decltype(&XlaGetDeviceInfo) deviceInfo = nullptr;
    decltype(&XlaOpenSensor) openSensor = nullptr;
    decltype(&XlaCloseSensor) closeSensor = nullptr;
    decltype(&XlaSendCommand) sendCommand = nullptr;
    decltype(&XlaDataAvailable) dataAvailable = nullptr;
    decltype(&XlaGetData) getData = nullptr;
    decltype(&XlaGetStringResult) stringResult = nullptr;
    decltype(&XlaGetBinaryResult) binaryResult = nullptr;
    decltype(&XlaGetFloatArrayLength) floatArrayLength = nullptr;
    decltype(&XlaGetFloatArray) floatArray = nullptr;
    decltype(&XlaGetFloatResult) floatResult = nullptr;
    decltype(&XlaGetLongResult) longResult = nullptr;
    decltype(&XlaGetBitfieldResult) bitfieldResult = nullptr;
    decltype(&XlaEmptyAllBuffers) emptyAllBuffers = nullptr;
    decltype(&XlaUpdateOpen) updateOpen = nullptr;
    decltype(&XlaUpdateGetState) updateState = nullptr;
    decltype(&XlaUpdateGetProgress) updateProgress = nullptr;
    decltype(&XlaUpdateGetInfoText) updateInfoText = nullptr;
    decltype(&XlaUpdateClose) updateClose = nullptr;

    // Empty on success, else what is missing.
    std::string load(const char *path);
};

struct ListEntry {
    std::string resource, type, serial;
    int64_t usable = -1;
    bool operator==(const ListEntry &o) const {
        return resource == o.resource && type == o.type && serial == o.serial && usable == o.usable;
    }
};

// What the tool sees while it polls an engine once per tick until idle.
struct EngineRun {
    int64_t openStatus = -100;
    int64_t session = -1;
    std::vector<int32_t> states;   // every state seen, in order, repeats dropped
    std::vector<int64_t> progress; // every progress value read
    std::string lastText;          // the info text at idle
    bool reachedIdle = false;
};

class LegacyDriverTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts qvsim on these devices and opens the driver.
    void startLab(const nlohmann::json &devices);
    // Locks, reads every entry, commits (unless keepLocked).
    std::vector<ListEntry> walkList(bool keepLocked = false);
    std::vector<ListEntry> readLockedList();
    // qvfwgen --legacy with these extra arguments, into the lab directory.
    std::string makeXla(const std::string &name, const std::vector<std::string> &args);
    // XlaUpdateOpen, then polls until the engine is idle; `during` runs after each poll.
    EngineRun runEngine(const std::string &resource, const std::string &file,
                        const std::function<void(const EngineRun &)> &during = {});
    std::vector<nlohmann::json> events(const std::string &name) const;
    std::string identify(const std::string &resource);

    TsaApi m_api;
    testsupport::Lab m_lab;
};

// A legacy sensor entry for the lab file.
nlohmann::json LegacySensor(const std::string &name, const std::string &resource, const std::string &type,
                            nlohmann::json extra = nlohmann::json::object());
