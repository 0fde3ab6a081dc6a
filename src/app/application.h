// The application object: reads the command line, decides whether the run is
// silent and creates the one controller frame.
#pragma once

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/string.h>

class CAppDlg;

extern const wxCmdLineEntryDesc g_cmdLineOpts[];

class CTindraApp : public wxApp {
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

    bool IsSilent() const { return m_bSilent; }
    bool IsLogging() const { return m_bLogging; }
    const wxString &SilentResource() const { return m_strSilentResource; }
    const wxString &SilentFirmware() const { return m_strSilentFirmware; }
    const wxString &ExchangeFile() const { return m_strExchangeFile; }

private:
    CAppDlg *m_pMainDlg = nullptr;
    wxString m_strSilentResource;
    wxString m_strSilentFirmware;
    wxString m_strExchangeFile;
    bool m_bSilent = false;
    bool m_bLogging = false;
};

wxDECLARE_APP(CTindraApp);
