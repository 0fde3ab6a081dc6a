// The tool's reading of the answer to "SYST:ERR?".
// Input: the device's answer, taken as UTF-8 and, where that fails, as
// Latin-1 bytes. Checks: a refused answer leaves code and text alone; an
// accepted one has no double quote left in its text; the answer written
// again from code and text reads back the same.
#include "check.h"

#include "io/scpierror.h"

#include <cstdint>
#include <wx/string.h>

namespace {

constexpr int64_t kUntouchedCode = 424242;
const wxString kUntouchedText = "untouched";

void CheckAnswer(const wxString &answer)
{
    int64_t code = kUntouchedCode;
    wxString text = kUntouchedText;
    if (!ParseSystemError(answer, code, text)) {
        FUZZ_CHECK(code == kUntouchedCode && text == kUntouchedText);
        return;
    }
    FUZZ_CHECK(text.Find('"') == wxNOT_FOUND);
    FUZZ_CHECK(answer.Find(',') != wxNOT_FOUND);

    const wxString written = wxString::Format("%lld,\"", static_cast<long long>(code)) + text + "\"";
    int64_t codeAgain = 0;
    wxString textAgain;
    FUZZ_CHECK(ParseSystemError(written, codeAgain, textAgain));
    FUZZ_CHECK(codeAgain == code && textAgain == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const wxString utf8 = wxString::FromUTF8(bytes, size);
    if (!utf8.empty() || size == 0)
        CheckAnswer(utf8);
    CheckAnswer(wxString(bytes, wxConvISO8859_1, size));
    return 0;
}
