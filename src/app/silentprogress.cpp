/*
 * Feeds a silent update's events to a terminal line on standard error, to JSON lines on standard
 * output, or to both. OnPhase, OnStatus, OnReport and OnOutcome only store state. OnProgress
 * writes, throttling the line and the JSON separately. OnEnd writes the final line and object once
 * and then blocks further progress. Status, report and outcome therefore show up only in the next
 * progress output or in the end object.
 */
#include "app/silentprogress.h"

#include "base/clock.h"
#include "app/progressjson.h"
#include "base/retcodes.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int64_t kLineIntervalMs = 100;
constexpr int64_t kJsonTransferIntervalMs = 250;
constexpr size_t kDefaultColumns = 80;
constexpr size_t kLeastColumns = 20;

int64_t Now()
{
    return Clock().NowMillis().GetValue();
}

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

size_t StderrColumns()
{
    winsize size {};
    // A width of 0 or a failed query, such as when standard error is not a terminal, gives 80
    // columns.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultColumns;
}

bool IsWait(UpdatePhase phase)
{
    return phase == UpdatePhase::Flashing || phase == UpdatePhase::Reboot || phase == UpdatePhase::Ready;
}

bool TransferComplete(const UpdateProgress &p)
{
    return p.totalBytes > 0 && p.sentBytes == p.totalBytes;
}

} // namespace

CSilentProgress::CSilentProgress(FILE *line, FILE *json, const wxString &device, std::function<size_t()> columns)
    : m_pLine(line ? std::make_unique<CTerminalLine>(line) : nullptr)
    , m_pJson(json)
    , m_strDevice(Utf8(device))
    , m_columns(std::move(columns))
{
}

void CSilentProgress::OnPhase(UpdatePhase phase)
{
    if (phase == m_ePhase)
        return;
    m_ePhase = phase;
    // A new phase drops the old time left, so one wait's countdown never carries into the next
    // phase.
    m_progress.remainingMs = -1;
    if (phase == UpdatePhase::Transfer) {
        // The transfer's start time is the basis of the rate. Its end is reset, so a later
        // transfer phase measures afresh.
        m_llTransferStart = Now();
        m_llTransferEnd = 0;
    }
}

void CSilentProgress::OnProgress(const UpdateProgress &progress)
{
    // Progress before any phase, or after the end, is ignored.
    if (m_bEnded || m_ePhase == UpdatePhase::None)
        return;
    const int64_t now = Now();
    // The tick that ends a wait tells no time left: the last one stays on show.
    const int64_t remainingMs = m_progress.remainingMs;
    m_progress = progress;
    if (progress.remainingMs < 0 && IsWait(m_ePhase))
        m_progress.remainingMs = remainingMs;
    m_nLastPercent = progress.percent;
    // The rate of a finished transfer is that of its last byte, not of the answer that follows.
    if (m_ePhase == UpdatePhase::Transfer && m_llTransferEnd == 0 && TransferComplete(progress))
        m_llTransferEnd = now;
    if (m_pLine)
        ShowLine(now);
    if (m_pJson && !m_bJsonBroken)
        WriteJson(now);
}

void CSilentProgress::OnStatus(const wxString &text)
{
    m_strStatus = Utf8(text);
}

void CSilentProgress::OnReport(const wxString &report)
{
    m_strReport = Utf8(report);
}

void CSilentProgress::OnOutcome(const CUpdateOutcome &outcome)
{
    m_pOutcome = std::make_unique<CUpdateOutcome>(outcome);
}

void CSilentProgress::OnEnd(int retCode)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (m_pLine)
        m_pLine->Finish(FormatOutcomeLine(retCode, GetProcessRetCause()));
    if (m_pJson && !m_bJsonBroken) {
        JsonObject end = EndObject(retCode, m_nLastPercent, m_strStatus, m_strDevice, m_strReport);
        AddOutcomeFields(end, m_pOutcome.get());
        // A negative m_reportWritten leaves the key out; 1 gives true and 0 gives false.
        if (m_reportWritten >= 0)
            end["report_written"] = m_reportWritten == 1;
        WriteJsonLine(m_pJson, end);
    }
}

ProgressLineInput CSilentProgress::Current(int64_t now) const
{
    ProgressLineInput in;
    in.phase = m_ePhase;
    in.progress = m_progress;
    in.device = m_strDevice;
    const int64_t elapsed = (m_llTransferEnd ? m_llTransferEnd : now) - m_llTransferStart;
    if (m_ePhase == UpdatePhase::Transfer && elapsed > 0)
        in.bytesPerSecond = m_progress.sentBytes * 1000 / static_cast<uint64_t>(elapsed);
    return in;
}

void CSilentProgress::ShowLine(int64_t now)
{
    const bool due = m_ePhase != m_eLinePhase || now - m_llLineShown >= kLineIntervalMs ||
        (m_ePhase == UpdatePhase::Transfer && TransferComplete(m_progress));
    if (!due)
        return;
    // The line keeps at least 20 columns, and one column is left free so the cursor does not wrap.
    const size_t columns = std::max(m_columns ? m_columns() : kDefaultColumns, kLeastColumns);
    m_pLine->Show(FormatProgressLine(Current(now), columns - 1));
    m_eLinePhase = m_ePhase;
    m_llLineShown = now;
}

void CSilentProgress::WriteJson(int64_t now)
{
    bool due = m_ePhase != m_eJsonPhase;
    if (!due && m_ePhase == UpdatePhase::Transfer) {
        // The completed transfer is written once, tracked by the sent bytes of the last JSON line.
        const bool newlyComplete = TransferComplete(m_progress) && m_nJsonSent != m_progress.sentBytes;
        due = now - m_llJsonWritten >= kJsonTransferIntervalMs || newlyComplete;
    }
    if (!due)
        return;
    // A reader that went away (the end of a pipe closed) ends the JSON lines, not the update.
    m_bJsonBroken = !WriteJsonLine(m_pJson, ProgressObject(Current(now), m_strStatus));
    m_eJsonPhase = m_ePhase;
    m_llJsonWritten = now;
    m_nJsonSent = m_progress.sentBytes;
}

std::unique_ptr<CSilentProgress> MakeSilentProgress(bool json, bool quiet, const wxString &device)
{
    // The line is drawn only when the output is not JSON, not quiet, and standard error is a
    // terminal. With neither output, no object is made and the caller gets null.
    const bool line = !json && !quiet && ::isatty(STDERR_FILENO);
    if (!json && !line)
        return nullptr;
    if (json)
        std::signal(SIGPIPE, SIG_IGN); // a closed pipe gives a failed write instead of the end of the process
    return std::make_unique<CSilentProgress>(line ? stderr : nullptr, json ? stdout : nullptr, device, StderrColumns);
}
