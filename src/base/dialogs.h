// Message boxes and the file dialog go through these two seams, so tests can
// answer them and the window-free core can ask for one without linking the
// GUI library. The program installs the real dialogs when its frame is built.
#pragma once

#include <wx/string.h>

class wxWindow;

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Same contract as wxMessageBox: wxYES_NO, wxICON_... style bits in,
    // wxYES / wxNO / wxOK / wxCANCEL out.
    virtual int Show(const wxString &message, const wxString &caption, long style, wxWindow *parent) = 0;
};

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    // A file-open dialog; true and the chosen path when the user confirms.
    virtual bool ChooseFile(wxWindow *parent, const wxString &title, const wxString &defaultFile,
        const wxString &filter, wxString *path) = 0;
};

// The seams in use. Before anything is installed, a box answers wxCANCEL and
// the dialog is cancelled: the window-free core never blocks on a dialog.
IMessageBox &MessageBoxSeam();
IFileDialog &FileDialogSeam();
// Install an implementation; null brings the default back. The caller keeps ownership.
void SetMessageBoxSeam(IMessageBox *box);
void SetFileDialogSeam(IFileDialog *dialog);
bool IsMessageBoxSeamInstalled();
bool IsFileDialogSeamInstalled();

// Shorthands used by the controller.
int ShowMessageBox(const wxString &message, const wxString &caption, long style, wxWindow *parent);
bool ChooseFirmwareFile(wxWindow *parent, const wxString &title, const wxString &defaultFile,
    const wxString &filter, wxString *path);
