// A gtest fixture: libQvVisa.so loaded with dlopen, as the tool loads it, and
// a qvsim running the lab a test file names, with a resource manager open.
#pragma once

#include "buildtree.h"
#include "lab.h"
#include "lab_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

class VisaClientFixture : public ::testing::Test {
protected:
    static constexpr ViUInt32 kChannelOpenMs = 1000;

    virtual std::string labJson() const = 0;

    void SetUp() override {
        const std::string loadError = m_visa.load(testsupport::LibraryPath("libQvVisa.so").c_str());
        ASSERT_EQ(loadError, "");
        m_lab.UseFromThisProcess();
        std::string labError;
        ASSERT_TRUE(m_lab.Start(nlohmann::json::parse(labJson()), labError)) << labError;
        ASSERT_EQ(m_visa.openDefaultRM(&m_rm), VI_SUCCESS);
        ASSERT_NE(m_rm, VI_NULL);
    }
    void TearDown() override {
        if (m_rm != VI_NULL)
            m_visa.close(m_rm);
        m_lab.Stop();
    }

    static bool isSocket(const std::string &resource) { return resource.find("SOCKET") != std::string::npos; }

    // VXI-11 resources need the portmapper on port 111 of the device's address.
    void requireVxi11(const std::string &resource) {
        if (!isSocket(resource) && resource.rfind("TCPIP", 0) == 0) {
            for (const auto &event : m_lab.Events())
                ASSERT_EQ(event.value("text", "").find("no VXI-11"), std::string::npos)
                    << "qvsim serves no VXI-11: " << event.dump();
        }
    }

    // Waits until `device` has received an image with this SHA-256.
    bool received(const std::string &device, const std::string &sha256) const {
        return m_lab.Log()
            .WaitFor([&](const nlohmann::json &e) {
                return e.value("event", "") == "firmware_received" && e.value("device", "") == device &&
                       e.value("sha256", "") == sha256;
            })
            .has_value();
    }

    std::string describe(ViSession vi, ViStatus status) {
        char text[256] = {};
        m_visa.statusDesc(vi, status, text);
        return text;
    }

    // Opens a session; a raw socket gets the line feed as its enabled
    // termination character, as a VISA user sets it for SCPI.
    ViSession openOk(const char *resource, ViUInt32 timeoutMs = kChannelOpenMs) {
        ViSession vi = VI_NULL;
        ViStatus status = m_visa.open(m_rm, resource, 0, timeoutMs, &vi);
        EXPECT_EQ(status, VI_SUCCESS) << resource << ": " << describe(m_rm, status);
        EXPECT_NE(vi, VI_NULL) << resource;
        if (isSocket(resource)) {
            EXPECT_EQ(m_visa.setAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
        }
        return vi;
    }

    void write(ViSession vi, const std::string &command) {
        ViUInt32 count = 0;
        EXPECT_EQ(m_visa.write(vi, reinterpret_cast<ViConstBuf>(command.data()), command.size(), &count),
                  VI_SUCCESS);
        EXPECT_EQ(count, command.size());
    }

    // One read with the tool's 256-byte buffer.
    std::string read(ViSession vi, ViStatus *readStatus = nullptr) {
        unsigned char buf[256] = {};
        ViUInt32 count = 0;
        ViStatus status = m_visa.read(vi, buf, sizeof buf, &count);
        if (readStatus)
            *readStatus = status;
        else
            EXPECT_TRUE(status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR) << describe(vi, status);
        return std::string(reinterpret_cast<char *>(buf), count);
    }

    // Writes `command` and reads one answer.
    std::string query(ViSession vi, const std::string &command, ViStatus *readStatus = nullptr) {
        write(vi, command);
        return read(vi, readStatus);
    }

    std::vector<std::string> find(const char *expr, ViStatus &status, ViUInt32 &count) {
        ViFindList list = VI_NULL;
        char desc[256] = {};
        std::vector<std::string> found;
        status = m_visa.findRsrc(m_rm, expr, &list, &count, desc);
        if (status != VI_SUCCESS)
            return found;
        do
            found.push_back(desc);
        while (m_visa.findNext(list, desc) == VI_SUCCESS);
        EXPECT_EQ(m_visa.close(list), VI_SUCCESS);
        return found;
    }

    VisaApi m_visa;
    testsupport::Lab m_lab;
    ViSession m_rm = VI_NULL;
};

// The download message: "*CLS;:SYST:FWUP ", an IEEE 488.2 definite-length block, a line feed.
inline std::string downloadMessage(const std::string &image) {
    const std::string len = std::to_string(image.size());
    return "*CLS;:SYST:FWUP #" + std::to_string(len.size()) + len + image + "\n";
}

inline std::string makeFirmware(const std::string &dir, const char *model, const char *version) {
    return testsupport::ReadFile(testsupport::MakeFirmware(dir + "/fw-" + model + ".qvu", model, version));
}

