// Text to and from the driver libraries: 8-bit strings in the current
// locale's multibyte encoding, mostly in zeroed 256-byte buffers.
#pragma once

#include <cstddef>
#include <wx/buffer.h>
#include <wx/string.h>

// A zeroed buffer as the libraries take resource strings and short texts.
struct CDriverBuffer {
    static constexpr size_t kSize = 256;
    char bytes[kSize] = {};
};

// The 8-bit form of `text`; false when some character has none (the text
// would reach the library as a different one).
bool ToDriverText(const wxString &text, wxCharBuffer &out);

// Copies the 8-bit form of `text` into `buffer`. A text that has no 8-bit
// form or does not fit with its null (more than 255 bytes) is refused, never
// cut: a shortened resource string could name another device.
bool ToDriverBuffer(const wxString &text, CDriverBuffer &buffer);

// The bytes up to the first null (at most `count`) as text. Bytes the locale
// cannot read are taken one by one as Latin-1, so no byte of a device's
// answer, and no line feed, is lost to a conversion error.
wxString FromDriverBytes(const char *bytes, size_t count);
