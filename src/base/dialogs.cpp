/*
 * Routes message boxes and file choice through two replaceable pointers. While a pointer is null,
 * a built-in default answers at once with wxCANCEL or false and shows nothing. The shorthands
 * forward to whichever seam is current.
 */
#include "base/dialogs.h"

#include <wx/defs.h>

namespace {

class CNoMessageBox : public IMessageBox {
public:
    int Show(const wxString &, const wxString &, long, wxWindow *) override { return wxCANCEL; }
};

class CNoFileDialog : public IFileDialog {
public:
    bool ChooseFile(wxWindow *, const wxString &, const wxString &, const wxString &, wxString *) override
    {
        // Leaves *path untouched and reports a cancelled dialog.
        return false;
    }
};

CNoMessageBox g_noMessageBox;
CNoFileDialog g_noFileDialog;
IMessageBox *g_pMessageBox = nullptr;
IFileDialog *g_pFileDialog = nullptr;

} // namespace

IMessageBox &MessageBoxSeam()
{
    // The cast gives both branches of the conditional the interface type.
    return g_pMessageBox ? *g_pMessageBox : static_cast<IMessageBox &>(g_noMessageBox);
}

IFileDialog &FileDialogSeam()
{
    return g_pFileDialog ? *g_pFileDialog : static_cast<IFileDialog &>(g_noFileDialog);
}

void SetMessageBoxSeam(IMessageBox *box)
{
    // Passing null makes MessageBoxSeam fall back to the default and makes
    // IsMessageBoxSeamInstalled report false.
    g_pMessageBox = box;
}

void SetFileDialogSeam(IFileDialog *dialog)
{
    g_pFileDialog = dialog;
}

bool IsMessageBoxSeamInstalled()
{
    return g_pMessageBox != nullptr;
}

bool IsFileDialogSeamInstalled()
{
    return g_pFileDialog != nullptr;
}

int ShowMessageBox(const wxString &message, const wxString &caption, long style, wxWindow *parent)
{
    return MessageBoxSeam().Show(message, caption, style, parent);
}

bool ChooseFirmwareFile(wxWindow *parent, const wxString &title, const wxString &defaultFile,
    const wxString &filter, wxString *path)
{
    return FileDialogSeam().ChooseFile(parent, title, defaultFile, filter, path);
}
