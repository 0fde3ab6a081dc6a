// The line a silent run shows on a terminal while it updates its device: the
// gauge's percentage, the phase and what the phase can tell (bytes sent and
// rate, time left of a wait), rewritten in place; at the end one plain line
// with the outcome and what the exit status means. The texts are made here
// without a terminal, so tests read them as they are.
#pragma once

#include "update/progresssink.h"

#include <cstdint>
#include <cstdio>
#include <string>

// What the line shows at one moment.
struct ProgressLineInput {
    UpdatePhase phase = UpdatePhase::None;
    UpdateProgress progress;
    uint64_t bytesPerSecond = 0; // 0: not known yet
    std::string device;          // the resource string, UTF-8
};

// The line's text, at most `width` characters (one column less than the
// terminal is wide, so the cursor never wraps and "\r" reaches its start).
std::string FormatProgressLine(const ProgressLineInput &in, size_t width);
// The last line: "Update succeeded" or "Update failed", the exit status the
// shell sees and its meaning, or the cause where the tool knows it.
std::string FormatOutcomeLine(int retCode, const std::string &cause = std::string());
// "512 B", "300 KiB", "1.5 MiB".
std::string FormatBytes(uint64_t bytes);
// "2:05" (minutes and seconds, rounded up; 0:00 when the time is over).
std::string FormatTimeLeft(int64_t ms);
// The first `width` characters of a UTF-8 text.
std::string CutToWidth(const std::string &text, size_t width);

// A line on a terminal that is rewritten in place: a carriage return, the new
// text, blanks over what is left of the longer old one. No escape sequences,
// so a terminal without them shows it as well.
class CTerminalLine {
public:
    explicit CTerminalLine(FILE *out) : m_pOut(out) {}
    void Show(const std::string &text);
    // Wipes the line and writes `text` with a line feed in its place.
    void Finish(const std::string &text);

private:
    FILE *m_pOut;
    size_t m_nShown = 0; // characters on the line now
    std::string m_strShown;
};
