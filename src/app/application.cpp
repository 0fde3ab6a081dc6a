/*
 * Reads the command line through one shared option table into CCmdLineValues, then builds the
 * controller frame from those values. The frame gets the silent-run parameters, the version rule
 * and an optional progress sink, and it is shown only when the run is not silent. OnRun runs the
 * toolkit's main loop, then reports the outcome to the progress sink and returns it as the process
 * status. The return code lives in process-wide storage (SetProcessRetCode and GetProcessRetCode),
 * so the window-free application object sets and reads it the same way.
 */
#include "app/application.h"

#include "app/appdlg.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "app/silentprogress.h"

#include <string>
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
    {wxCMD_LINE_OPTION, nullptr, "target-version",
        "Silent run: nothing is sent when the device runs this version (exit 17), and after the update it must run "
        "it; with --list: whether each device runs it",
        wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, nullptr, "force", "Silent run: send the file even when the device runs the target version",
        wxCMD_LINE_VAL_NONE, wxCMD_LINE_PARAM_MULTIPLE},
    // Commands that need no window and no display (app/consoleapp.h).
    {wxCMD_LINE_SWITCH, nullptr, "list", "List the supported devices (-r: ask that one device only)",
        wxCMD_LINE_VAL_NONE, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, nullptr, "network", "With --list: the VISA network instruments too", wxCMD_LINE_VAL_NONE,
        wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, nullptr, "history", "Print the update history, newest last", wxCMD_LINE_VAL_NONE,
        wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_OPTION, nullptr, "device", "With --history: only the records of this resource",
        wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, "h", "help", "Print this usage and end", wxCMD_LINE_VAL_NONE, wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_SWITCH, nullptr, "version", "Print the program's name and version and end", wxCMD_LINE_VAL_NONE,
        wxCMD_LINE_PARAM_MULTIPLE},
    wxCMD_LINE_DESC_END,
};

void CTindraApp::OnInitCmdLine(wxCmdLineParser &parser)
{
    // The window-free application object installs the same table, so both parse identical options.
    parser.SetDesc(g_cmdLineOpts);
}

void CCmdLineValues::ResetCmdLineValues()
{
    m_bLogging = false;
    // A run that never starts an update ends with RET_NO_UPDATE_STARTED unless something sets
    // another code.
    SetProcessRetCode(RET_NO_UPDATE_STARTED);
    m_strSilentResource.clear();
    m_strSilentFirmware.clear();
    m_strExchangeFile.clear();
    m_bQuiet = false;
    m_bJson = false;
    m_bHelp = m_bVersion = m_bList = m_bNetwork = m_bHistory = m_bForce = m_bHasTargetVersion = false;
    m_strHistoryDevice.clear();
    m_strTargetVersion.clear();
    m_strUsage.clear();
}

void CCmdLineValues::ReadCmdLineValues(const wxCmdLineParser &parser)
{
    // Both lookups always run, so -r alone still fills the resource (which --list uses) while the
    // run stays windowed.
    const bool foundResource = parser.Found("r", &m_strSilentResource);
    const bool foundFirmware = parser.Found("f", &m_strSilentFirmware);
    m_bSilent = foundResource && foundFirmware;

    long logging = 0;
    // Any non-zero number turns logging on: "-l 2" gives true and "-l 0" gives false. Without -l
    // the reset value stays.
    if (parser.Found("l", &logging))
        m_bLogging = logging != 0;

    wxString exchange;
    if (parser.Found("x", &exchange))
        m_strExchangeFile = exchange;

    m_bQuiet = parser.Found("quiet");
    m_bJson = parser.Found("json");
    m_bHasTargetVersion = parser.Found("target-version", &m_strTargetVersion);
    m_bForce = parser.Found("force");
    m_bList = parser.Found("list");
    m_bNetwork = parser.Found("network");
    m_bHistory = parser.Found("history");
    // The result is ignored. Without --device the string stays empty from the reset.
    parser.Found("device", &m_strHistoryDevice);
    m_bHelp = parser.Found("h");
    m_bVersion = parser.Found("version");
    // The usage text is kept only when help is asked for, so the window-free object can print it
    // later.
    if (m_bHelp)
        m_strUsage = parser.GetUsageString();
}

bool CCmdLineValues::AsksForWindowFreeCommand(int argc, char **argv)
{
    // This looks at the raw arguments before any parser exists. It starts at 1 to skip the program
    // name and matches whole arguments exactly.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list" || arg == "--history" || arg == "--help" || arg == "-h" || arg == "--version")
            return true;
    }
    return false;
}

std::unique_ptr<CSilentProgress> CCmdLineValues::MakeProgress() const
{
    // A windowed run gets null here. MakeSilentProgress may also give null when nothing is to be
    // shown.
    return m_bSilent ? MakeSilentProgress(m_bJson, m_bQuiet, m_strSilentResource) : nullptr;
}

// The base class is not called: it would look for the standard options that
// were never added.
bool CTindraApp::OnCmdLineParsed(wxCmdLineParser &parser)
{
    // Returning true lets start-up go on even when a window-free command was read.
    ReadCmdLineValues(parser);
    return true;
}

bool CTindraApp::OnInit()
{
    // This must come before wxApp::OnInit, which parses the command line and calls
    // OnCmdLineParsed. Resetting afterwards would wipe the values just read.
    ResetCmdLineValues();

    // On a command-line error the toolkit has printed its usage text; the run
    // ends with its start-up failure status, -1, and no window.
    if (!wxApp::OnInit())
        return false;

    // The PNG handler is registered before the frame exists, so PNG images loaded from then on can
    // be decoded.
    wxImage::AddHandler(new wxPNGHandler);

    // This object does not delete the frame. The frame destroys itself when it closes, and that
    // ends the main loop.
    m_pMainDlg = new CAppDlg(nullptr, m_bLogging, m_bSilent, m_strSilentResource, m_strSilentFirmware,
        m_strExchangeFile);
    m_pMainDlg->SetTargetVersion(m_bHasTargetVersion, m_strTargetVersion, m_bForce);
    m_pProgress = MakeProgress();
    // The frame keeps only a raw pointer; ownership stays in m_pProgress.
    m_pMainDlg->SetProgressSink(m_pProgress.get());
    // The frame is built in both modes but only shown in windowed mode.
    m_pMainDlg->Show(!m_bSilent);
    return true;
}

int CTindraApp::OnRun()
{
    // The loop's own return value is discarded. The status is the shared return code instead.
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
    // The process status is the one OnRun returned. The logger is closed last, after the loop and
    // the frame have ended.
    CWylLogger::Close();
    return 0;
}
