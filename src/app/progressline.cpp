/*
 * Builds the texts of the terminal progress line and rewrites the line in place.
 * FormatProgressLine joins the percentage, the padded phase name and the phase's details, then
 * cuts the result to the terminal width by characters, not bytes. CTerminalLine remembers what is
 * shown, so each Show overwrites only as much as needed, and Finish clears the line before the
 * last text.
 */
#include "app/progressline.h"

#include "base/retcodes.h"

#include <cinttypes>
#include <cstdarg>

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
// The phase names are padded to one width, so the details stay in place.
constexpr int kPhaseColumn = 8;

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

size_t CharCount(const std::string &text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string Details(const ProgressLineInput &in)
{
    const UpdateProgress &p = in.progress;
    const bool timed = p.remainingMs >= 0;
    switch (in.phase) {
    case UpdatePhase::Opening: return in.device;
    case UpdatePhase::Transfer: {
        std::string text = FormatBytes(p.sentBytes) + " of " + FormatBytes(p.totalBytes) + " sent";
        if (in.bytesPerSecond > 0)
            text += ", " + FormatBytes(in.bytesPerSecond) + "/s";
        return text;
    }
    case UpdatePhase::Flashing:
        // Time left appears only when the wait reports it; a negative remainingMs leaves the
        // clause out.
        return "the device programs its flash" + (timed ? ", at most " + FormatTimeLeft(p.remainingMs) + " left" : "");
    case UpdatePhase::Reboot:
        return "waiting for the device to come back" + (timed ? ", " + FormatTimeLeft(p.remainingMs) + " left" : "");
    case UpdatePhase::Ready:
        return "the device gets ready" + (timed ? ", " + FormatTimeLeft(p.remainingMs) + " left" : "");
    case UpdatePhase::Closing: return "closing the connection";
    case UpdatePhase::Report: return "reading the device's report";
    case UpdatePhase::None: break;
    }
    return std::string();
}

} // namespace

std::string FormatBytes(uint64_t bytes)
{
    if (bytes < kKiB)
        return Printf("%" PRIu64 " B", bytes);
    if (bytes < kMiB)
        return Printf("%" PRIu64 " KiB", bytes / kKiB);
    // Below 1 KiB the count is in whole bytes, and below 1 MiB in whole KiB rounded down (1536
    // gives "1 KiB"). Above that one decimal is shown, e.g. 1572864 gives "1.5 MiB".
    return Printf("%.1f MiB", static_cast<double>(bytes) / static_cast<double>(kMiB));
}

std::string FormatTimeLeft(int64_t ms)
{
    // Rounded up to whole seconds: 125001 ms gives 126 s, shown as "2:06". Zero or a negative
    // value gives "0:00".
    const int64_t seconds = ms > 0 ? (ms + 999) / 1000 : 0;
    return Printf("%" PRId64 ":%02d", seconds / 60, static_cast<int>(seconds % 60));
}

std::string CutToWidth(const std::string &text, size_t width)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Only lead bytes are counted, so a cut never splits a multi-byte character. At the lead
        // byte of character width+1, the text before it is returned.
        if (chars++ == width)
            return text.substr(0, i);
    }
    return text;
}

std::string FormatProgressLine(const ProgressLineInput &in, size_t width)
{
    // The percentage is right-aligned in 3 columns and the phase name left-aligned in 8, so the
    // details start in the same column in every phase.
    std::string line = Printf("%3d%%  %-*s  ", in.progress.percent, kPhaseColumn, UpdatePhaseName(in.phase));
    line += Details(in);
    // Phases without details leave trailing blanks, which are dropped so they don't count toward
    // the width.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return CutToWidth(line, width);
}

std::string FormatOutcomeLine(int retCode, const std::string &cause)
{
    // RET_NO_UPDATE_STARTED counts as skipped and any other non-success as failed; a known cause
    // replaces the generic meaning.
    const char *verb = retCode == RET_SUCCESS ? "succeeded" : retCode == RET_NO_UPDATE_STARTED ? "skipped" : "failed";
    return Printf("Update %s: exit status %d, ", verb, retCode & 0xFF) +
        (cause.empty() ? ProcessRetCodeMeaning(retCode) : cause) + ".";
}

void CTerminalLine::Show(const std::string &text)
{
    // An unchanged text writes nothing, so repeated identical ticks don't flicker.
    if (text == m_strShown)
        return;
    const size_t chars = CharCount(text);
    std::string out = "\r" + text;
    // When the new text is shorter, blanks cover the rest of the old one. A second carriage return
    // then redraws the new text, so the cursor ends right after it.
    if (chars < m_nShown)
        out += std::string(m_nShown - chars, ' ') + "\r" + text;
    std::fputs(out.c_str(), m_pOut);
    std::fflush(m_pOut);
    m_nShown = chars;
    m_strShown = text;
}

void CTerminalLine::Finish(const std::string &text)
{
    std::string out;
    if (m_nShown > 0)
        out = "\r" + std::string(m_nShown, ' ') + "\r";
    out += text + "\n";
    std::fputs(out.c_str(), m_pOut);
    std::fflush(m_pOut);
    m_nShown = 0;
    m_strShown.clear();
}
