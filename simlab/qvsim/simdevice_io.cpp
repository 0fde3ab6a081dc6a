// A simulated device's message exchange (IEEE 488.2: commands in, answers
// out, -410/-420, the status byte, device clear) and its VXI-11 links and
// locks. Every session is touched under the device's lock only.
#include "simdevice.h"
#include "transports.h"

#include <vxi11_const.h>

#include <algorithm>
#include <cctype>

namespace qvsim {

namespace {
using namespace qvrpc::vxi11;
// Upper bound on each wait for the raw slot or a device lock, so a stop flag set while nobody
// notifies the condition variable is still seen within 50 ms.
constexpr auto kStopCheck = std::chrono::milliseconds(50);
// Case-insensitive substring test, used to match goes_silent_at against a message; bytes go
// through unsigned char before toupper so values above 127 are valid arguments.
bool ContainsNoCase(const std::string &text, const std::string &what)
{
    return std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    }) != text.end();
}
} // namespace

// goes_silent_at: a device that hangs for good. Its connections stay open,
// nothing is taken in or answered any more; called under the device's lock.
void CSimDevice::MuteForGood()
{
    // m_silent is atomic, so the transports read it without the lock; from here on Receive takes
    // nothing, AnswerState returns None and TakeAnswer returns an empty piece.
    m_silent = true;
    m_events.Emit("state", {{"device", m_config.name}, {"state", "mute"}});
}

// Without a configured break or read stop the whole buffer is one step; with one, the input is cut
// into steps so the checks below fire at exactly the configured byte of a block.
bool CSimDevice::Receive(SSession &session, const char *data, std::size_t len, bool end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // True keeps the connection open; the bytes are simply discarded.
    if (m_silent || m_stoppedReading)
        return true; // a device that is gone takes nothing in
    // Runs at least once for an empty input marked end, so the end mark still reaches the framer
    // and can complete a message.
    while (len > 0 || end) {
        std::size_t step = len;
        CMessageFramer &framer = session.framer;
        const std::uint64_t half = framer.PendingBlockLength() / 2;
        const bool dropsHalfWay = m_config.dropMidTransfer || session.breaksMidTransfer;
        const bool breaksHalfWay = dropsHalfWay || m_config.goesSilentAt == "transfer";
        const std::uint64_t stopAt = m_config.stopsReadingAfter;
        // Example, a 1000-byte block: while no block length is known bytes go one at a time, so
        // the length is seen the moment the header is whole; then step is capped at 500 minus what
        // arrived, so the framer holds exactly 500 when the check below runs.
        if (breaksHalfWay && len > 0) {
            // Fed in steps, so the connection breaks exactly half-way through a block.
            if (framer.PendingBlockLength() == 0)
                step = 1;
            else if (framer.PendingBlockReceived() < half)
                step = static_cast<std::size_t>(std::min<std::uint64_t>(len, half - framer.PendingBlockReceived()));
        } else if (stopAt > 0 && len > 0) {
            // Likewise, so the device stops after exactly that many bytes of a block.
            if (framer.PendingBlockLength() == 0)
                step = 1;
            else if (framer.PendingBlockReceived() < stopAt)
                step = static_cast<std::size_t>(std::min<std::uint64_t>(len, stopAt - framer.PendingBlockReceived()));
        }
        // End is passed only with the step that uses the last byte, so the framer never sees
        // end-of-message in the middle of the input.
        framer.Feed(data, step, end && step == len);
        data += step;
        len -= step;
        // Only blocks longer than stopAt stop the device: with stopAt 100, a 1000-byte block stops
        // at 100 received, an 80-byte block arrives whole.
        if (stopAt > 0 && framer.PendingBlockLength() > stopAt && framer.PendingBlockReceived() >= stopAt) {
            // What the transport read beyond that point is never looked at.
            m_stoppedReading = true;
            m_events.Emit("state", {{"device", m_config.name}, {"state", "stopped_reading"},
                                    {"received", framer.PendingBlockReceived()},
                                    {"expected", framer.PendingBlockLength()}});
            return true;
        }
        // Integer half: a 1001-byte block breaks once 500 bytes are in.
        if (breaksHalfWay && framer.PendingBlockLength() > 0 &&
            framer.PendingBlockReceived() >= framer.PendingBlockLength() / 2) {
            // goes_silent_at "transfer" without a drop option hangs the device instead of closing
            // the connection.
            if (!dropsHalfWay) {
                MuteForGood();
                return true; // the connection stays open, nothing more is taken in or answered
            }
            // Read before Reset, which the model and the event still need.
            const std::uint64_t received = framer.PendingBlockReceived();
            const std::uint64_t expected = framer.PendingBlockLength();
            m_scpi.TransferInterrupted(received, expected);
            framer.Reset();
            m_events.Emit("transfer_interrupted", {{"device", m_config.name}, {"received", received},
                                                   {"expected", expected}, {"by", "device"}});
            // False makes the transport close the connection.
            return false;
        }
        // Each step's completed messages run before the next step is fed, so a command takes
        // effect before later bytes arrive.
        ExecuteMessages(session);
        // Needed because the loop condition stays true while end is set; without this break an
        // end-marked input would loop for ever.
        if (len == 0)
            break;
    }
    return true;
}

// Drains the framer; a goes_silent_at match stops it there, leaving later messages unexecuted.
void CSimDevice::ExecuteMessages(SSession &session)
{
    SProgramMessage message;
    while (session.framer.Next(message)) {
        std::string shown = AbbreviateBlocks(message.text);
        // Only the logged text is trimmed; the executed message keeps its CR.
        while (!shown.empty() && shown.back() == '\r')
            shown.pop_back(); // clients that end lines with CR LF
        m_events.Emit("command", {{"device", m_config.name}, {"text", shown}});
        // Matched on the full text before execution, so the matching command itself never runs.
        if (!m_config.goesSilentAt.empty() && ContainsNoCase(message.text, m_config.goesSilentAt)) {
            MuteForGood();
            return;
        }
        // Streamed sessions are emptied by their transport after each Receive, so this only
        // discards answers on fetched sessions (VXI-11 links, USB after a request).
        if (!session.streamed && (!session.output.empty() || session.endless)) {
            // The last answer was never fetched: IEEE 488.2 discards it.
            session.output.clear();
            session.endless = false;
            m_scpi.QueryInterrupted();
        }
        const SExecResult result = m_scpi.Execute(message);
        if (result.image)
            m_events.Emit("firmware_received", {{"device", m_config.name}, {"length", result.image->length},
                                                {"sha256", result.image->sha256}});
        if (!result.answer.empty()) {
            // Answers to several queries are appended, and readyAt is taken from the latest, so
            // the whole queue is held until the last delay passes.
            session.output += result.answer;
            session.endless = session.endless || result.endless;
            session.readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.answerDelayMs);
        }
        // Only from On: a flash command while already flashing, off or gone starts no second
        // timer.
        if (result.startFlash && m_state == ELifeState::On) {
            m_state = ELifeState::Flashing;
            m_events.Emit("state", {{"device", m_config.name}, {"state", "flashing"}});
            m_scheduler.After(m_config.flashTimeMs, [this] { OnFlashDone(); });
        }
    }
}

// readyAt is written only when an answer waits; on None it keeps the caller's value.
EAnswer CSimDevice::AnswerState(const SSession &session, std::chrono::steady_clock::time_point &readyAt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_silent || (session.output.empty() && !session.endless))
        return EAnswer::None;
    readyAt = session.readyAt;
    return std::chrono::steady_clock::now() >= readyAt ? EAnswer::Due : EAnswer::Pending;
}

SAnswerPiece CSimDevice::TakeAnswer(SSession &session, std::size_t maxBytes, int termChar)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SAnswerPiece piece;
    if (m_silent)
        return piece;
    if (session.endless) {
        // Never END, never a line feed: the answer goes on for ever.
        const std::string chunk = EndlessChunk();
        while (piece.data.size() < maxBytes)
            piece.data += chunk;
        piece.data.resize(maxBytes);
        return piece;
    }
    std::size_t take = std::min(maxBytes, session.output.size());
    // A negative termChar means none. Example: output "1.23\nX", maxBytes 10, termChar '\n': take
    // becomes 5, termChar is set and end is false because "X" remains. A terminator beyond
    // maxBytes is ignored.
    if (termChar >= 0) {
        const std::size_t term = session.output.find(static_cast<char>(termChar));
        if (term != std::string::npos && term < take) {
            take = term + 1;
            piece.termChar = true;
        }
    }
    piece.data = session.output.substr(0, take);
    session.output.erase(0, take);
    piece.end = session.output.empty();
    return piece;
}

// A read while an answer is still being prepared is not -420; only a read with nothing queued at
// all is.
void CSimDevice::ReadUnterminated(SSession &session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_silent && session.output.empty() && !session.endless)
        m_scpi.QueryUnterminated();
}

// The session goes unused: the error lands in the device-wide SCPI model.
void CSimDevice::AnswerNotRead(SSession &)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_silent)
        m_scpi.QueryInterrupted();
}

// Works even while silent, and leaves the SCPI model and every other session as they are.
void CSimDevice::Clear(SSession &session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    session.output.clear();
    session.endless = false;
    session.framer.Reset();
    m_events.Emit("device_clear", {{"device", m_config.name}});
}

void CSimDevice::SessionClosed(SSession &session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const CMessageFramer &framer = session.framer;
    // Only a block that was started but not finished counts, and is logged as broken by the
    // client.
    if (framer.PendingBlockLength() > 0 && framer.PendingBlockReceived() < framer.PendingBlockLength()) {
        m_scpi.TransferInterrupted(framer.PendingBlockReceived(), framer.PendingBlockLength());
        m_events.Emit("transfer_interrupted", {{"device", m_config.name}, {"received", framer.PendingBlockReceived()},
                                               {"expected", framer.PendingBlockLength()}, {"by", "client"}});
    }
}

std::uint8_t CSimDevice::StatusByte(const SSession &session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // MAV once the answer is in the output queue, not while it is being prepared.
    const bool available = session.endless ||
                           (!session.output.empty() && std::chrono::steady_clock::now() >= session.readyAt);
    return m_scpi.StatusByte(available);
}

// Waits in 50 ms slices so a stop is noticed; on false the slot is not taken.
bool CSimDevice::AcquireRawSlot(const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_rawSlotTaken) {
        if (stop)
            return false;
        m_rawSlotFreed.wait_for(lock, kStopCheck);
    }
    m_rawSlotTaken = true;
    return true;
}

void CSimDevice::ReleaseRawSlot()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawSlotTaken = false;
    // One waiter is enough, since only one can take the slot.
    m_rawSlotFreed.notify_one();
}

// The mutex is released during each wait_for. A time-out of 0 makes the deadline now: a free lock
// or one held by lid gives true at once, one held by another link gives false.
bool CSimDevice::WaitForLock(std::unique_lock<std::mutex> &lock, std::int32_t lid, std::uint32_t timeoutMs,
                             const std::atomic<bool> &stop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_lockOwner != 0 && m_lockOwner != lid) {
        const auto now = std::chrono::steady_clock::now();
        if (stop || now >= deadline)
            return false;
        m_lockFreed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kStopCheck));
    }
    return true;
}

std::int32_t CSimDevice::CreateLink(std::shared_ptr<SSession> session, bool lockDevice, std::uint32_t lockTimeoutMs,
                                    const std::atomic<bool> &stop, std::int32_t &lid)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The link has no id yet; -1 matches no link, since ids start at 1, so any current owner
    // blocks it.
    if (lockDevice && !WaitForLock(lock, -1, lockTimeoutMs, stop))
        return ERR_LOCKED;
    // Links fetch answers with device_read, so answers wait to be read.
    session->streamed = false;
    // Ids count up from 1 and are not reused, leaving 0 free to mean no owner.
    lid = m_nextLink++;
    m_links[lid] = std::move(session);
    // Granted in the same critical section that creates the link, so no other link can take the
    // lock in between.
    if (lockDevice)
        m_lockOwner = lid;
    return ERR_NONE;
}

std::shared_ptr<SSession> CSimDevice::FindLink(std::int32_t lid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_links.find(lid);
    return it == m_links.end() ? nullptr : it->second;
}

bool CSimDevice::DestroyLink(std::int32_t lid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // notify_all, since each waiter re-checks against its own lid; an unknown lid gives false.
    if (m_lockOwner == lid) {
        m_lockOwner = 0;
        m_lockFreed.notify_all();
    }
    return m_links.erase(lid) > 0;
}

std::int32_t CSimDevice::LockLink(std::int32_t lid, bool wait, std::uint32_t lockTimeoutMs,
                                  const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Without wait the time-out is 0, so a lock held elsewhere gives error 11 at once; the owner
    // locking again succeeds.
    if (!WaitForLock(lock, lid, wait ? lockTimeoutMs : 0, stop))
        return ERR_LOCKED;
    m_lockOwner = lid;
    return ERR_NONE;
}

std::int32_t CSimDevice::UnlockLink(std::int32_t lid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also returned when another link holds the lock.
    if (m_lockOwner != lid)
        return ERR_NO_LOCK_HELD;
    m_lockOwner = 0;
    m_lockFreed.notify_all();
    return ERR_NONE;
}

std::int32_t CSimDevice::CheckLock(std::int32_t lid, bool waitLock, std::uint32_t lockTimeoutMs,
                                   const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only checks: the lock is not taken, so this link may proceed while nobody else holds it.
    return WaitForLock(lock, lid, waitLock ? lockTimeoutMs : 0, stop) ? ERR_NONE : ERR_LOCKED;
}

} // namespace qvsim
