// What the window behaviour tests share: the controller with its controls
// made visible, scripted answers for the box and the file dialog, and real
// input on the window (right clicks on menus, typing into the firmware box).
#pragma once

#include "app/appdlg.h"
#include "base/dialogs.h"
#include "pump.h"
#include "scratch.h"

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

class ScriptedBox : public IMessageBox {
public:
    int Show(const wxString &message, const wxString &caption, long style, wxWindow *parent) override
    {
        messages.push_back(message);
        lastCaption = caption;
        lastStyle = style;
        lastParent = parent;
        return answer;
    }
    int answer = wxNO;
    std::vector<wxString> messages;
    wxString lastCaption;
    long lastStyle = 0;
    wxWindow *lastParent = nullptr;
};

class ScriptedFileDialog : public IFileDialog {
public:
    bool ChooseFile(wxWindow *, const wxString &title, const wxString &defaultFile, const wxString &filter,
        wxString *path) override
    {
        ++shown;
        lastTitle = title;
        lastDefault = defaultFile;
        lastFilter = filter;
        *path = answer;
        return !answer.empty();
    }
    int shown = 0;
    wxString answer, lastTitle, lastDefault, lastFilter;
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
        for (const char *name : {"HOME", "TEMP", "TMP", "XDG_CONFIG_HOME", "QVSIM_BUS"})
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

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        // The settings file is named after the application: the program's name here too.
        wxTheApp->SetAppName("tindra");
        SetMessageBoxSeam(&box);
        SetFileDialogSeam(&files);
    }
    void TearDown() override
    {
        if (window)
            window->Destroy();
        PumpEventsUntil([&] { return !window; }, 5s);
        SetMessageBoxSeam(nullptr);
        SetFileDialogSeam(nullptr);
    }
    std::string SettingsPath() const { return dir / "home/.config/tindra.conf"; }
    // Builds the window on the settings in `settings` (none when empty).
    void Start(const std::string &settings = {})
    {
        if (!settings.empty())
            testsupport::WriteFile(SettingsPath(), settings);
        dlg = new ExposedDlg(nullptr, false, false, "", "", "");
        window = dlg;
        dlg->SetTitle("behaviour test window");
        // Tests share one display: the program's windows open centred and the
        // controller test keeps to the left corners, so this one clicks in
        // the top-right corner.
        dlg->Move(wxGetDisplaySize().x - dlg->GetSize().x, 0);
        dlg->Show();
        dlg->Raise();
        // The scan 1.5 s after start-up empties the firmware text when no
        // device is selected: the tests begin once it has run.
        PumpEventsUntil([&] { return !dlg->ScanTimer().IsRunning(); }, 5s);
        PumpEventsFor(500ms);
    }
    // Right-clicks at a point on the screen; while the menu that opens is
    // shown its items are noted and the keys are pressed (Escape when none
    // chooses anything).
    std::vector<wxString> RightClickMenu(wxPoint where, std::vector<int> keys)
    {
        std::vector<wxString> labels;
        auto noteItems = [&](wxMenuEvent &event) {
            if (wxMenu *menu = event.GetMenu())
                for (wxMenuItem *item : menu->GetMenuItems())
                    labels.push_back(item->GetItemLabel());
            event.Skip();
        };
        dlg->Bind(wxEVT_MENU_OPEN, noteItems);
        wxTimer chooser;
        chooser.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            wxUIActionSimulator sim;
            for (int key : keys) {
                sim.Char(key);
                wxMilliSleep(50);
            }
        });
        chooser.StartOnce(600);
        wxUIActionSimulator sim;
        sim.MouseMove(where);
        PumpEventsFor(50ms);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        PumpEventsFor(1200ms);
        dlg->Unbind(wxEVT_MENU_OPEN, noteItems);
        return labels;
    }
    static wxPoint CentreOf(wxWindow *target)
    {
        const wxRect rect = target->GetScreenRect();
        return rect.GetPosition() + rect.GetSize() / 2;
    }
    // Types into the firmware box, replacing its text, and presses Enter
    // unless told not to.
    void TypeFirmware(const wxString &text, bool pressEnter = true)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(CentreOf(dlg->m_cbFirmware) - wxPoint(100, 0));
        PumpEventsFor(50ms);
        sim.MouseClick();
        PumpEventsFor(100ms);
        sim.Char('a', wxMOD_CONTROL);
        sim.Char(WXK_DELETE);
        sim.Text(text.utf8_str());
        if (pressEnter)
            sim.Char(WXK_RETURN);
        PumpEventsFor(300ms);
    }

    SavedEnv env;
    testsupport::ScratchDir dir;
    ScriptedBox box;
    ScriptedFileDialog files;
    ExposedDlg *dlg = nullptr;
    wxWeakRef<wxFrame> window;
};

