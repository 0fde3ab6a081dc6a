// The main window's behaviour apart from scan, manual add and update.
#include "app/appdlg.h"

#include "ui/logoscale.h"

#include <wx/image.h>

void CAppDlg::OnClose(wxCloseEvent &)
{
    EnableElementsOnUpdate(false);
    WriteSettings();
    // Never vetoed, whatever the sequencer is doing; with the last top-level
    // window gone the main loop ends.
    Destroy();
}

void CAppDlg::OnCloseBtn(wxCommandEvent &)
{
    Close();
}

// A right click on the firmware combo box has no effect: the event stops here.
void CAppDlg::OnCbFirmwareRDown(wxMouseEvent &)
{
}

wxBitmap CAppDlg::RescaleLogo(wxBitmap picture, wxSize size)
{
    const PictureSize fitted =
        FitPictureInto(PictureSize{picture.GetWidth(), picture.GetHeight()}, PictureSize{size.x, size.y});
    wxImage image = picture.ConvertToImage();
    image.Rescale(fitted.width, fitted.height, wxIMAGE_QUALITY_HIGH);
    // A bitmap made from the scaled image already has exactly its size.
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

// Pops up "Rescan ..." (filled by the window behaviour work).
void CAppDlg::OnRightClick(wxMouseEvent &)
{
}

// Pops up "Clear file history ..." (filled by the window behaviour work).
void CAppDlg::OnRightClickFirmware(wxMouseEvent &)
{
}

// Asks whether to clear the firmware history (filled by the window behaviour work).
void CAppDlg::OnClearHistory(wxCommandEvent &)
{
}

// Shows the selected device's identity and firmware (filled by the window behaviour work).
void CAppDlg::OnDevice(wxCommandEvent &)
{
}

// Stores the device-firmware pair (filled by the window behaviour work).
void CAppDlg::OnCbFirmware(wxCommandEvent &)
{
}

// Adds the typed firmware path to the history (filled by the window behaviour work).
void CAppDlg::OnCbFirmwareEnter(wxCommandEvent &)
{
}

// Opens the file dialog for a firmware file (filled by the window behaviour work).
void CAppDlg::OnFirmware(wxCommandEvent &)
{
}
