#include "app/consoleapp.h"

#include "base/logger.h"
#include "base/retcodes.h"
#include "app/silentprogress.h"
#include "app/silentrun.h"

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

    if (!m_bSilent) {
        std::fputs(kNoDisplayMessage, stderr);
        SetProcessRetCode(RET_NO_DISPLAY);
        return true;
    }
    m_pSilentRun = std::make_unique<CSilentRun>(m_bLogging, m_strSilentResource, m_strSilentFirmware,
        m_strExchangeFile);
    m_pProgress = MakeProgress();
    m_pSilentRun->SetProgressSink(m_pProgress.get());
    return true;
}

int CTindraConsoleApp::OnRun()
{
    if (m_pSilentRun && !m_pSilentRun->IsCloseRequested())
        wxAppConsole::OnRun();
    if (m_pProgress)
        m_pProgress->OnEnd(GetProcessRetCode());
    return GetProcessRetCode();
}

int CTindraConsoleApp::OnExit()
{
    m_pSilentRun.reset();
    CWylLogger::Close();
    return 0;
}
