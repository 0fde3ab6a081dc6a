/*
 * Device-free helpers the update sequencer calls to turn identities, resources, device answers and
 * time left into timings, progress values, texts and yes-or-no decisions. Each result depends only
 * on its arguments. Matching on identities and reports uses substring tests, so the order of the
 * tests decides overlapping cases. Versions compare as dotted numbers when both sides are numeric,
 * and as exact text otherwise.
 */
#include "update/updaterules.h"

#include "base/mtsfmt.h"
#include "base/retcodes.h"

#include <cmath>
#include <wx/arrstr.h>

const wchar_t kNoStatusReport[] = L"Unable to read the status of Firmware Update";

FamilyTimes FamilyTimesFor(const wxString &identity)
{
    // The first marker found wins, so an identity containing both "XLB" and "XLD" gets the "XLB"
    // times; an identity with no marker gets 260000 and 65000.
    if (identity.Contains("XLB"))
        return {300000, 40000};
    if (identity.Contains("XLC2"))
        return {130000, 10000};
    if (identity.Contains("XLD"))
        return {130000, 10000};
    return {260000, 65000};
}

uint64_t RawBlockSize(uint64_t messageSize, uint64_t bytesLeft)
{
    // For 1005 bytes the block is 100: ten full blocks and then 5 bytes, eleven ticks in all. A
    // message under 10 bytes goes out in one block.
    const uint64_t block = messageSize >= 10 ? messageSize / 10 : messageSize;
    return std::min(block, bytesLeft);
}

namespace {

// A linear ramp from `full` (all the time left) towards `full - span` at the
// deadline, truncated toward zero as the gauge's integer value.
int Ramp(int64_t remainingMs, int64_t totalMs, double span, int atDeadline)
{
    // totalMs must not be zero.
    const double fraction = static_cast<double>(remainingMs) / static_cast<double>(totalMs);
    // FlashProgress with 130000 of 260000 ms left gives 0.5 * -10 + 70 = 65. Past the deadline the
    // remaining time is negative and the value passes atDeadline.
    return static_cast<int>(fraction * -span + atDeadline);
}

} // namespace

int FlashProgress(int64_t remainingMs, int64_t flashMs)
{
    return Ramp(remainingMs, flashMs, 10, 70);
}

int RebootProgress(int64_t remainingMs, int64_t flashMs)
{
    return Ramp(remainingMs, flashMs, 25, 95);
}

int ReadyProgress(int64_t remainingMs, int64_t readyMs)
{
    return Ramp(remainingMs, readyMs, 4, 99);
}

wxString ReadyStatusText(int64_t remainingMs, int64_t readyMs)
{
    const double fraction = static_cast<double>(remainingMs) / static_cast<double>(readyMs);
    // With 2500 of 10000 ms left the fraction is 0.25, so 30 dots; with all the time left, none.
    const int dots = static_cast<int>((1 - fraction) * 40);
    wxString text = "Waiting for device to become ready ...";
    // The check also drops the negative counts that arise when more than the full time remains.
    if (dots > 0)
        text += wxString('.', static_cast<size_t>(dots));
    return text;
}

wxString PingHostFromResource(const wxString &resource)
{
    // "Network/LAN (devhost)" gives "devhost"; a name without '(' gives an empty host.
    if (resource.StartsWith("Network/LAN")) {
        const wxString rest = resource.AfterFirst('(');
        return rest.BeforeFirst(')');
    }
    if (resource.StartsWith("TCPIP"))
        return resource.AfterFirst(':').AfterFirst(':').BeforeFirst(':');
    return wxString();
}

bool IsToleratedLegacyCheckError(const wxString &errorText)
{
    // The test ignores case, and the three words may come in any order, as in "Safe mode: fail".
    const wxString text = errorText.Upper();
    return (text.Contains("FAIL") && text.Contains("SAFE") && text.Contains("MODE")) ||
        text.Contains("NO SUITABLE MEAS");
}

namespace {

wxString StripQuotes(wxString text)
{
    while (text.StartsWith("\""))
        text.erase(0, 1);
    while (text.EndsWith("\""))
        text.RemoveLast();
    return text;
}

} // namespace

wxString CleanStatusReport(const wxString &answer)
{
    wxString report = answer;
    // The answer "A","B" (quotes included) becomes "A", a newline, then "B" still inside the outer
    // quotes, and stripping those leaves A and B on two lines.
    if (report.Contains("\",\"")) {
        report.Replace("\",\"", "\n");
        report = StripQuotes(report);
    }
    // Only the right side is trimmed; a report that is then empty gets the fallback text.
    report.Trim(true);
    if (report.empty())
        report = kNoStatusReport;
    // This also unquotes a single quoted answer, which skipped the branch above.
    return StripQuotes(report);
}

int RetCodeForReport(const wxString &report, int current)
{
    int code = current;
    // "match" is tested last, so it overrides "Success" when both appear.
    if (report.Contains("Success"))
        code = RET_SUCCESS;
    if (report.Contains("match"))
        code = RET_MISMATCH;
    return code;
}

bool ScanMustWaitForUpdate(tag_eStateUpd state)
{
    // This relies on the numeric order of the enum; ST_UPD_IDLE and ST_UPD_UNDEF lie outside the
    // range.
    return state >= ST_UPD_START && state <= ST_UPD_FINISH;
}

wxString StateUpdName(int state)
{
    // The index is the state's value; the entries from 14 on name states no tick enters.
    static const wchar_t *const names[] = {
        L"ST_UPD_IDLE", L"ST_UPD_START", L"ST_UPD_GETDATA", L"ST_UPD_OPENCOMM", L"ST_UPD_CHKLEGLOCK",
        L"ST_UPD_TXFER", L"ST_UPD_CHECKTXFER", L"ST_UPD_FLASH", L"ST_UPD_REBOOT", L"ST_UPD_UPAGAIN",
        nullptr, // 10 has no name in the log: it is written as a number
        L"ST_UPD_CLOSECOMM", L"ST_UPD_FINISHSILENT", L"ST_UPD_FINISH", L"ST_UPD_SERIAL_WAIT",
        L"ST_UPD_SERIAL_START", L"ST_UPD_SERIAL_OPEN", L"ST_UPD_SERIAL_QSTN", L"ST_UPD_SERIAL_GET_UPDATEFILENAME",
        L"ST_UPD_SERIAL_GET_UPDATEFILE", L"ST_UPD_SERIAL_START_FLASHUP_MODE", L"ST_UPD_SERIAL_DOWNLOAD_XFER_PROG",
        L"ST_UPD_SERIAL_DELETE_FLASH", L"ST_UPD_SERIAL_PROGRAM_FLASH", L"ST_UPD_SERIAL_CHECKSTN",
        L"ST_UPD_SERIAL_MD5", L"ST_UPD_SERIAL_XCHUNK", L"ST_UPD_SERIAL_XCONFIRM", L"ST_UPD_SERIAL_CHECK",
        L"ST_UPD_SERIAL_FAIL", L"ST_UPD_SERIAL_END", L"ST_UPD_SERIAL_CLOSE",
    };
    if (state == -1)
        return "ST_UPD_UNDEF";
    // State 10's null entry falls through to the hex form, as out-of-range values do.
    if (state >= 0 && state < static_cast<int>(std::size(names)) && names[state])
        return names[state];
    return mtsFmt::Format(L"ST_UPD_???? ( 0x%x )", state);
}

namespace {

bool LooksLikeVersion(const wxString &text)
{
    // Unlike IsNumericVersion, at least one dot is required: "1.2.0" passes, while "17" and "1..2"
    // fail.
    if (!text.Contains(".") || text.StartsWith(".") || text.EndsWith(".") || text.Contains(".."))
        return false;
    for (const wxUniChar c : text)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

} // namespace

wxString VersionFromFirmwareName(const wxString &fileName)
{
    // A name without a dot leaves nothing before its last dot, so no version is found.
    const wxArrayString parts = wxSplit(fileName.BeforeLast('.'), '_', '\0');
    // The model comes first; a note may follow the version ("_1.2.0_beta").
    for (size_t i = parts.size(); i > 1; --i)
        if (LooksLikeVersion(parts[i - 1]))
            return parts[i - 1];
    return wxString();
}

bool IsNumericVersion(const wxString &text)
{
    // A version without a dot counts: "2" passes, while the empty text fails.
    if (text.empty() || text.StartsWith(".") || text.EndsWith(".") || text.Contains(".."))
        return false;
    for (const wxUniChar c : text)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

bool SameVersion(const wxString &a, const wxString &b)
{
    wxString left = a, right = b;
    left.Trim(true).Trim(false);
    right.Trim(true).Trim(false);
    if (!IsNumericVersion(left) || !IsNumericVersion(right))
        return left == right;
    const wxArrayString have = wxSplit(left, '.', '\0');
    const wxArrayString want = wxSplit(right, '.', '\0');
    // "1.2" and "1.2.0" differ because their component counts differ.
    if (have.size() != want.size())
        return false;
    // As numbers of any length: leading zeros go, the digits that are left must match.
    const auto number = [](wxString digits) {
        // At least one digit is kept, so "00" becomes "0"; the checks above ensure no component is
        // empty.
        while (digits.length() > 1 && digits[0] == '0')
            digits.Remove(0, 1);
        return digits;
    };
    for (size_t i = 0; i < have.size(); ++i)
        if (number(have[i]) != number(want[i]))
            return false;
    return true;
}

wxString IdentityVersion(const wxString &identity)
{
    const wxArrayString fields = wxSplit(identity, ',', '\0');
    // An identity of "MAKER,MODEL,SERIAL, 1.0.3" gives "1.0.3".
    wxString version = fields.size() >= 4 ? fields[3] : wxString();
    return version.Trim(true).Trim(false);
}
