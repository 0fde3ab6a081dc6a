#include "base/mtsfmt.h"

#include <cwchar>
#include <string>
#include <vector>

wxCriticalSection mtsFmt::csStrng(wxCRITSEC_DEFAULT);

namespace {

// The C library's wide printf reads "%s" and "%c" as narrow arguments; the
// program passes wide ones, so those conversions become "%ls" and "%lc".
std::wstring ToWidePrintfFormat(const wchar_t *format)
{
    std::wstring out;
    for (const wchar_t *p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        if (p[1] == L'%') {
            out += *++p;
            continue;
        }
        // copy flags, width, precision and length up to the conversion letter
        while (p[1] && std::wcschr(L"-+ #0123456789.*hlLqjzt", p[1]))
            out += *++p;
        if (p[1] == L's' || p[1] == L'c') {
            if (out.back() != L'l')
                out += L'l';
        }
        if (p[1])
            out += *++p;
    }
    return out;
}

// Texts beyond this size are a caller's error; give up rather than grow forever.
constexpr size_t kMaxFormattedChars = 16 * 1024 * 1024;

} // namespace

wxString mtsFmt::FormatV(const wchar_t *format, va_list args)
{
    wxCriticalSectionLocker lock(csStrng);
    if (!format)
        return wxString();
    const std::wstring fmt = ToWidePrintfFormat(format);
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size())
            return wxString(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= kMaxFormattedChars)
            return wxString();
        buf.resize(buf.size() * 4);
    }
}

wxString mtsFmt::Format(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    wxString result = FormatV(format, args);
    va_end(args);
    return result;
}
