#include "ui/logo.h"

#include <wx/image.h>
#include <wx/mstream.h>

wxBitmap BitmapFromPng(const unsigned char *data, unsigned long size)
{
    // The application registers the PNG handler; a program that did not
    // (a test, a tool) still gets its pictures.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, size);
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG))
        return wxNullBitmap;
    return wxBitmap(image);
}
