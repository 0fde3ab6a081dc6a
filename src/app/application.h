// The application object: reads the command line, decides whether the run is
// silent and creates the one controller frame.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>

class CAppDlg;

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

protected:
    // Logging off, the three strings empty, the return code 17.
    void ResetCmdLineValues();
    // Silent exactly when both -r and -f were found; -l and -x change their
    // values only when given.
    void ReadCmdLineValues(const wxCmdLineParser &parser);

    wxString m_strSilentResource;
    wxString m_strSilentFirmware;
    wxString m_strExchangeFile;
    bool m_bSilent = false;
    bool m_bLogging = false;
};

class CTindraApp : public wxApp, public CCmdLineValues {
public:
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
};

wxDECLARE_APP(CTindraApp);
