// The main window's behaviour through the real window: popup menus, clearing
// the firmware history, typing and choosing firmware files, the settings it
// starts from. Input comes as real mouse and key events; boxes and the file
// dialog are answered through the seams.
#include "base/ids.h"
#include "window_fixture.h"

#include <filesystem>
#include <functional>

using namespace testsupport;

namespace {
// Gives this file's tests their own fixture name on WindowFixture, adding nothing.
class BehaviourWindowTest : public WindowFixture {};
} // namespace

TEST_F(BehaviourWindowTest, RightClickOnPanelOrFrameOffersRescan)
{
    Start();
    int rescans = 0;
    dlg->Bind(
        wxEVT_MENU,
        [&](wxCommandEvent &event) {
            ++rescans;
            // Skipping lets the window's own handler still run the rescan after the count.
            event.Skip();
        },
        ID_RESCAN);

    // The panel, left of the logo, and the frame's own border outside the panel.
    const wxPoint onPanel = dlg->m_panel->GetScreenPosition() + wxPoint(8, 40);
    // The negative offset lands just above the panel's top edge, on the frame outside it.
    const wxPoint onFrame = dlg->m_panel->GetScreenPosition() + wxPoint(200, -3);
    // Escape closes the menu without a choice, so only the second menu's Down and Return choose
    // the entry, and the count ends at 1.
    EXPECT_EQ(RightClickMenu(onPanel, {WXK_ESCAPE}), std::vector<wxString>{"Rescan ..."});
    EXPECT_EQ(RightClickMenu(onFrame, {WXK_DOWN, WXK_RETURN}), std::vector<wxString>{"Rescan ..."});
    EXPECT_EQ(rescans, 1) << "choosing \"Rescan ...\" reaches the scan";

    // With a VISA library the network rescan is offered too.
    dlg->m_ckIncludeNet->Show();
    EXPECT_EQ(RightClickMenu(onPanel, {WXK_ESCAPE}),
        (std::vector<wxString>{"Rescan ...", "Rescan (including VISA network devices) ..."}));
}

TEST_F(BehaviourWindowTest, ClearHistoryAsksWithTheFirstFourFiles)
{
    // Each case gives the settings to start from, the answer to the box, the message it must show
    // and how many entries the list keeps afterwards.
    const struct {
        const char *settings;
        int answer;
        const char *message;
        size_t entriesAfter;
    } cases[] = {
        {"", wxYES, "\n\nDo you want to clear the list of files?", 0},
        {"FWFile00=/fw/1.qvu\nFWFile01=/fw/2.qvu\nFWFile02=/fw/3.qvu\nFWFile03=/fw/4.qvu\nFWFile04=/fw/5.qvu\n"
         "FWFile05=/fw/6.qvu\nFirmwareFN=/fw/2.qvu\n",
            wxNO, "/fw/1.qvu\n/fw/2.qvu\n/fw/3.qvu\n/fw/4.qvu\n...\n\nDo you want to clear the list of files?", 6},
        {"FWFile00=/fw/1.qvu\nFWFile01=/fw/2.qvu\nFirmwareFN=/fw/2.qvu\n", wxYES,
            "/fw/1.qvu\n/fw/2.qvu\n\nDo you want to clear the list of files?", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Start(c.settings);
        boxes.shown.clear();
        boxes.answer = c.answer;
        // Taken before the click, because a No answer must leave the text as it was.
        const wxString textBefore = dlg->m_cbFirmware->GetValue();

        // A right click on the combo box itself does nothing.
        EXPECT_TRUE(RightClickMenu(CentreOf(dlg->m_cbFirmware), {WXK_ESCAPE}).empty());
        EXPECT_TRUE(boxes.shown.empty());

        // The menu comes from the label beside the box; choosing it shows exactly one confirmation
        // box. With six files the message lists the first four and then "...", and No keeps all
        // six entries.
        EXPECT_EQ(RightClickMenu(CentreOf(dlg->m_stFirmware), {WXK_DOWN, WXK_RETURN}),
            std::vector<wxString>{"Clear file history ..."});
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].message, c.message);
        EXPECT_EQ(boxes.shown[0].caption, "Confirm");
        EXPECT_EQ(boxes.shown[0].style, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE);
        EXPECT_EQ(boxes.shown[0].parent, nullptr);
        EXPECT_EQ(dlg->m_cbFirmware->GetCount(), c.entriesAfter);
        // Yes empties both the list and the text.
        EXPECT_EQ(dlg->m_cbFirmware->GetValue(), c.answer == wxYES ? wxString() : textBefore);

        // Each case closes its window so the next Start builds a fresh one on its own settings.
        ASSERT_TRUE(CloseWindow());
    }
}

TEST_F(BehaviourWindowTest, TypedPathsAreTrimmedAndKnownOnesKeepTheirPlace)
{
    Start();
    const struct {
        const char *typed;
        wxArrayString list;
        // A negative value marks a step whose selection is not checked.
        int selected;
    } steps[] = {
        {"  /fw/a.qvu  ", Entries({"/fw/a.qvu"}), 0},
        {"/FW/A.QVU", Entries({"/fw/a.qvu"}), 0},
        {"/fw/b.qvu", Entries({"/fw/b.qvu", "/fw/a.qvu"}), 0},
        {"/fw/a.qvu", Entries({"/fw/b.qvu", "/fw/a.qvu"}), 1},
        {"   ", Entries({"/fw/b.qvu", "/fw/a.qvu"}), -2}, // blank: nothing changes
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        // Trace: the spaces around the first path are dropped; "/FW/A.QVU" matches the known entry
        // regardless of case and selects it; a new path goes to the top; a known path keeps index
        // 1 and is selected there.
        TypeFirmware(step.typed);
        EXPECT_EQ(dlg->m_cbFirmware->GetStrings(), step.list);
        if (step.selected >= 0) {
            EXPECT_EQ(dlg->m_cbFirmware->GetSelection(), step.selected);
            EXPECT_EQ(dlg->m_cbFirmware->GetValue(), step.list[step.selected]);
        }
    }
}

TEST_F(BehaviourWindowTest, FirmwareDialogOffersQvuFilesWithoutADevice)
{
    Start("FWFile00=/fw/old.qvu\nFirmwareFN=/fw/old.qvu\n");
    // The start-up scan found no device and emptied the text: the dialog
    // starts from whatever the box holds.
    TypeFirmware("/fw/old.qvu", false);

    // An empty answer stands for a cancelled dialog; the dialog still starts from the box's text.
    files.answer = ""; // cancelled: nothing changes
    ASSERT_TRUE(ClickOn(dlg->m_btnFirmware));
    ASSERT_EQ(files.shown, 1);
    EXPECT_EQ(files.lastTitle, "Select a Firmware File");
    EXPECT_EQ(files.lastFilter, "Firmware files (*.qvu)|*.qvu|All files (*.*)|*.*");
    EXPECT_EQ(files.lastDefault, "/fw/old.qvu");
    EXPECT_EQ(dlg->m_cbFirmware->GetStrings(), Entries({"/fw/old.qvu"}));

    files.answer = "/fw/chosen.qvu";
    ASSERT_TRUE(ClickOn(dlg->m_btnFirmware));
    EXPECT_EQ(files.shown, 2);
    // The chosen file is put at the top of the list and selected.
    EXPECT_EQ(dlg->m_cbFirmware->GetStrings(), Entries({"/fw/chosen.qvu", "/fw/old.qvu"}));
    EXPECT_EQ(dlg->m_cbFirmware->GetSelection(), 0);
}

TEST_F(BehaviourWindowTest, BadSettingsFilesStartACleanWindowAndAreWrittenValid)
{
    const struct {
        const char *name;
        // Each case spoils the settings path in its own way before the window starts.
        std::function<void(const std::string &)> make;
        bool fileAfter; // a settings file is there after the window closed
    } cases[] = {
        {"junk", [](const std::string &p) { WriteFile(p, std::string("\x01\xFF[\0PosX\n=\n[a", 12) + "FWFile00"); },
            true},
        {"folder", [](const std::string &p) { std::filesystem::create_directories(p + "/inside"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the folder case the settings path is a directory, so no settings file can be written
        // there.
        c.make(SettingsPath());
        Start();
        PumpPendingEvents(); // a box from the toolkit's log would come up at the idle time run here
        EXPECT_TRUE(dlg->m_cbFirmware->IsListEmpty());
        EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "");
        EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u) << "only the main window is open";

        TypeFirmware("/fw/typed.qvu");
        dlg->Close();
        // Waits until the weak reference clears, that is, until the window is destroyed and has
        // saved its settings.
        ASSERT_TRUE(PumpEventsUntil([&] { return !window; }));
        if (c.fileAfter) {
            const std::string text = ReadFile(SettingsPath());
            EXPECT_NE(text.find("FWFile00=/fw/typed.qvu\n"), std::string::npos) << text;
            EXPECT_NE(text.find("FirmwareFN=/fw/typed.qvu\n"), std::string::npos) << text;
            // The junk bytes are gone, so the file was rewritten rather than appended to.
            EXPECT_EQ(text.find('\x01'), std::string::npos) << text;
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(SettingsPath() + "/inside"));
        }
        // Removed so that the next case starts without a settings file.
        std::filesystem::remove_all(SettingsPath());
    }
}

TEST_F(BehaviourWindowTest, LogoShrinksToFitAndIsNeverEnlarged)
{
    Start();
    const struct {
        // The picture keeps its proportions and shrinks only when it is larger than the box. For
        // example, 256 x 128 scaled by a quarter fits 64 x 64 as 64 x 32, while 32 x 32 stays as
        // it is.
        wxSize picture, box, expected;
    } cases[] = {
        {{256, 128}, {64, 64}, {64, 32}},
        {{32, 32}, {64, 64}, {32, 32}},
        {{128, 256}, {64, 64}, {32, 64}},
        {{300, 300}, {128, 128}, {128, 128}},
    };
    for (const auto &c : cases) {
        const wxBitmap scaled = dlg->RescaleLogo(wxBitmap(c.picture), c.box);
        EXPECT_EQ(scaled.GetSize(), c.expected) << c.picture.x << "x" << c.picture.y;
    }
}
