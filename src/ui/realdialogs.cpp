/*
 * Connects the toolkit's real message box and open-file dialog to the dialog seams, and leaves
 * alone any seam that a test has already filled. Each adapter is an object at file scope, so the
 * pointers handed to the seams stay valid for the whole run.
 */
#include "ui/realdialogs.h"

#include "base/dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

class CWxMessageBox : public IMessageBox {
public:
    int Show(const wxString &message, const wxString &caption, long style, wxWindow *parent) override
    {
        return wxMessageBox(message, caption, style, parent);
    }
};

class CWxFileDialog : public IFileDialog {
public:
    bool ChooseFile(wxWindow *parent, const wxString &title, const wxString &defaultFile,
        const wxString &filter, wxString *path) override
    {
        wxFileDialog dialog(parent, title, wxEmptyString, defaultFile, filter, wxFD_OPEN);
        // A cancelled or closed dialog returns false and leaves *path as it was.
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *path = dialog.GetPath();
        return true;
    }
};

CWxMessageBox g_wxMessageBox;
CWxFileDialog g_wxFileDialog;

} // namespace

void InstallRealDialogsIfUnset()
{
    if (!IsMessageBoxSeamInstalled())
        SetMessageBoxSeam(&g_wxMessageBox);
    if (!IsFileDialogSeamInstalled())
        SetFileDialogSeam(&g_wxFileDialog);
}
