/*
 * Runs the program when no display can be opened, using the same option table and the same reading
 * as the windowed application object. OnInit handles the window-free commands first. It refuses a
 * windowed run, or else sets up a CSilentRun wired to an optional progress sink. OnRun enters the
 * console event loop only for a silent run that is still going, then reports and returns the
 * process-wide code.
 */
#include "app/consoleapp.h"

#include "base/logger.h"
#include "base/retcodes.h"
#include "app/silentprogress.h"
#include "app/silentrun.h"
#include "app/historycommand.h"
#include "app/listcommand.h"

#include <cstdio>

namespace {

const char kNoDisplayMessage[] =
    "tindra: no display can be opened (DISPLAY and WAYLAND_DISPLAY name none that answers), "
    "so the window cannot be shown.\n"
    "An update without a window needs no display: tindra -r <resource> -f <firmware file> [-x <exchange file>]\n";

} // namespace

CTindraConsoleApp::CTindraConsoleApp() = default;
CTindraConsoleApp::~CTindraConsoleApp() = default;

void CTindraConsoleApp::OnInitCmdLine(wxCmdLineParser &parser)
{
    parser.SetDesc(g_cmdLineOpts);
}

// As CTindraApp: the base class is not called.
bool CTindraConsoleApp::OnCmdLineParsed(wxCmdLineParser &parser)
{
    ReadCmdLineValues(parser);
    return true;
}

bool CTindraConsoleApp::OnInit()
{
    ResetCmdLineValues();
    // A command-line error: usage printed, status -1, as with a display.
    if (!wxAppConsole::OnInit())
        return false;

    // The order of these checks sets priority: "--help --list" only prints usage, and "--list
    // --history" only lists.
    if (m_bHelp) {
        std::fputs(m_strUsage.utf8_str(), stdout);
        SetProcessRetCode(RET_SUCCESS);
        return true;
    }
    if (m_bVersion) {
        std::printf("tindra %s\n", TINDRA_VERSION);
        SetProcessRetCode(RET_SUCCESS);
        return true;
    }
    if (m_bList) {
        CListRequest request;
        request.m_bNetwork = m_bNetwork;
        request.m_bJson = m_bJson;
        request.m_bLogging = m_bLogging;
        // With -r, the list asks only that one device.
        request.m_strResource = m_strSilentResource;
        request.m_bHasTargetVersion = m_bHasTargetVersion;
        request.m_strTargetVersion = m_strTargetVersion;
        // The command's result becomes the status. m_pSilentRun stays null, so OnRun skips the
        // loop.
        SetProcessRetCode(RunListCommand(request));
        return true;
    }
    if (m_bHistory) {
        SetProcessRetCode(RunHistoryCommand(m_bJson, m_strHistoryDevice));
        return true;
    }
    // This is reached when -r and -f were not both given.
    if (!m_bSilent) {
        std::fputs(kNoDisplayMessage, stderr);
        SetProcessRetCode(RET_NO_DISPLAY);
        return true;
    }
    m_pSilentRun = std::make_unique<CSilentRun>(m_bLogging, m_strSilentResource, m_strSilentFirmware,
        m_strExchangeFile, m_bHasTargetVersion, m_strTargetVersion, m_bForce);
    m_pProgress = MakeProgress();
    m_pSilentRun->SetProgressSink(m_pProgress.get());
    return true;
}

int CTindraConsoleApp::OnRun()
{
    // A run that has already asked to close needs no loop.
    if (m_pSilentRun && !m_pSilentRun->IsCloseRequested())
        wxAppConsole::OnRun();
    if (m_pProgress)
        m_pProgress->OnEnd(GetProcessRetCode());
    return GetProcessRetCode();
}

int CTindraConsoleApp::OnExit()
{
    // The silent run is destroyed while the logger is still open.
    m_pSilentRun.reset();
    CWylLogger::Close();
    return 0;
}
