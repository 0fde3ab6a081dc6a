// The application object: reads the command line, decides whether the run is
// silent and creates the one controller frame.
#pragma once

#include <memory>
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>

class CAppDlg;
class CSilentProgress;

extern const wxCmdLineEntryDesc g_cmdLineOpts[];

// What the command line says. The windowed application object and the
// window-free one (app/consoleapp.h, for machines without a display) read it
// from the same table in the same way.
class CCmdLineValues {
public:
    bool IsSilent() const { return m_bSilent; }
    bool IsLogging() const { return m_bLogging; }
    const wxString &SilentResource() const { return m_strSilentResource; }
    const wxString &SilentFirmware() const { return m_strSilentFirmware; }
    const wxString &ExchangeFile() const { return m_strExchangeFile; }
    bool IsQuiet() const { return m_bQuiet; }
    bool IsJson() const { return m_bJson; }

    // The commands that need no window: --help, --version, --list and
    // --history. True when the command line asks for one; the window-free
    // application object runs it (app/consoleapp.h).
    static bool AsksForWindowFreeCommand(int argc, char **argv);

protected:
    // Logging off, the three strings empty, the return code 17.
    void ResetCmdLineValues();
    // Silent exactly when both -r and -f were found; -l and -x change their
    // values only when given.
    void ReadCmdLineValues(const wxCmdLineParser &parser);
    // What a silent run shows while it runs, as --quiet and --json and the
    // terminal say; null for a windowed run and when nothing is shown.
    std::unique_ptr<CSilentProgress> MakeProgress() const;

    wxString m_strSilentResource;
    wxString m_strSilentFirmware;
    wxString m_strExchangeFile;
    bool m_bSilent = false;
    bool m_bLogging = false;
    bool m_bQuiet = false;
    bool m_bJson = false;
    // The window-free commands and what they take.
    bool m_bHelp = false;
    bool m_bVersion = false;
    bool m_bList = false;
    bool m_bNetwork = false;
    bool m_bHistory = false;
    wxString m_strHistoryDevice;
    wxString m_strUsage;
    // A silent run's version rule (--target-version, --force).
    bool m_bHasTargetVersion = false;
    wxString m_strTargetVersion;
    bool m_bForce = false;
};

class CTindraApp : public wxApp, public CCmdLineValues {
public:
    CTindraApp();
    ~CTindraApp() override;
    void OnInitCmdLine(wxCmdLineParser &parser) override;
    bool OnCmdLineParsed(wxCmdLineParser &parser) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // The return code lives in the controller's core (app/retcodes.h), so a
    // run without this object sets it the same way.
    void SetRetCode(int code);
    int GetRetCode() const;

private:
    CAppDlg *m_pMainDlg = nullptr;
    // Outlives the frame, which the main loop destroys before OnRun ends.
    std::unique_ptr<CSilentProgress> m_pProgress;
};

wxDECLARE_APP(CTindraApp);
