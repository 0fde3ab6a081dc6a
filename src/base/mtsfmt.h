// printf-style formatting of wide strings, used for texts, log records and
// configuration keys. "%s" takes a wide string (const wchar_t*), as everywhere
// in this program; narrow strings are never passed.
#pragma once

#include <cstdarg>
#include <wx/string.h>
#include <wx/thread.h>

class mtsFmt {
public:
    static wxString Format(const wchar_t *format, ...);
    static wxString FormatV(const wchar_t *format, va_list args);

    // Recursive, so a thread that holds it may format again; lives for the
    // whole process.
    static wxCriticalSection csStrng;
};
