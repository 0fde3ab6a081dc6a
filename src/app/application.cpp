#include "app/application.h"

#include "app/appdlg.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "app/silentprogress.h"

#include <wx/image.h>

// Every option may be repeated (the last value counts) and none is mandatory.
// The toolkit's own help and verbose switches are deliberately not offered.
const wxCmdLineEntryDesc g_cmdLineOpts[] = {
    {wxCMD_LINE_OPTION, "r", "resource", "Resource string of device to use", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_OPTION, "f", "firmware", "Path to Firmware-File (*.qvu | *.xla )", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_OPTION, "x", "exchange", "Exchange File for Status return", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_OPTION, "l", "logging", "Logging on/off", wxCMD_LINE_VAL_NUMBER, wxCMD_LINE_PARAM_MULTIPLE},
    // Silent runs only: what they show while they run (app/silentprogress.h).
    {wxCMD_LINE_SWITCH, nullptr, "quiet", "No progress line on the terminal", wxCMD_LINE_VAL_NONE,
        wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, nullptr, "json", "Progress and outcome as JSON lines on standard output",
        wxCMD_LINE_VAL_NONE, wxCMD_LINE_PARAM_MULTIPLE},
    wxCMD_LINE_DESC_END,
};

void CTindraApp::OnInitCmdLine(wxCmdLineParser &parser)
{
    parser.SetDesc(g_cmdLineOpts);
}

void CCmdLineValues::ResetCmdLineValues()
{
    m_bLogging = false;
    SetProcessRetCode(RET_NO_UPDATE_STARTED);
    m_strSilentResource.clear();
    m_strSilentFirmware.clear();
    m_strExchangeFile.clear();
    m_bQuiet = false;
    m_bJson = false;
}

void CCmdLineValues::ReadCmdLineValues(const wxCmdLineParser &parser)
{
    const bool foundResource = parser.Found("r", &m_strSilentResource);
    const bool foundFirmware = parser.Found("f", &m_strSilentFirmware);
    m_bSilent = foundResource && foundFirmware;

    long logging = 0;
    if (parser.Found("l", &logging))
        m_bLogging = logging != 0;

    wxString exchange;
    if (parser.Found("x", &exchange))
        m_strExchangeFile = exchange;

    m_bQuiet = parser.Found("quiet");
    m_bJson = parser.Found("json");
}

std::unique_ptr<CSilentProgress> CCmdLineValues::MakeProgress() const
{
    return m_bSilent ? MakeSilentProgress(m_bJson, m_bQuiet, m_strSilentResource) : nullptr;
}

// The base class is not called: it would look for the standard options that
// were never added.
bool CTindraApp::OnCmdLineParsed(wxCmdLineParser &parser)
{
    ReadCmdLineValues(parser);
    return true;
}

bool CTindraApp::OnInit()
{
    ResetCmdLineValues();

    // On a command-line error the toolkit has printed its usage text; the run
    // ends with its start-up failure status, -1, and no window.
    if (!wxApp::OnInit())
        return false;

    wxImage::AddHandler(new wxPNGHandler);

    m_pMainDlg = new CAppDlg(nullptr, m_bLogging, m_bSilent, m_strSilentResource, m_strSilentFirmware,
        m_strExchangeFile);
    m_pProgress = MakeProgress();
    m_pMainDlg->SetProgressSink(m_pProgress.get());
    // The frame is built in both modes but only shown in windowed mode.
    m_pMainDlg->Show(!m_bSilent);
    return true;
}

int CTindraApp::OnRun()
{
    wxApp::OnRun();
    if (m_pProgress)
        m_pProgress->OnEnd(GetRetCode());
    return GetRetCode();
}

CTindraApp::CTindraApp() = default;
CTindraApp::~CTindraApp() = default;

void CTindraApp::SetRetCode(int code)
{
    SetProcessRetCode(code);
}

int CTindraApp::GetRetCode() const
{
    return GetProcessRetCode();
}

int CTindraApp::OnExit()
{
    CWylLogger::Close();
    return 0;
}
