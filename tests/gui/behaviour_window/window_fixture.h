// What the window behaviour tests share: the controller with its controls
// made visible, on the window fixture (scripted answers for the box and the
// file dialog, real input on the window).
#pragma once

#include "app/appdlg.h"
#include "base/dialogs.h"
#include "scratch.h"
#include "windowfixture.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;


// The controller with the controls a test looks at made visible to it.
class ExposedDlg : public CAppDlg {
public:
    using CAppDlg::CAppDlg;
    using FrameFirmwareUpdater::m_btnFirmware;
    using FrameFirmwareUpdater::m_chDevice;
    using FrameFirmwareUpdater::m_txtIdent;
    using FrameFirmwareUpdater::m_cbFirmware;
    using FrameFirmwareUpdater::m_ckIncludeNet;
    using FrameFirmwareUpdater::m_panel;
    using FrameFirmwareUpdater::m_stFirmware;
};

inline wxArrayString Entries(std::initializer_list<const char *> texts)
{
    wxArrayString entries;
    for (const char *t : texts)
        entries.Add(t);
    return entries;
}

// Puts the variables a scratch folder sets back as they were, so the next
// test's scratch folder is not made inside this one's (removed) folder.
class SavedEnv {
public:
    SavedEnv()
    {
        for (const char *name : {"HOME", "TEMP", "TMP", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "QVSIM_BUS"})
            if (const char *value = ::getenv(name))
                m_saved.emplace_back(name, value);
            else
                m_saved.emplace_back(name, std::nullopt);
    }
    ~SavedEnv()
    {
        for (const auto &[name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class WindowFixture : public testsupport::CWindowFixture {
protected:
    void SetUp() override
    {
        CWindowFixture::SetUp();
        dir.ApplyIsolatedEnv();
        // The settings file is named after the application: the program's name here too.
        wxTheApp->SetAppName("tindra");
        boxes.answer = wxNO;
    }
    std::string SettingsPath() const { return dir / "home/.config/tindra.conf"; }
    // Builds the window on the settings in `settings` (none when empty).
    void Start(const std::string &settings = {})
    {
        if (!settings.empty())
            testsupport::WriteFile(SettingsPath(), settings);
        dlg = new ExposedDlg(nullptr, false, false, "", "", "");
        // Tests share one display: the program's windows open centred and the
        // controller test keeps to the left corners, so this one clicks in
        // the top-right corner.
        ShowWindow(dlg, "behaviour test window", wxPoint(wxGetDisplaySize().x - dlg->GetSize().x, 0));
        // The scan 1.5 s after start-up empties the firmware text when no
        // device is selected: the tests begin once it has run.
        ASSERT_TRUE(AwaitAutoScans(1)) << "the start-up scan did not run";
    }
    // Types into the firmware box (into its text, left of the list's
    // button), replacing its text, and presses Enter unless told not to.
    void TypeFirmware(const wxString &text, bool pressEnter = true)
    {
        const wxPoint intoText = testsupport::CentreOf(dlg->m_cbFirmware) - wxPoint(100, 0);
        ASSERT_TRUE(testsupport::TypeInto(dlg->m_cbFirmware, text, pressEnter, &intoText)) << text;
    }

    SavedEnv env;
    testsupport::ScratchDir dir;
    ExposedDlg *dlg = nullptr;
};
