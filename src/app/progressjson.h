// The JSON lines of a silent run given --json, one object a line on standard
// output, for scripts that follow an update:
//   {"phase": "transfer", "percent": 5, "status": "Downloading firmware to device...",
//    "device": "USB0::...::INSTR", "sent": 65536, "total": 2000043, "bytes_per_s": 301234}
// "status" is the tool's latest status text, as the log records it (a silent
// run also records a few texts of its own there, such as the channel it opens).
// One object each time the phase changes ("opening", "transfer", "flashing",
// "reboot", "ready", "closing", "report"), and a few a second while the
// transfer runs. "sent", "total" and "bytes_per_s" come with the transfer,
// "seconds_left" with the waits (flashing: at most; reboot, ready). The last
// object ends the run:
//   {"phase": "end", "percent": 100, "status": "", "device": "...", "code": 0,
//    "return_code": 0, "meaning": "...", "report": ["Firmware update to version 1.1.0", "Success"]}
// "code" is the exit status the shell sees, "return_code" the tool's own
// (-3 for 253), "report" the lines of the device's report (none when the
// run did not get that far).
#pragma once

#include "app/progressline.h"
#include "update/updateoutcome.h"

#include <cstdio>
#include <nlohmann/json.hpp>

// The keys keep the order shown above: a person reading the lines finds the
// phase first.
using JsonObject = nlohmann::ordered_json;

JsonObject ProgressObject(const ProgressLineInput &in, const std::string &status);
JsonObject EndObject(int retCode, int percent, const std::string &status, const std::string &device,
    const std::string &report);
// The outcome's fields of the last object: "version_before" and
// "version_after" (null when unknown), "target_version" when one was given,
// "skipped" and "reason" when nothing was sent because the device runs it.
void AddOutcomeFields(JsonObject &end, const CUpdateOutcome *outcome);
// An update's history record (persist/updatehistory.h).
JsonObject HistoryRecord(const CUpdateOutcome &outcome);
// One object and a line feed, flushed at once. False when it could not be
// written (the reader went away).
bool WriteJsonLine(FILE *out, const JsonObject &object);
