// What the controller's tear-down releases, and in which order: the raw
// socket, the firmware data, the driver libraries, the settings file, the
// association store. The stand-in legacy driver writes down, when it is
// closed, whether the socket is still connected and the settings file
// already written.
#include "buildtree.h"
#include "app/appcore.h"
#include "base/logger.h"
#include "fakepeer.h"
#include "iofakes.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/app.h>
#include <wx/dynlib.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

using namespace testsupport;

namespace {

const char kPeer[] = "127.0.60.30";
// kPeer and port 5025 as /proc/net/tcp writes a remote address.
const char kPeerInProcTcp[] = "1E3C007F:13A1";

class TearDownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        SetHostResolver(&resolver);
        ::setenv("FAKE_DRIVER_TRACE", (dir / "trace").c_str(), 1);
        ::setenv("FAKE_DRIVER_WATCH_PEER", kPeerInProcTcp, 1);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_DRIVER_TRACE");
        ::unsetenv("FAKE_DRIVER_WATCH_PEER");
        ::unsetenv("FAKE_DRIVER_WATCH_FILE");
        SetHostResolver(nullptr);
        CWylLogger::Close();
    }

    // Where the settings object writes: the program's name in the XDG layout.
    static std::string SettingsPath()
    {
        wxAppConsole *app = wxAppConsole::GetInstance();
        const wxString name = app && !app->GetAppName().empty() ? app->GetAppName() : wxString("tindra");
        return std::string(wxFileConfig::GetLocalFileName(name).utf8_str());
    }

    ScratchDir dir;
    CTableResolver resolver;
    wxEvtHandler owner;
};

} // namespace

TEST_F(TearDownTest, SocketClosesFirstThenTheDriverThenTheSettingsAreWritten)
{
    CFakePeer peer(kPeer);
    ASSERT_TRUE(peer.Listening());
    std::string settingsPath;
    {
        CAppCore core(&owner, false, false, "", "", "");
        core.Libraries().UseLibraryFiles("", InBuildTree(FAKE_XLA_LIB));
        ASSERT_TRUE(core.Libraries().LegacyLib()->IsLoaded());
        ASSERT_TRUE(core.UpdateChannel().OpenCommunication(CONN_RAW, kPeer));
        ASSERT_NE(core.Settings().Config(), nullptr);
        core.Settings().Config()->Write("PosX", 5L); // written when the settings object goes
        settingsPath = SettingsPath();
        ::setenv("FAKE_DRIVER_WATCH_FILE", settingsPath.c_str(), 1);
        wxFileName::Mkdir(wxFileName(settingsPath).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        ASSERT_FALSE(wxFileName::FileExists(settingsPath));
    }
    EXPECT_EQ(ReadFile(dir / "trace"), "XlaCloseDriver peer=closed file=absent\n");
    EXPECT_TRUE(wxFileName::FileExists(settingsPath)) << "the settings object is deleted after the driver";
}
