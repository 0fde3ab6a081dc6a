// The device model without sockets: error queue, commands, firmware images
// and the status report across updates.
#include "errorqueue.h"
#include "firmware.h"
#include "scpidevice.h"
#include "simharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using qvsim::CErrorQueue;
using qvsim::CScpiDevice;
using qvsim::SDeviceConfig;

namespace {

// The USB device configuration, matching the lab entries of the socket tests. Tests copy it and
// set knobs on the copy.
SDeviceConfig Xld()
{
    SDeviceConfig config;
    config.name = "usb1";
    config.kind = qvsim::EDeviceKind::Usb;
    config.resource = "USB0::0x3E71::0x0123::100002::INSTR";
    config.model = "XLD-33";
    config.serial = "100002";
    config.firmware = "1.0.0";
    return config;
}

std::string Ask(CScpiDevice &device, const std::string &text)
{
    // Every ordinary call here passes false as the second field. answer holds the reply with its
    // line feed, or stays empty when the command answers nothing.
    return device.Execute({text, false}).answer;
}

// The rule by which the tool lets INIT:CONT OFF / ABORT errors pass.
bool ToolTolerates(std::string text)
{
    // Upper-cases first so the match ignores case. An error passes if it holds FAIL, SAFE and MODE
    // anywhere, or NO SUITABLE MEAS as one piece, so 'fail safe mode' passes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto has = [&](const char *part) { return text.find(part) != std::string::npos; };
    return (has("FAIL") && has("SAFE") && has("MODE")) || has("NO SUITABLE MEAS");
}

TEST(ErrorQueue, FirstInFirstOutThenNoError)
{
    CErrorQueue queue;
    queue.Push(-113, "Undefined header");
    queue.Push(-224, "Illegal parameter value");
    EXPECT_EQ(CErrorQueue::Format(queue.Pop()), "-113,\"Undefined header\"");
    EXPECT_EQ(CErrorQueue::Format(queue.Pop()), "-224,\"Illegal parameter value\"");
    // Popping an empty queue gives the 0 'No error' entry, not a failure.
    EXPECT_EQ(CErrorQueue::Format(queue.Pop()), "0,\"No error\"");
}

TEST(ErrorQueue, OverflowKeepsTheOldestAndSaysSoLast)
{
    CErrorQueue queue;
    // 15 pushes fill the queue to kDepth. The first kDepth-1 errors stay in push order, and the
    // last slot holds -350 Queue overflow, so the oldest errors are kept and the newest lost.
    for (int i = 1; i <= 15; ++i)
        queue.Push(-100 - i, "error " + std::to_string(i));
    ASSERT_EQ(queue.Size(), CErrorQueue::kDepth);
    for (std::size_t i = 1; i < CErrorQueue::kDepth; ++i)
        EXPECT_EQ(queue.Pop().code, -100 - static_cast<int>(i));
    EXPECT_EQ(CErrorQueue::Format(queue.Pop()), "-350,\"Queue overflow\"");
    EXPECT_TRUE(queue.Empty());
}

TEST(ErrorQueue, QuotesInsideTheTextAreDoubled)
{
    EXPECT_EQ(CErrorQueue::Format({-100, "say \"hi\""}), "-100,\"say \"\"hi\"\"\"");
}

TEST(ScpiDevice, AnswersIdentityAndCommonQueries)
{
    CScpiDevice device(Xld());
    EXPECT_EQ(Ask(device, "*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.0.0\n");
    // Units joined by ';' give answers joined by ';' and ended by one line feed. Headers ignore
    // case.
    EXPECT_EQ(Ask(device, "*idn?;*STB?"), "Quendel&Vastrom,XLD-33,100002,1.0.0;0\n");
    EXPECT_EQ(Ask(device, ":SYSTem:ERRor:NEXT?"), "0,\"No error\"\n");
    EXPECT_EQ(Ask(device, "SYST:ERR?;ERR?"), "0,\"No error\";0,\"No error\"\n") << "second unit continues the path";
}

TEST(ScpiDevice, ErrorsQueueInOrderAndShowInTheStatusByte)
{
    CScpiDevice device(Xld());
    // A failing command that queries nothing answers empty text. Its errors only queue.
    EXPECT_EQ(Ask(device, "FOO:BAR"), "");
    EXPECT_EQ(Ask(device, "INIT:CONT"), "");
    // With errors queued, StatusByte(false) is 0x04, and StatusByte(true) is 0x14, 0x10 higher.
    EXPECT_EQ(device.StatusByte(false), 0x04);
    EXPECT_EQ(device.StatusByte(true), 0x14);
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "-109,\"Missing parameter\"\n");
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "0,\"No error\"\n");
    Ask(device, "BAD");
    // *CLS empties the queue, which clears the bit.
    Ask(device, "*CLS");
    EXPECT_EQ(device.StatusByte(false), 0);
}

TEST(ScpiDevice, ModeCommandsPerKnob)
{
    // Each case gives the two knobs and what the error query must show after each mode command.
    struct SCase {
        const char *name;
        bool locked;
        qvsim::EToleratedError tolerated;
        bool expectError;
        bool expectTolerated;
    };
    const SCase cases[] = {
        {"plain", false, qvsim::EToleratedError::None, false, false},
        {"legacy_locked", true, qvsim::EToleratedError::None, true, false},
        {"fail_safe", false, qvsim::EToleratedError::FailSafe, true, true},
        {"no_suitable_meas", false, qvsim::EToleratedError::NoSuitableMeas, true, true},
    };
    for (const auto &c : cases) {
        for (const char *command : {"INIT:CONT OFF", "ABORT"}) {
            // A new device for each command, so the first command's error cannot carry over to the
            // second.
            SDeviceConfig config = Xld();
            config.legacyLocked = c.locked;
            config.toleratedError = c.tolerated;
            CScpiDevice device(config);
            Ask(device, command);
            const std::string error = Ask(device, "SYST:ERR?");
            // An answer not starting with '0,' is an error.
            EXPECT_EQ(error.rfind("0,", 0) != 0, c.expectError) << c.name << " " << command << ": " << error;
            if (c.expectError) {
                EXPECT_EQ(ToolTolerates(error), c.expectTolerated) << c.name << ": " << error;
            }
        }
    }
}

TEST(ScpiDevice, GoodImageInstallsItsVersionAfterTheRestart)
{
    CScpiDevice device(Xld());
    EXPECT_NE(Ask(device, "SYST:FWUP:STAT?").find("No firmware update"), std::string::npos);
    const std::string image = qvtest::MakeFirmware({"XLD-33"}, "1.2.0");
    std::string message = qvtest::DownloadMessage(image);
    // pop_back drops the message's trailing line feed before the message goes to Execute.
    message.pop_back();
    // Execute reports startFlash and the received image's length and hash.
    const qvsim::SExecResult result = device.Execute({message, false});
    EXPECT_TRUE(result.startFlash);
    ASSERT_TRUE(result.image.has_value());
    EXPECT_EQ(result.image->length, image.size());
    EXPECT_EQ(result.image->sha256, qvsim::Sha256Hex(image));
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(Ask(device, "SYST:FWUP:STAT?"), "\"Firmware update in progress\"\n");
    // CompleteUpdate finishes the update and returns the version the device runs afterwards.
    EXPECT_EQ(device.CompleteUpdate(), "1.2.0");
    EXPECT_EQ(Ask(device, "*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.2.0\n");
    EXPECT_NE(Ask(device, "SYST:FWUP:STAT?").find("Success"), std::string::npos);
}

TEST(ScpiDevice, ImageForAnotherModelReportsMismatchAndKeepsTheVersion)
{
    CScpiDevice device(Xld());
    std::string message = qvtest::DownloadMessage(qvtest::MakeFirmware({"XLB-40", "XLC2-*"}, "9.0.0"));
    message.pop_back();
    EXPECT_TRUE(device.Execute({message, false}).startFlash) << "the device restarts before it finds out";
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "0,\"No error\"\n");
    // After the restart the version is still 1.0.0.
    EXPECT_EQ(device.CompleteUpdate(), "1.0.0");
    const std::string report = Ask(device, "SYST:FWUP:STAT?");
    EXPECT_NE(report.find("mismatch"), std::string::npos) << report;
    EXPECT_NE(report.find("!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
}

// The download message without its final line feed.
std::string Unterminated(const std::string &image)
{
    std::string message = qvtest::DownloadMessage(image);
    message.pop_back();
    return message;
}

TEST(ScpiDevice, ImageThatIsNoArchiveFailsAtOnceAndNeverReplaysAnOldSuccess)
{
    CScpiDevice device(Xld());
    // A first good update to 1.1.0 leaves a Success report, so the following failure must replace
    // it.
    device.Execute({Unterminated(qvtest::MakeFirmware({"XLD-33"}, "1.1.0")), false});
    device.CompleteUpdate();
    ASSERT_NE(Ask(device, "SYST:FWUP:STAT?").find("Success"), std::string::npos);

    // Not an archive: no flash, -224 queued at once, the report says failed, and version 1.1.0 is
    // kept.
    EXPECT_FALSE(device.Execute({Unterminated("PK" + std::string(5000, '\x07')), false}).startFlash);
    EXPECT_EQ(Ask(device, "SYST:ERR?").rfind("-224,", 0), 0u) << "error right after the transfer";
    const std::string report = Ask(device, "SYST:FWUP:STAT?");
    EXPECT_NE(report.find("failed!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
    EXPECT_EQ(Ask(device, "*IDN?"), "Quendel&Vastrom,XLD-33,100002,1.1.0\n");
}

TEST(ScpiDevice, ErrorAfterTransferKnobLeavesAnErrorAndNoFlash)
{
    SDeviceConfig config = Xld();
    config.errorAfterTransfer = true;
    CScpiDevice device(config);
    EXPECT_FALSE(device.Execute({Unterminated(qvtest::MakeFirmware({"XLD-33"}, "2.0.0")), false}).startFlash);
    EXPECT_EQ(Ask(device, "SYST:ERR?").rfind("-300,", 0), 0u);
    const std::string report = Ask(device, "SYST:FWUP:STAT?");
    EXPECT_NE(report.find("failed!"), std::string::npos) << report;
    EXPECT_EQ(report.find("Success"), std::string::npos) << report;
}

TEST(ScpiDevice, InterruptedTransferReportsFailure)
{
    CScpiDevice device(Xld());
    // 100 of 200 bytes arrived, and the report quotes both numbers.
    device.TransferInterrupted(100, 200);
    const std::string report = Ask(device, "SYST:FWUP:STAT?");
    EXPECT_NE(report.find("failed!"), std::string::npos);
    EXPECT_NE(report.find("100 of 200"), std::string::npos);
}

TEST(ScpiDevice, StatusReportKnobs)
{
    SDeviceConfig custom = Xld();
    custom.statusReport = "\"Custom\",\"Success match\"";
    CScpiDevice customDevice(custom);
    EXPECT_EQ(Ask(customDevice, "SYST:FWUP:STAT?"), "\"Custom\",\"Success match\"\n");

    SDeviceConfig silent = Xld();
    silent.noStatusReport = true;
    CScpiDevice silentDevice(silent);
    // noStatusReport makes the query answer nothing and queue -113.
    EXPECT_EQ(Ask(silentDevice, "SYST:FWUP:STAT?"), "");
    EXPECT_EQ(Ask(silentDevice, "SYST:ERR?"), "-113,\"Undefined header\"\n");
}

TEST(ScpiDevice, BadDownloadParametersGiveErrors)
{
    // Each bad form of the download command, with the code its error must start with. Each runs on
    // a new device so that errors cannot mix.
    const std::pair<const char *, const char *> cases[] = {
        {"SYST:FWUP", "-109,"}, {"SYST:FWUP 12", "-104,"}, {"SYST:FWUP #15ab", "-160,"}, {"SYST:FWUP #", "-160,"},
    };
    for (const auto &[command, code] : cases) {
        CScpiDevice device(Xld());
        device.Execute({command, false});
        EXPECT_EQ(Ask(device, "SYST:ERR?").rfind(code, 0), 0u) << command;
    }
    CScpiDevice device(Xld());
    // An empty text with true as the second field queues -223 Too much data.
    device.Execute({"", true});
    EXPECT_EQ(Ask(device, "SYST:ERR?"), "-223,\"Too much data\"\n");
}

TEST(FirmwareCheck, ReadsTheManifestAndRejectsNonArchives)
{
    const auto good = qvsim::CheckFirmwareImage(qvtest::MakeFirmware({"XLD-33", "XLC2-*"}, "3.1.4"));
    ASSERT_TRUE(good.validArchive) << good.error;
    EXPECT_EQ(good.manifest.version, "3.1.4");
    // Model matching ignores case, and 'XLC2-*' covers XLC2-18, while XLD-34 matches neither
    // entry.
    EXPECT_TRUE(qvsim::ManifestSuitsModel(good.manifest, "xld-33"));
    EXPECT_TRUE(qvsim::ManifestSuitsModel(good.manifest, "XLC2-18"));
    EXPECT_FALSE(qvsim::ManifestSuitsModel(good.manifest, "XLD-34"));

    // Empty input, bare 'PK', a four-byte header followed by 100 zero bytes, and another short
    // text all fail the check, each with a nonempty error.
    for (const std::string &bad : {std::string(), std::string("PK"), "PK\x03\x04" + std::string(100, '\0'),
                                   std::string("fuhdr_01xxxx")}) {
        const auto check = qvsim::CheckFirmwareImage(bad);
        EXPECT_FALSE(check.validArchive);
        EXPECT_FALSE(check.error.empty());
    }
}

TEST(FirmwareCheck, Sha256OfAKnownText)
{
    // Checks Sha256Hex against a fixed lowercase hex digest of "abc".
    EXPECT_EQ(qvsim::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
