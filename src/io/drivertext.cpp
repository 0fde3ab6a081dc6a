/*
 * Converts text between wxString and the locale's 8-bit form that the driver libraries take,
 * checking each conversion; ToDriverBuffer builds on ToDriverText, and FromDriverBytes reads bytes
 * back.
 */
#include "io/drivertext.h"

#include <cstring>
#include <wx/strconv.h>

bool ToDriverText(const wxString &text, wxCharBuffer &out)
{
    out = text.mb_str(wxConvLibc);
    // A failed conversion gives an empty buffer for a non-empty text.
    return text.empty() || out.length() > 0;
}

bool ToDriverBuffer(const wxString &text, CDriverBuffer &buffer)
{
    wxCharBuffer converted;
    // The >= test keeps one byte free for the null, so 255 converted bytes fit and 256 are
    // refused.
    if (!ToDriverText(text, converted) || converted.length() >= CDriverBuffer::kSize)
        return false;
    std::memset(buffer.bytes, 0, sizeof buffer.bytes);
    std::memcpy(buffer.bytes, converted.data(), converted.length());
    return true;
}

wxString FromDriverBytes(const char *bytes, size_t count)
{
    const void *nul = std::memchr(bytes, '\0', count);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : count;
    if (length == 0)
        return wxString();
    wxString text(bytes, wxConvLibc, length);
    // A failed locale conversion empties the whole text, so all the bytes are read again as
    // Latin-1.
    if (text.empty())
        text = wxString(bytes, wxConvISO8859_1, length);
    return text;
}
