/*
 * Checks how the application object reads its command line. Each case builds a throwaway
 * CTindraApp, lets it declare its options on a wxCmdLineParser, feeds it the arguments and reads
 * back the silent, logging, resource, firmware and exchange values it took. The cases show that
 * silent mode needs both -r and -f, that a repeated option keeps its last value, and that -l takes
 * a number whose non-zero value turns logging on.
 */
#include "app/application.h"

#include <gtest/gtest.h>
#include <wx/cmdline.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    bool silent, logging;
    wxString resource, firmware, exchange;
};

// Parses like the toolkit does at start-up, into a fresh application object
// (the registered one is put back afterwards).
Parsed ParseWithApp(const std::vector<wxString> &args)
{
    // Constructing the app object registers it as the instance, so the previous one is saved here
    // and restored once the object is gone.
    wxAppConsole *registered = wxApp::GetInstance();
    Parsed out{};
    {
        CTindraApp app;
        wxCmdLineParser parser;
        app.OnInitCmdLine(parser);
        // argv[0] is the program name; argv points into storage, which is not resized after the
        // pointers are taken.
        std::vector<std::string> storage = {"tindra"};
        for (const auto &a : args)
            storage.push_back(a.ToStdString());
        std::vector<char *> argv;
        for (auto &s : storage)
            argv.push_back(s.data());
        parser.SetCmdLine(static_cast<int>(argv.size()), argv.data());
        // Parse(false) shows no usage text on error and returns 0 on success; the app's own check
        // must pass as well.
        out.ok = parser.Parse(false) == 0 && app.OnCmdLineParsed(parser);
        out.silent = app.IsSilent();
        out.logging = app.IsLogging();
        out.resource = app.SilentResource();
        out.firmware = app.SilentFirmware();
        out.exchange = app.ExchangeFile();
    }
    wxApp::SetInstance(registered);
    return out;
}

} // namespace

TEST(CommandLine, SilentNeedsBothResourceAndFirmware)
{
    auto p = ParseWithApp({"-r", "USB0::0x3E71::0x0123::100001::INSTR", "-f", "/fw/a.qvu"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.silent);
    EXPECT_EQ(p.resource, "USB0::0x3E71::0x0123::100001::INSTR");
    EXPECT_EQ(p.firmware, "/fw/a.qvu");
    EXPECT_FALSE(p.logging);

    p = ParseWithApp({"--resource=TCPIP0::host::inst0::INSTR", "-x", "/tmp/x.txt"});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.silent) << "only -r given: an ordinary windowed run";
    EXPECT_EQ(p.exchange, "/tmp/x.txt");
}

TEST(CommandLine, LaterValueOfARepeatedOptionCounts)
{
    auto p = ParseWithApp({"-f", "a", "-f", "b", "-r", "r1", "--resource", "r2", "-l", "1", "-l", "0"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.firmware, "b");
    EXPECT_EQ(p.resource, "r2");
    EXPECT_FALSE(p.logging);
}

TEST(CommandLine, LoggingFollowsTheNumber)
{
    EXPECT_TRUE(ParseWithApp({"-l", "7"}).logging);
    EXPECT_FALSE(ParseWithApp({"-l", "0"}).logging);
    EXPECT_FALSE(ParseWithApp({}).logging);
    EXPECT_FALSE(ParseWithApp({"-l", "abc"}).ok);
}
