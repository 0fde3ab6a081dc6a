// The update sequencer's rules that need no device: family times, the raw
// transfer's blocks, the progress formulas, the network host to probe, the
// tolerated errors of the legacy-mode check and the status report clean-up.
#pragma once

#include "update/stateupd.h"

#include <cstdint>
#include <wx/string.h>

// How long a family may take to program its flash and reboot, and how long
// it needs after that to become ready. The first marker found in the
// identity decides.
struct FamilyTimes {
    int64_t flashMs;
    int64_t readyMs;
};
FamilyTimes FamilyTimesFor(const wxString &identity);

// The raw socket sends the message in tenths, one per tick, so the gauge moves:
// 10 blocks, or 11 when the size is not a multiple of ten.
uint64_t RawBlockSize(uint64_t messageSize, uint64_t bytesLeft);
constexpr int kRawBlockProgress = 5;

// Progress while waiting, from the time left before the phase's deadline:
// 60..70 while the device flashes, 70..95 while it reboots, 95..99 while it
// becomes ready. Truncated toward zero.
int FlashProgress(int64_t remainingMs, int64_t flashMs);
int RebootProgress(int64_t remainingMs, int64_t flashMs);
int ReadyProgress(int64_t remainingMs, int64_t readyMs);
// "Waiting for device to become ready ..." with 0 to 40 dots as time passes.
wxString ReadyStatusText(int64_t remainingMs, int64_t readyMs);

// The host to probe while a network device reboots: the host of a device
// added by hand ("Network/LAN (host)") or of a "TCPIP" resource; empty for
// every other resource.
wxString PingHostFromResource(const wxString &resource);

// Errors after "INIT:CONT OFF" or "ABORT" that do not mean a locked sensor.
bool IsToleratedLegacyCheckError(const wxString &errorText);

// The device's answer to "SYST:FWUP:STAT?" made readable: quoted texts one per
// line, outer quotes and trailing white space removed; a stand-in text when
// there was no answer.
wxString CleanStatusReport(const wxString &answer);
extern const wchar_t kNoStatusReport[];

// The return code a report gives: 0 for "Success", -4 for "match" (also in
// "mismatch", and also when "Success" is there as well), else `current`.
int RetCodeForReport(const wxString &report, int current);

// A scan empties the device list and so destroys the records; while the
// sequencer works on one (from ST_UPD_START up to ST_UPD_FINISH) a scan is
// deferred until the update has finished.
bool ScanMustWaitForUpdate(tag_eStateUpd state);

// The version a firmware file's name tells: the last of its "_"-separated
// parts after the model (extension dropped) that is made of digits and dots,
// with at least one dot ("XLAZ17_1.2.0_beta.xla" gives "1.2.0"); empty when
// there is none.
wxString VersionFromFirmwareName(const wxString &fileName);
// A version made of numbers between dots ("1.10", "2").
bool IsNumericVersion(const wxString &text);
// Two versions are one when both are numbers between dots that match as
// numbers, component by component ("1.10" and "01.10"); any other text
// must match exactly (white space around either aside).
bool SameVersion(const wxString &a, const wxString &b);
// The firmware version an identity tells: its fourth field, trimmed; empty
// when it has fewer fields.
wxString IdentityVersion(const wxString &identity);

// The name LogStatemachine writes for a state.
wxString StateUpdName(int state);
